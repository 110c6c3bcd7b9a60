/*
 * Finds the journal key once and hands out copies of it and its schedule under the mutex.
 * FindLocked tries the key file, then the old setting, then the random generator, and a key from
 * the last two counts only once it is saved. A failed search is not remembered, so the next Get
 * starts over.
 */
#include "hostlink/journal_key.h"

#include "foundation/hex_codec.h"
#include "foundation/key_material.h"
#include "foundation/log_writer.h"
#include "foundation/operator_alerts.h"
#include "platform/crypto_provider.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace {

const char kOldSetting[] = "journal.key";
const char kAlertKey[] = "journal.key";

// 32 hex digits, a trailing line break allowed.
bool ParseKey(std::string text, DoubleKey& key) {
  // Only one line feed is taken off: 33 characters ending in one pass, a CR before it makes the
  // length wrong.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  uint32_t count = 0;
  // The length is checked first, so the decoder is never given more digits than the key has room
  // for.
  const bool ok = text.size() == 2 * key.size() && HexToBytes(count, key.data(), text) && count == key.size();
  WipeText(text);
  return ok;
}

// All or nothing, private to the owner: an empty file left by a failed save counts as missing.
bool SaveKeyFile(const std::string& path, const DoubleKey& key, std::string& why) {
  std::string text = CHexCodec::BytesToHex(static_cast<uint32_t>(key.size()), key.data()) + "\n";
  FileError error;
  // The private file is made before the key text is written to it.
  const bool saved = MakePrivateFile(path, why) && ReplaceWholeFile(path, text, error) == FileStatus::kOk;
  WipeText(text);
  if (!saved && why.empty()) why = FileErrorText(error.systemError);
  if (!saved) why = path + " cannot be saved: " + why;
  return saved;
}

}  // namespace

CJournalKey::~CJournalKey() { key_.fill(0); }

bool CJournalKey::Get(bool journalHoldsEntries, DoubleKey& key, TdesKeySchedule& schedule) {
  std::string why;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ready_ || FindLocked(journalHoldsEntries, why)) {
      key = key_;
      schedule = schedule_;
      return true;
    }
  }
  // The lock is released by now, so other callers do not wait for the log or the alert.
  WriteLog(GetLogger(), "Reversal journal: no journal key: %s", why.c_str());
  TellOperatorOnce(kAlertKey, "The reversal journal has no key (" + why +
                                  "); financial requests are refused until it has one.");
  return false;
}

void CJournalKey::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_ = false;
  key_.fill(0);
}

bool CJournalKey::FindLocked(bool journalHoldsEntries, std::string& why) {
  std::string text;
  FileError error;
  if (FileExists(path_) && ReadWholeFile(path_, text, error) != FileStatus::kOk) {
    why = path_ + " cannot be read: " + FileErrorText(error.systemError);
    return false;
  }
  // A missing file and an empty one both leave the text empty and go on to the setting.
  if (!text.empty()) {
    ready_ = ParseKey(text, key_);
    WipeText(text);
    if (!ready_) why = path_ + " is damaged (it must hold 32 hex digits); it is left as it is";
  } else {
    const std::string old = GetSetting(kOldSetting);
    const std::string secretsProblem = SecretsFileProblem();
    // Tried before the secrets file's problem counts: a whole key is taken even from a file with
    // damage elsewhere.
    if (ParseKey(old, key_)) {
      ready_ = SaveKeyFile(path_, key_, why);
      if (ready_) WriteLog(GetLogger(), "Reversal journal: the journal key was taken over from the secrets file into %s", path_.c_str());
    } else if (!old.empty() || (journalHoldsEntries && !secretsProblem.empty())) {
      // The key of the waiting entries may be in that file: making another would lose them.
      why = old.empty() ? secretsProblem : "the journal.key setting is damaged";
    } else if (!RandomBytes(key_.data(), static_cast<uint32_t>(key_.size()))) {
      why = "the random generator failed";
    } else {
      // An unsaved key must not be used: entries written under it would be unreadable after a
      // restart.
      ready_ = SaveKeyFile(path_, key_, why);
    }
  }
  if (!ready_) {
    // A failed parse or save may have left bytes here.
    key_.fill(0);
    return false;
  }
  schedule_ = TdesSchedule(key_);
  // Lets a later loss of the key be told again.
  ClearOperatorAlert(kAlertKey);
  return true;
}
