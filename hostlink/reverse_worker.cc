/*
 * Gets doubtful transactions reversed at the host from a background thread. AddReversal turns a
 * copy of a record into a reversal, journals it and leaves it in g_PendingReversalQueue; the
 * worker cycle moves what waits there to g_TransactionQueue and follows it by the ids in
 * m_submittedIds. A completed reversal leaves the journal, while a failed one sits in m_retries
 * until its pause is over and then goes through AddReversal again as the next attempt. The first
 * Start feeds the journal of an earlier run into the same path before the thread exists.
 */
#include "hostlink/reverse_worker.h"

#include <algorithm>

#include "foundation/log_writer.h"
#include "foundation/message_pump.h"
#include "foundation/operator_alerts.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "hostlink/reversal_journal.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "transaction/log_mask.h"
#include "transaction/result_codes.h"

CTransactionQueue g_PendingReversalQueue;

namespace {

constexpr char kStartFailedText[] = "The ReverseWorker thread could NOT be started.\r\nThis error is FATAL!";

// A card number never reaches the log whole.
std::string AcctForLog(const std::string& acctNo) { return acctNo.substr(0, 4) + "..."; }

}  // namespace

void AddReversal(CTransaction tran, std::string reason) {
  tran.ClearHostReplyGroup();
  // A failed reversal comes back as kReversal, so the kind first reversed, say kDebitSale, is kept
  // from attempt to attempt.
  if (tran.TranKind != TranKind::kReversal) tran.OriginalKind = tran.TranKind;
  tran.TranCodeName = "Reversal";
  tran.TranKind = TranKind::kReversal;
  tran.QueueState = QueueState::kQueued;
  tran.IntakeStatus = IntakeStatus::kAccepted;
  // Counted before the journal write, so a restart goes on from this number.
  ++tran.ReversalAttempt;
  // The journal's entry for the reversal ends the record's old one in the same write.
  if (const int journalId = g_ReversalJournal.AddReversal(tran)) tran.JournalId = journalId;
  WriteLog(GetLogger(), "Adding Reversal (Attempt# %d) for this Transaction Acct:%s PurchAmt:%s -- because %s",
           tran.ReversalAttempt, AcctForLog(tran.AcctNo).c_str(), tran.Purchase.c_str(), reason.c_str());
  // Comes last: the worker may take the record at once, and it needs the JournalId to clear the
  // entry later.
  g_PendingReversalQueue.Add(tran);
}

CReverseWorker::~CReverseWorker() {
  if (m_thread) Stop();
}

bool CReverseWorker::Start() {
  m_evtFailed.Pulse();
  m_evtStarted.Pulse();
  m_evtStop.Pulse();
  m_submittedIds.clear();
  // Entries still under way stay in the journal, so reading it at a later Start would queue them
  // twice.
  if (!m_recovered) ResubmitJournal();
  m_recovered = true;

  m_thread.reset(WorkerThread::Create([this] { ThreadProc(this); }, true, false));
  if (!m_thread) {
    ShowMessageBox(kStartFailedText, MB_OK);
    return false;
  }
  m_thread->Resume();

  // The order matters: m_evtStarted has index 1, so another result, such as a quit request, fails
  // the start.
  Waitable* const events[] = {&m_evtFailed, &m_evtStarted, &m_evtStop};
  if (WaitWithMessagePump(3, events) == 1) return true;
  Stop();
  return false;
}

bool CReverseWorker::Stop() {
  // Set before the join, which would otherwise wait for ever.
  m_evtStop.Set();
  if (m_thread && m_evtStarted.IsSignalled()) m_thread->Join(kInfinite);
  m_thread.reset();
  m_evtStarted.Reset();
  return true;
}

void CReverseWorker::ResubmitJournal() {
  CReversalJournal::Recovered recovered = g_ReversalJournal.Recover();
  for (CTransaction& tran : recovered.reversals) {
    WriteLog(GetLogger(), "Resubmitting Reversal (Attempt# %d) for this Transaction Acct:%s PurchAmt:%s from the journal",
             tran.ReversalAttempt, AcctForLog(tran.AcctNo).c_str(), tran.Purchase.c_str());
    // Queued without AddReversal, so the attempt number stays: one abandoned at attempt 10 gets a
    // single try per run.
    tran.QueueState = QueueState::kQueued;
    g_PendingReversalQueue.Add(tran);
  }
  // The host may have approved what was sent; no reply reached the client, so it is reversed.
  for (CTransaction& tran : recovered.unanswered) AddReversal(tran, REASON_HOST_TIMEOUT_ON_RESPONSE);
}

