#include "hostlink/request_worker.h"

#include <array>

#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "foundation/log_writer.h"
#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "hostlink/active_id_list.h"
#include "hostlink/datawire_client.h"
#include "hostlink/host_list.h"
#include "hostlink/reversal_journal.h"
#include "hostlink/reverse_worker.h"
#include "hostlink/transport_session.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "transaction/result_codes.h"
#include "transaction/transaction_queue.h"

namespace {

constexpr uint32_t kDialPollMs = 250;
constexpr uint32_t kSecondDialDelayMs = 1000;
constexpr std::size_t kMaskStart = 38;
constexpr std::size_t kMaskLength = 20;
constexpr int kTransportCodeOffset = 50000;
constexpr std::array<int, 9> kReversingCodes = {8, 11, 201, 203, 204, 205, 206, 405, 505};
const char kSpecificErrorReason[] = "of specific error from datawire.";
const char kNoHostText[] = "StelvarData/Datawire/Connect ERROR-> No (Discovered)Host To Use for Connection.";

void PostTraffic(uint32_t message, uint32_t trafficCode) {
  PostMessage(g_hwndTrafficView.load(), message, trafficCode, 0);
}

// The record does not go: 1500, as for a STAN that cannot be kept. False.
bool RefuseUnjournaled(CTransaction& record) {
  record.QueueState = QueueState::kNotDispatched;
  record.ResultCode = kResultDatabaseError;
  WriteLog(GetLogger(), "Request for %s refused: the reversal journal cannot keep it", record.GetClientAddress().c_str());
  return false;
}

// A financial record goes to the host only once it is journaled, until its reply is written back,
// so that after a crash it is reversed like a host time-out. Its entry is written here, and the
// wait for the disk runs while the connection is made (RecordMayGo). One the journal cannot keep
// is refused instead (the journal logs why and tells the operator): false.
bool JournalSent(CTransaction& record, CReversalJournal::SentEntry& entry) {
  if (!IsFinancialKind(record.TranKind) || record.JournalId != 0) return true;
  g_ReversalJournal.WriteSentToHost(record, entry);
  record.JournalId = entry.Id();
  return record.JournalId != 0 || RefuseUnjournaled(record);
}

// Right before the request goes out, on either line: its entry is on disk, or it does not go.
bool RecordMayGo(CTransaction& record, CReversalJournal::SentEntry& entry) {
  if (entry.Id() == 0 || entry.Durable()) return true;
  record.JournalId = 0;
  return RefuseUnjournaled(record);
}

// The worker's copy ends the dial wait with the outcome the dial backup left; writeBack false
// when there is nothing to write.
bool DialHandOver(CTransaction& record, bool& writeBack) {
  record.QueueState = QueueState::kToDial;
  if (g_evtDialConnected.IsSignalled()) record.DialCallUp = 1;
  g_TransactionQueue.Update(record.QueueId, record);
  PostTraffic(WM_TRAFFIC_SENDING, kTrafficDialBackup);
  for (;;) {
    if (g_evtStop.Wait(kDialPollMs) || !g_TransactionQueue.FindCopy(record.QueueId, record)) {
      // Stopping, or the record's session gave it up: the queue keeps what the dial backup wrote.
      PostTraffic(WM_TRAFFIC_RECEIVED, kTrafficDialBackup);
      writeBack = false;
      return true;
    }
    const int state = record.QueueState;
    if (state == QueueState::kDialDone) {
      record.QueueState = QueueState::kReplyReady;
      PostTraffic(WM_TRAFFIC_RECEIVED, kTrafficDialBackup);
      return true;
    }
    if (state != QueueState::kDialFailedBefore && state != QueueState::kDialFailedDuring) continue;

    const bool secondAttempt = record.DialCallUp != 0;
    record.DialCallUp = 0;
    // A financial exchange that failed midway may have reached the host: reversed, not repeated.
    const bool reversed = state == QueueState::kDialFailedDuring && IsFinancialKind(record.TranKind);
    if (reversed) {
      AddReversal(record, REASON_HOST_TIMEOUT_ON_RESPONSE);
      WriteLog(GetLogger(), "RESPONSE (reverse handler)from Stelvar (Dial) INTERFACE ->[%s] for %s",
               record.ErrorText.c_str(), record.GetClientAddress().c_str());
    }
    if (reversed || !secondAttempt) {
      record.QueueState = QueueState::kFailed;
      PostTraffic(WM_TRAFFIC_RECEIVED, kTrafficDialBackup);
      return true;
    }
    if (g_evtStop.Wait(FixedDuration(kSecondDialDelayMs))) {
      PostTraffic(WM_TRAFFIC_RECEIVED, kTrafficDialBackup);
      writeBack = false;
      return true;
    }
    record.QueueState = QueueState::kToDial;
    record.ClearHostReplyGroup();
    g_TransactionQueue.Update(record.QueueId, record);
    PostTraffic(WM_TRAFFIC_SENDING, kTrafficDialBackup);
  }
}

}  // namespace

int TransportMethod() {
  return LeadingNumber(g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_TRANSPORT_METHOD));
}

bool IsJournaledUntilDelivered(const CTransaction& record) {
  return record.QueueState == QueueState::kReplyReady && record.Approved && IsFinancialKind(record.TranKind);
}

