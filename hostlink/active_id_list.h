// The ids under which request workers and background discoveries run, so that the host
// interface can wait for them at stop. Refuses new ids while g_evtStop is set.
//
// Safe to call from any thread: each call holds the list's own lock for its whole length.
#pragma once

#include <vector>

#include "platform/sync.h"

class CActiveIdList {
 public:
  // Ids run from 1 to kMaxId, then start again at 1 whatever ids are still held.
  static constexpr int kMaxId = 999999;

  CActiveIdList() = default;
  CActiveIdList(const CActiveIdList&) = delete;
  CActiveIdList& operator=(const CActiveIdList&) = delete;
  virtual ~CActiveIdList();

  // The new id, or 0 while the program is stopping.
  int Allocate();
  // True when the id was held and is now released.
  bool Release(int id);
  int GetCount();
  // Drops every held id; the numbering goes on from the last id.
  void RemoveAll();

 protected:
  int lastId_ = 0;  // guarded by lock_

 private:
  CriticalSection lock_;
  std::vector<int> ids_;  // in the order handed out; guarded by lock_
};
