// Each request read by the session, and the delivery of the results it queued.
#include <thread>

#include "clientserver/duplicate_check_list.h"
#include "clientserver/pos_session.h"
#include "config/parameter_store.h"
#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "hostlink/request_worker.h"
#include "hostlink/reversal_journal.h"
#include "hostlink/reverse_worker.h"
#include "platform/clock.h"
#include "transaction/cmd_response.h"
#include "transaction/log_mask.h"
#include "transaction/result_codes.h"

namespace {

// Turns each request into a queued record and later carries its outcome back to the client.
// ProcessRequest answers some requests at once and queues the rest, keeping their ids in
// QueuedIds. DeliverResults fetches copies by those ids, sends each outcome that is ready and
// marks the record finished; PurgeFinished then drops finished records from the queue and the id
// list. DrainBeforeClose repeats that pair until nothing is left, the server goes down or its time
// is up.
constexpr int kQueuedMark = 45;
constexpr uint32_t kDrainLimitMs = 300u * 1000u;
constexpr int kDrainPollMs = 100;

std::string ServerVersionDocument(const std::string& trace) {
  const std::string& version = PRODUCT_VERSION_TEXT;
  CCmdResponse response;
  return std::string(kRStreamHead) + response.BuildFragment(500000, "S", version, trace) +
         "\t<ServerVersion>\r\n"
         "\t\t<ProductName>Karvesh</ProductName>\r\n"
         "\t\t<ProductClass>Host Based</ProductClass>\r\n"
         "\t\t<Provider>STELVAR</Provider>\r\n"
         "\t\t<ProductVersion>" +
         version.substr(version.size() > 7 ? version.size() - 7 : 0) +
         "</ProductVersion>\r\n"
         "\t</ServerVersion>\r\n" +
         kRStreamEnd;
}

}  // namespace

void CPosSession::ProcessRequest(const std::string& text) {
  CTransaction record;
  record.ReceiveRequest(text);
  record.ClientAddress = ClientAddress;
  WriteLog(GetLogger(), "Request ->[%s] from %s", MaskRequestForLog(record.GetRequestText()).c_str(),
           record.GetClientAddress().c_str());

  if (record.IntakeStatus == IntakeStatus::kRefused) {
    SendLogged(record.BuildErrorResponse());
    return;
  }
  // An abort is queued without the "Queued" reply and without the check for a missing kind.
  if (record.IntakeStatus == IntakeStatus::kAbort) record.QueueState = QueueState::kQueued;
  if (record.TranKind == TranKind::kServerVersion) {
    SendLogged(BuildServerVersion(record));
    return;
  }
  if (record.IntakeStatus == IntakeStatus::kAccepted) {
    if (record.TranKind == TranKind::kNone) {
      SendLogged(PlainReply(2007, "E", "Invalid Request.", record.UserTraceData));
      return;
    }
    record.QueueState = QueueState::kQueued;
    // This goes out before the record is added, so the count leaves it out: with two records
    // waiting the text reads "Queued:045:002". The client also gets it ahead of the outcome.
    SendLogged(PlainReply(0, "S", FormatText("Queued:%03d:%03d", kQueuedMark, g_TransactionQueue.GetCount()),
                          record.UserTraceData));
  }
  // A duplicate ends here only if its response can be built; otherwise the record is queued like
  // any other.
  if (g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_LOCAL_DUPLICATE_CHECK) == "Y" &&
      g_DuplicateCheckList.FindDuplicate(record) && record.BuildDuplicateResponse()) {
    SendLogged(record.GetFramedResponse());
    return;
  }
  g_TransactionQueue.Add(record);
  QueuedIds.push_back(record.QueueId);
}

std::string CPosSession::BuildServerVersion(CTransaction& record) {
  std::string cipherHex;
  if (record.EncryptResponse(cipherHex, ServerVersionDocument(record.UserTraceData))) {
    return BuildReplyFrame(cipherHex, true);
  }
  // The failure to encrypt is reported in a clear frame, since no enciphered one could be made.
  return PlainReply(kResultEncryptFailed, "E", ResultCodeText(kResultEncryptFailed), record.UserTraceData);
}