std::string MaskForLog(const std::string& text) {
  std::string masked = text;
  for (std::size_t at = kMaskStart; at < masked.size() && at < kMaskStart + kMaskLength; ++at) masked[at] = 'X';
  return masked;
}

bool IsReversingTransportError(int errorCode, bool hostError) {
  if (!hostError) return false;
  const int code = errorCode % kTransportCodeOffset;
  for (int reversing : kReversingCodes) {
    if (code == reversing) return true;
  }
  return false;
}

unsigned RequestWorkerThread(RequestWorkerBlock* block) {
  CTransaction record = std::move(block->record);
  const int workerId = block->workerId;
  CActiveIdList* idList = block->idList;
  delete block;

  const int journalIdBefore = record.JournalId;  // a reversal's entry belongs to the reversal worker
  bool writeBack = true;
  ProcessRequest(record, writeBack);
  // Without a write-back the outcome was not taken (stopping during a dial wait): the entry stays,
  // and the next start reverses it as unanswered.
  if (writeBack) {
    const bool written = g_TransactionQueue.Update(record.QueueId, record);
    if (IsJournaledUntilDelivered(record)) {
      // The session hands the reply over and ends the entry; when the session has given the
      // record up already, nobody will.
      if (!written) AddReversal(record, REASON_UNDELIVERABLE_TO_CLIENT);
    } else {
      // A reversal the host answered is done with its write-back too: its entry goes now rather
      // than a reversal-worker cycle later, so a crash in between does not send it once more.
      const bool reversalAnswered =
          record.TranKind == TranKind::kReversal && record.QueueState == QueueState::kReplyReady;
      if (record.JournalId != journalIdBefore || reversalAnswered) g_ReversalJournal.Remove(record.JournalId);
    }
  }
  idList->Release(workerId);
  return 0;
}

bool ProcessRequest(CTransaction& record, bool& writeBack) {
  writeBack = true;
  CReversalJournal::SentEntry entry;
  if (!JournalSent(record, entry)) return false;
  const int method = TransportMethod();
  const bool dialAllowed = method == 1 || method == 2;
  if (method == 2 || (dialAllowed && g_evtDialConnected.IsSignalled())) {
    return RecordMayGo(record, entry) && DialHandOver(record, writeBack);
  }

  std::string errorText;
  {
    CDatawireClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
    std::string host;
    bool connected = false;
    if (!g_HostList.GetCurrentHost(host)) {
      WriteLog(GetLogger(), "%s", kNoHostText);
    } else {
      client.SetHostName(host);
      client.SetServiceId(TRANSPORT_SERVICE_ID);
      connected = client.Connect();
      if (!connected) {
        if (!g_HostList.GetNextHost(host)) {
          WriteLog(GetLogger(), "%s", kNoHostText);
        } else {
          client.SetHostName(host);
          WriteLog(GetLogger(), "StelvarData/Datawire/Connect (Trying Next Host) ERROR-> [%s]",
                   client.GetLastErrorText().c_str());
          connected = client.Connect();
          if (!connected) {
            WriteLog(GetLogger(), "StelvarData/Datawire/Connect ERROR-> [%s]", client.GetLastErrorText().c_str());
          }
        }
      }
    }
    if (connected) {
      WriteLog(GetLogger(), "Connected to [%s].", host.c_str());
      // Once connected, the record never goes to the dial backup.
      return RecordMayGo(record, entry) && SendOverSession(record, client);
    }
    errorText = client.GetLastErrorText();
  }

  if (dialAllowed) return RecordMayGo(record, entry) && DialHandOver(record, writeBack);
  // A failure to connect is never reversed: the request did not go out.
  record.QueueState = QueueState::kFailed;
  record.ErrorText = errorText;
  WriteLog(GetLogger(), "RESPONSE from Stelvar INTERFACE ->[%s] for %s", record.ErrorText.c_str(),
           record.GetClientAddress().c_str());
  return false;
}

bool SendOverSession(CTransaction& record, CDatawireClient& client) {
  CTransportSession session;
  PostTraffic(WM_TRAFFIC_SENDING, kTrafficSecureTransport);
  // The host message carries card data and is never logged.
  WriteLog(GetLogger(), "SENDING to StelvarData -> [%s] for %s", "{Truncated}", record.GetClientAddress().c_str());

  if (session.SendRequest(client, record)) {
    record.HostReply = session.GetResult().Payload;
    PostTraffic(WM_TRAFFIC_RECEIVED, kTrafficSecureTransport);
    WriteLog(GetLogger(), "RESPONSE from StelvarData ->[%s] for %s", MaskForLog(record.HostReply).c_str(),
             record.GetClientAddress().c_str());
    record.ParseHostResponse();
    record.QueueState = QueueState::kReplyReady;
    return true;
  }

  const CTransportResult result = session.GetResult();
  if (IsFinancialKind(record.TranKind)) {
    if (client.IsResponseOutstanding()) {
      AddReversal(record, REASON_HOST_TIMEOUT_ON_RESPONSE);
    } else if (IsReversingTransportError(result.ErrorCode, result.HostError)) {
      AddReversal(record, kSpecificErrorReason);
    }
  }
  record.QueueState = QueueState::kFailed;
  record.HostErrorNumber = result.ErrorCode;
  record.ErrorText = result.ErrorText;
  WriteLog(GetLogger(), "RESPONSE from DATAWIRE ->[%s] for %s", record.ErrorText.c_str(),
           record.GetClientAddress().c_str());
  return true;
}
