/*
 * Steps an index through the stored hosts. The index may also be none, which GetCurrentHost turns
 * into 0, so a new list and a wrapped one both begin at the first host.
 */
#include "hostlink/host_list.h"

CHostList g_HostList;

CHostList::~CHostList() = default;

bool CHostList::SetHosts(std::string a, std::string b, std::string c, std::string d) {
  ScopedLock guard(lock_);
  hosts_.clear();
  cursor_ = kNoCursor;
  for (std::string* host : {&a, &b, &c, &d}) {
    if (!host->empty()) hosts_.push_back(std::move(*host));
  }
  return !hosts_.empty();
}

bool CHostList::GetCurrentHost(std::string& host) {
  ScopedLock guard(lock_);
  if (hosts_.empty()) return false;
  if (cursor_ == kNoCursor) cursor_ = 0;
  host = hosts_[static_cast<size_t>(cursor_)];
  return true;
}

bool CHostList::GetNextHost(std::string& host) {
  ScopedLock guard(lock_);
  if (hosts_.empty()) return false;
  AdvanceLocked();
  // Takes lock_ a second time on this thread, so the lock has to be re-entrant.
  return GetCurrentHost(host);
}

bool CHostList::AdvanceHost() {
  ScopedLock guard(lock_);
  if (hosts_.empty()) return false;
  AdvanceLocked();
  return true;
}

// From none to the first host; from the last host to none.
void CHostList::AdvanceLocked() {
  const int last = static_cast<int>(hosts_.size()) - 1;
  // With three hosts the cursor runs -1, 0, 1, 2, -1.
  cursor_ = cursor_ == kNoCursor ? 0 : (cursor_ >= last ? kNoCursor : cursor_ + 1);
}