void CPosSession::DeliverResults() {
  if (QueuedIds.empty()) return;
  // These are copies, so a changed state reaches the queue only through the Update below.
  g_TransactionQueue.GetByIds(QueuedIds, ResultCopies);
  for (CTransaction& copy : ResultCopies) {
    switch (copy.QueueState) {
      case QueueState::kCancelled:
        // A cancelled or failed record gets its result code here, before the error response is
        // built from it; one that was not dispatched keeps the code it has.
        copy.ResultCode = kResultUserAbort;
        SendResult(copy.BuildErrorResponse());
        break;
      case QueueState::kFailed:
        copy.ResultCode = kResultHostLinkFailure;
        SendResult(copy.BuildErrorResponse());
        break;
      case QueueState::kNotDispatched:
        SendResult(copy.BuildErrorResponse());
        break;
      case QueueState::kReplyReady: {
        const bool undelivered = SendResult(copy.GetFramedResponse()) == -1;
        // The journal keeps an approval until its reply is with the client, or the reversal
        // takes its place.
        if (IsJournaledUntilDelivered(copy)) {
          if (undelivered) {
            AddReversal(copy, REASON_UNDELIVERABLE_TO_CLIENT);
          } else {
            g_ReversalJournal.Remove(copy.JournalId);
          }
        }
        if (copy.Approved) g_DuplicateCheckList.Add(copy);
        break;
      }
      default:
        // This goes on to the next record and skips the lines below; a break would mark an
        // unfinished record as finished.
        continue;  // not finished: left to the host link
    }
    // The state is set whether or not the send succeeded, so an outcome is tried once and not sent
    // again at the next poll.
    copy.QueueState = QueueState::kFinished;
    g_TransactionQueue.Update(copy.QueueId, copy);
  }
}

// A POS that closed its side (timed out and hung up) cannot read the reply: sending into the
// closed connection would succeed all the same. A peer that had closed when the reply reached it
// resets at once; a reset later cannot be told from a POS that read its reply and left.
int CPosSession::SendResult(const std::string& frame) {
  if (PeerState() != NetPeerState::kConnected) {
    LogSent(frame, -1);
    return -1;
  }
  const int sent = SendString(frame);
  // Bytes handed over do not count as delivered when the peer has reset: 500 sent followed by a
  // reset gives -1.
  const int result = sent != -1 && PeerState() == NetPeerState::kReset ? -1 : sent;
  LogSent(frame, result);
  return result;
}

void CPosSession::PurgeFinished() {
  if (QueuedIds.empty()) return;
  // The copies are fetched anew because DeliverResults may just have changed the states.
  g_TransactionQueue.GetByIds(QueuedIds, ResultCopies);
  for (const CTransaction& copy : ResultCopies) {
    if (copy.QueueState != QueueState::kFinished) continue;
    g_TransactionQueue.Remove(copy.QueueId);
    for (auto it = QueuedIds.begin(); it != QueuedIds.end(); ++it) {
      if (*it == copy.QueueId) {
        // The erase invalidates the iterator, so the search must stop here. The outer loop runs
        // over the copies and is not disturbed.
        QueuedIds.erase(it);
        break;
      }
    }
  }
}

bool CPosSession::DrainBeforeClose() {
  if (QueuedIds.empty()) return true;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(FixedDuration(kDrainLimitMs));
  while (std::chrono::steady_clock::now() < limit) {
    // Unscaled, the limit of 300,000 ms allows about 3,000 rounds of 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
    DeliverResults();
    PurgeFinished();
    // A shutdown ends the wait early and leaves the unfinished records in the queue.
    if (QueuedIds.empty() || IsGoingDown()) return true;
  }
  g_TransactionQueue.GetByIds(QueuedIds, ResultCopies);
  // When the time is up, the session's remaining records are taken out of the queue whatever their
  // state.
  for (const CTransaction& copy : ResultCopies) g_TransactionQueue.Remove(copy.QueueId);
  return true;
}