unsigned CReverseWorker::ThreadProc(CReverseWorker* worker) {
  worker->Run();
  return 0;
}

void CReverseWorker::Run() {
  m_evtStarted.Set();
  // The worker has no windows, so the cycle's wait is for the stop event alone.
  do {
    // Comes first, so a retry that is due becomes pending and is submitted in the same cycle.
    RequeueRetries();
    SubmitPending();
    CheckResults();
    PurgeFinished();
  } while (WaitForOne(m_evtStop, kCycleMs) == kWaitTimeout);
}

uint32_t CReverseWorker::RetryPauseMs(int failedAttempt) {
  // The bounds keep the shift valid and the product within 64 bits. Attempt 9 gives 1000 << 8 =
  // 256000 ms; attempt 10 gives 512000, cut to 300000.
  const int doublings = std::clamp(failedAttempt - 1, 0, 30);
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kFirstRetryPauseMs} << doublings, kLongestRetryPauseMs));
}

void CReverseWorker::RequeueRetries() {
  const uint32_t now = GetTickCount();
  for (auto retry = m_retries.begin(); retry != m_retries.end();) {
    if (ElapsedTicks(retry->since, now) < retry->pauseMs) {
      ++retry;
      continue;
    }
    AddReversal(retry->failed, REASON_PREVIOUS_REVERSAL_FAILED);
    retry = m_retries.erase(retry);
  }
}

// Kept in the journal, so the next start tries it again.
void CReverseWorker::Abandon(const CTransaction& tran) {
  TellOperator(FormatText("Abandoned Reversal after %d Attempts for this Transaction Acct:%s PurchAmt:%s -- it stays "
                          "in the journal and is tried again at the next start",
                          tran.ReversalAttempt, AcctForLog(tran.AcctNo).c_str(), tran.Purchase.c_str()));
}

void CReverseWorker::SubmitPending() {
  TransactionList pending;
  g_PendingReversalQueue.Snapshot(pending);
  for (CTransaction& tran : pending) {
    g_PendingReversalQueue.Remove(tran.QueueId);
    g_TransactionQueue.Add(tran);
    // By now QueueId is the one Add assigned in the main queue, no longer the pending queue's.
    m_submittedIds.push_back(tran.QueueId);
  }
}

void CReverseWorker::CheckResults() {
  if (m_submittedIds.empty()) return;
  g_TransactionQueue.GetByIds(m_submittedIds, m_workList);
  for (CTransaction& tran : m_workList) {
    if (tran.QueueState == QueueState::kReplyReady) {
      g_ReversalJournal.Remove(tran.JournalId);
      WriteLog(GetLogger(), "Completed Reversal (on Attempt# %d) for this Transaction Acct:%s PurchAmt:%s ",
               tran.ReversalAttempt, AcctForLog(tran.AcctNo).c_str(), tran.Purchase.c_str());
    } else if (tran.QueueState == QueueState::kFailed) {
      if (tran.ReversalAttempt < kMaxAttempts) {
        const uint32_t pauseMs = RetryPauseMs(tran.ReversalAttempt);
        WriteLog(GetLogger(),
                 "Reversal (Attempt# %d) failed for this Transaction Acct:%s PurchAmt:%s -- next attempt in %u ms",
                 tran.ReversalAttempt, AcctForLog(tran.AcctNo).c_str(), tran.Purchase.c_str(), pauseMs);
        // The copy keeps its JournalId, so the next AddReversal replaces this attempt's journal
        // entry.
        m_retries.push_back(Retry{tran, GetTickCount(), FixedDuration(pauseMs)});
      } else {
        Abandon(tran);
      }
      tran.ResultCode = kResultHostLinkFailure;
      WriteLog(GetLogger(), "%s", MaskTraceForLog(tran.BuildErrorResponse()).c_str());
    } else {
      // A record in another state keeps its id and is looked at again in the next cycle.
      continue;
    }
    tran.QueueState = QueueState::kFinished;
    g_TransactionQueue.Update(tran.QueueId, tran);
  }
}

void CReverseWorker::PurgeFinished() {
  if (m_submittedIds.empty()) return;
  g_TransactionQueue.GetByIds(m_submittedIds, m_workList);
  for (const CTransaction& tran : m_workList) {
    if (tran.QueueState != QueueState::kFinished) continue;
    g_TransactionQueue.Remove(tran.QueueId);
    const auto id = std::find(m_submittedIds.begin(), m_submittedIds.end(), tran.QueueId);
    // Erasing is possible inside the loop because it runs over m_workList, not over the ids.
    if (id != m_submittedIds.end()) m_submittedIds.erase(id);
  }
}
