// The key the reversal journal enciphers host messages under: 32 hex digits and a line break in a
// file of its own beside the journal ("RizizovReversals.key", 0600), so that a damaged secrets
// file cannot take it with it. Where the file is missing, a key kept in the secrets file by an
// earlier version is taken over (and left there); a new key is made only where no key can be
// lost by it. A key file that is present but cannot be read or is garbled is never written over.
// Safe to call from any thread.
#pragma once

#include <mutex>
#include <string>

#include "foundation/des.h"

inline constexpr char kJournalKeyFileName[] = "RizizovReversals.key";

class CJournalKey {
 public:
  explicit CJournalKey(std::string path) : path_(std::move(path)) {}
  CJournalKey(const CJournalKey&) = delete;
  CJournalKey& operator=(const CJournalKey&) = delete;
  ~CJournalKey();

  // The key, read or made on the first call that finds one. journalHoldsEntries: entries made
  // under an earlier key may wait in the journal, so no new key may be made while the key could
  // still lie in a secrets file that is ignored or damaged. False when there is no key to use:
  // the reason is logged and the operator told (once, until a key is found).
  bool Get(bool journalHoldsEntries, DoubleKey& key, TdesKeySchedule& schedule);
  // The next Get reads the file afresh.
  void Forget();

 private:
  bool FindLocked(bool journalHoldsEntries, std::string& why);

  const std::string path_;
  std::mutex mutex_;
  bool ready_ = false;  // guarded by mutex_, as are the two below
  DoubleKey key_{};
  TdesKeySchedule schedule_{};
};
