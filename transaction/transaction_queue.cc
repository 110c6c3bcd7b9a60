/*
 * Passes transaction records between threads as whole copies. Add numbers a record and signals
 * waiting dispatchers, other threads take copies by id or state, and Update writes one back and
 * wakes the sessions watching its client address. Since a write-back replaces every field, the
 * later of two updates to one id wins.
 */
#include "transaction/transaction_queue.h"

#include <algorithm>

CTransactionQueue g_TransactionQueue;

CTransactionQueue::~CTransactionQueue() = default;

int CTransactionQueue::Add(CTransaction& record) {
  ScopedLock guard(lock_);
  // After 999999 comes 1, so 0 is never given and remains the value of a record not yet added.
  NextQueueId = NextQueueId >= kMaxQueueId ? 1 : NextQueueId + 1;
  // Set before the push, so that the queued copy carries the id too.
  record.QueueId = NextQueueId;
  records_.push_back(record);
  count_.store(static_cast<int>(records_.size()));
  added_.Set();
  return 0;
}

void CTransactionQueue::Snapshot(TransactionList& records) {
  ScopedLock guard(lock_);
  records.assign(records_.begin(), records_.end());
}

void CTransactionQueue::SnapshotInState(int queueState, TransactionList& records) {
  ScopedLock guard(lock_);
  records.clear();
  for (const CTransaction& queued : records_) {
    if (queued.QueueState == queueState) records.push_back(queued);
  }
}

bool CTransactionQueue::FindCopy(int queueId, CTransaction& record) {
  ScopedLock guard(lock_);
  const auto found = FindLocked(queueId);
  if (found == records_.end()) return false;
  record = *found;
  return true;
}

void CTransactionQueue::GetByIds(const std::vector<int>& queueIds, TransactionList& records) {
  ScopedLock guard(lock_);
  records.clear();
  for (const CTransaction& queued : records_) {
    // Ends the scan early once there are as many records as ids; a repeated id, as in {3, 3}, only
    // makes it run to the end.
    if (records.size() >= queueIds.size()) break;
    if (std::find(queueIds.begin(), queueIds.end(), queued.QueueId) != queueIds.end()) {
      records.push_back(queued);
    }
  }
}

bool CTransactionQueue::Remove(int queueId) {
  ScopedLock guard(lock_);
  const auto found = FindLocked(queueId);
  if (found == records_.end()) return false;
  records_.erase(found);
  count_.store(static_cast<int>(records_.size()));
  return true;
}

bool CTransactionQueue::Update(int queueId, const CTransaction& record) {
  ScopedLock guard(lock_);
  const auto found = FindLocked(queueId);
  if (found == records_.end()) return false;
  *found = record;
  if (record.QueueState != QueueState::kFinished) {
    // Events are set under lock_, so none is touched once UnwatchClient has returned.
    for (const auto& [address, wake] : watchers_) {
      if (address == record.ClientAddress) wake->Set();
    }
  }
  return true;
}

void CTransactionQueue::WatchClient(const std::string& clientAddress, Event* wake) {
  ScopedLock guard(lock_);
  watchers_.emplace_back(clientAddress, wake);
}

void CTransactionQueue::UnwatchClient(const Event* wake) {
  ScopedLock guard(lock_);
  std::erase_if(watchers_, [wake](const auto& watcher) { return watcher.second == wake; });
}

void CTransactionQueue::Clear() {
  ScopedLock guard(lock_);
  // Watchers stay registered.
  records_.clear();
  count_.store(0);
}

// The caller must hold lock_ and use the iterator only while holding it.
std::list<CTransaction>::iterator CTransactionQueue::FindLocked(int queueId) {
  return std::find_if(records_.begin(), records_.end(),
                      [queueId](const CTransaction& queued) { return queued.QueueId == queueId; });
}
