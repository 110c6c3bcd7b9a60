// Reversals of doubtful transactions, re-sent in the background.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "transaction/transaction.h"
#include "transaction/transaction_queue.h"

// Records waiting to be reversed at the host; lives with the reversal worker.
extern CTransactionQueue g_PendingReversalQueue;

// Queues a reversal of a copy of the record with the reason text, kept in the reversal journal
// (in place of the record's own entry there). Safe to call from any thread.
void AddReversal(CTransaction tran, std::string reason);

// At its first Start resubmits the reversals of the reversal journal and reverses what the journal
// shows as sent to the host and never answered. Moves pending reversals into the main queue,
// watches their outcome there, queues a failed one again after a pause that doubles from attempt
// to attempt (so that the attempts span an outage of the transport or processor) until ten
// attempts have been made, and removes what it has finished. An abandoned reversal stays in the
// journal for the next start, and the operator is told.
//
// Start and Stop: window thread only. The work list, the submitted ids and the waiting failures
// belong to the worker thread while it runs; Start touches only the ids, before the thread
// exists. The events guard themselves.
class CReverseWorker {
 public:
  static constexpr int kMaxAttempts = 10;
  static constexpr uint32_t kCycleMs = 150;  // the pause between two cycles
  static constexpr uint32_t kFirstRetryPauseMs = 1000;     // after the first failure; doubles each time
  static constexpr uint32_t kLongestRetryPauseMs = 300000;
  // The design's pause before the attempt after the given failed one.
  static uint32_t RetryPauseMs(int failedAttempt);

  CReverseWorker() = default;
  CReverseWorker(const CReverseWorker&) = delete;
  CReverseWorker& operator=(const CReverseWorker&) = delete;
  // Stops a worker that is still running, since releasing its thread waits for its end.
  virtual ~CReverseWorker();

  // Starts the worker thread and waits, pumping window messages, until it runs; false when it
  // could not be started (the operator is told, the failure is fatal).
  bool Start();
  // Ends the worker thread; pending reversals stay queued for the next Start. Always true.
  bool Stop();

 private:
  static unsigned ThreadProc(CReverseWorker* worker);
  void Run();
  void RequeueRetries();
  void SubmitPending();
  void CheckResults();
  void PurgeFinished();
  void ResubmitJournal();
  void Abandon(const CTransaction& tran);

  struct Retry {
    CTransaction failed;  // the failed attempt, still the journal's entry
    uint32_t since;       // tick count at the failure
    uint32_t pauseMs;     // sped up as the design's durations are
  };

  Event m_evtStarted{true, false};  // set by the worker thread when it runs
  Event m_evtFailed{false, false};  // part of the start wait; the worker never sets it
  Event m_evtStop{false, false};    // set by Stop
  std::unique_ptr<WorkerThread> m_thread;
  TransactionList m_workList;        // reused output of the main queue's GetByIds
  std::vector<int> m_submittedIds;   // main-queue ids of reversals put there and not yet removed
  std::vector<Retry> m_retries;      // failed reversals waiting out their pause
  bool m_recovered = false;          // the journal was read by an earlier Start
};
