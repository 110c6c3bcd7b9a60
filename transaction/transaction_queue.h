// The locked queue that hands transaction records between threads.
//
// Holds, oldest first, the one authoritative copy of each queued record. Records go in and come
// out as copies and change only by being written back whole under their queue id, so no
// reference into the queue ever leaves it. Safe to call from any thread: one lock per instance
// guards the records and the last id, held for the whole of each call (copies included) and no
// other lock is taken inside but the events' own. GetCount reads without the lock.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "transaction/transaction.h"

using TransactionList = std::vector<CTransaction>;

class CTransactionQueue {
 public:
  // Queue ids run from 1 to kMaxQueueId, then start again at 1.
  static constexpr int kMaxQueueId = 999999;

  CTransactionQueue() = default;
  CTransactionQueue(const CTransactionQueue&) = delete;
  CTransactionQueue& operator=(const CTransactionQueue&) = delete;
  virtual ~CTransactionQueue();

  // Gives the caller's record the next queue id and appends a copy of it; returns 0.
  int Add(CTransaction& record);
  // The caller's list is emptied, then gets a copy of every queued record in queue order.
  void Snapshot(TransactionList& records);
  // The same for the records in the one queue state only.
  void SnapshotInState(int queueState, TransactionList& records);
  // May be one off while another thread adds or removes.
  int GetCount() const { return count_.load(); }
  // True and a copy of the first record with the id; false and the caller's record untouched.
  bool FindCopy(int queueId, CTransaction& record);
  // The caller's list is emptied, then gets copies of the records whose ids are listed, in queue
  // order; ids that no record carries are not answered.
  void GetByIds(const std::vector<int>& queueIds, TransactionList& records);
  bool Remove(int queueId);
  // Replaces the first record with the id by a copy of the caller's record (its id included).
  bool Update(int queueId, const CTransaction& record);
  // Removes every record; ids keep rising from the last one given.
  void Clear();

  // Set (auto-reset) by every Add, so that a dispatcher can wait for new work.
  Event& AddedEvent() { return added_; }
  // The event is set whenever a record of the client address is written back in any state but
  // finished, so that its session can deliver the outcome without waiting for its next poll.
  // The event must stay alive until UnwatchClient with it has returned.
  void WatchClient(const std::string& clientAddress, Event* wake);
  void UnwatchClient(const Event* wake);

 protected:
  int NextQueueId = 0;  // the last id given; guarded by lock_

 private:
  std::list<CTransaction>::iterator FindLocked(int queueId);

  CriticalSection lock_;
  std::list<CTransaction> records_;  // guarded by lock_
  std::atomic<int> count_{0};        // written under lock_
  Event added_{false, false};
  std::vector<std::pair<std::string, Event*>> watchers_;  // guarded by lock_
};

// The main queue: every client request and every reversal travels through it.
extern CTransactionQueue g_TransactionQueue;
