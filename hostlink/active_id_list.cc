/*
 * Hands out increasing ids and holds each in a vector until Release or RemoveAll takes it out;
 * GetCount tells how many remain.
 */
#include "hostlink/active_id_list.h"

#include <algorithm>

#include "foundation/program_signals.h"

CActiveIdList::~CActiveIdList() = default;

int CActiveIdList::Allocate() {
  ScopedLock guard(lock_);
  if (g_evtStop.IsSignalled()) return 0;
  // The wrap goes to 1, since 0 means a refusal.
  lastId_ = lastId_ >= kMaxId ? 1 : lastId_ + 1;
  ids_.push_back(lastId_);
  return lastId_;
}

bool CActiveIdList::Release(int id) {
  ScopedLock guard(lock_);
  const auto found = std::find(ids_.begin(), ids_.end(), id);
  if (found == ids_.end()) return false;
  ids_.erase(found);
  return true;
}

int CActiveIdList::GetCount() {
  ScopedLock guard(lock_);
  return static_cast<int>(ids_.size());
}

void CActiveIdList::RemoveAll() {
  ScopedLock guard(lock_);
  ids_.clear();
}
