// The transport hosts, at most four in ping order, with one cursor shared by every user: a
// failover by one request worker makes the next host current for all later requests.
//
// Safe to call from any thread: each call holds the list's own lock for its whole length.
#pragma once

#include <string>
#include <vector>

#include "platform/sync.h"

class CHostList {
 public:
  CHostList() = default;
  CHostList(const CHostList&) = delete;
  CHostList& operator=(const CHostList&) = delete;
  virtual ~CHostList();

  // Replaces the list by the names that are not empty, in order, and puts the cursor back on the
  // first; true when the list holds a host afterwards.
  bool SetHosts(std::string a, std::string b, std::string c, std::string d);
  // True and the host at the cursor; false and the text untouched when the list is empty.
  bool GetCurrentHost(std::string& host);
  // Moves the cursor on (after the last host comes the first), then as GetCurrentHost.
  bool GetNextHost(std::string& host);
  // Moves the cursor as GetNextHost does; false when the list is empty.
  bool AdvanceHost();

 private:
  static constexpr int kNoCursor = -1;  // stands for the first host

  void AdvanceLocked();

  CriticalSection lock_;
  std::vector<std::string> hosts_;  // never an empty name; guarded by lock_
  int cursor_ = kNoCursor;          // index into hosts_; guarded by lock_
};

extern CHostList g_HostList;
