// The last approved transactions with their prepared replies, for the local duplicate check.
//
// Safe to call from any thread: one lock guards the list for the whole of each call, copies
// included, and no other lock is taken inside. Memory only; a restart forgets it.
#pragma once

#include <deque>

#include "platform/sync.h"
#include "transaction/transaction.h"

class CDuplicateCheckList {
 public:
  static constexpr size_t kCapacity = 20;

  CDuplicateCheckList() = default;
  CDuplicateCheckList(const CDuplicateCheckList&) = delete;
  CDuplicateCheckList& operator=(const CDuplicateCheckList&) = delete;
  virtual ~CDuplicateCheckList();

  // Stores a copy, pushing out the oldest records so that at most kCapacity are held.
  void Add(const CTransaction& record);
  // True when a stored record matches the request (the newest one wins): the request becomes a
  // copy of it but keeps its own key blob. False and no change otherwise.
  bool FindDuplicate(CTransaction& request);

 private:
  CriticalSection lock_;
  std::deque<CTransaction> records_;  // oldest first; guarded by lock_
};

extern CDuplicateCheckList g_DuplicateCheckList;
