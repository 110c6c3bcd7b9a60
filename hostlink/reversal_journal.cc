#include "hostlink/reversal_journal.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "foundation/control_chars.h"
#include "foundation/hex_codec.h"
#include "foundation/key_material.h"
#include "foundation/log_writer.h"
#include "foundation/operator_alerts.h"
#include "foundation/text_helpers.h"
#include "platform/crypto_provider.h"
#include "platform/paths.h"

CReversalJournal g_ReversalJournal;

namespace {

// Leads every enciphered message, so a message under another key is not taken for one.
const char kPlainMark[] = "QRVJRNL1";
const char kAlertKey[] = "reversal journal";
constexpr int kFieldCount = 12;

std::string Hex(const std::string& bytes) {
  return CHexCodec::BytesToHex(static_cast<uint32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
}

bool Unhex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.assign(hex.size() / 2, '\0');
  uint32_t count = 0;
  if (!HexToBytes(count, reinterpret_cast<uint8_t*>(bytes.data()), hex)) return false;
  bytes.resize(count);
  return true;
}

// A journal id: decimal digits only, 1 to INT_MAX.
bool ParseId(const std::string& text, int& id) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, id);
  return error == std::errc() && at == end && id > 0;
}

// Triple-DES CBC, a random IV in front, padded to whole blocks.
bool Encipher(const TdesKeySchedule& schedule, const std::string& plain, std::string& cipher) {
  DesBlock chain;
  if (!RandomBytes(chain.data(), static_cast<uint32_t>(chain.size()))) return false;
  cipher.assign(chain.begin(), chain.end());
  std::string padded = kPlainMark + plain;
  const size_t pad = kDesBlockSize - padded.size() % kDesBlockSize;
  padded.append(pad, static_cast<char>(pad));
  for (size_t at = 0; at < padded.size(); at += kDesBlockSize) {
    DesBlock block;
    for (size_t i = 0; i < kDesBlockSize; ++i) block[i] = static_cast<uint8_t>(padded[at + i]) ^ chain[i];
    chain = TdesEncrypt(schedule, block);
    cipher.append(chain.begin(), chain.end());
  }
  WipeText(padded);
  return true;
}

bool Decipher(const DoubleKey& key, const std::string& cipher, std::string& plain) {
  if (cipher.size() < 2 * kDesBlockSize || cipher.size() % kDesBlockSize != 0) return false;
  std::string data = cipher.substr(kDesBlockSize);
  DesBlock iv;
  std::copy(cipher.begin(), cipher.begin() + kDesBlockSize, iv.begin());
  TdesCbcDecrypt(key, iv, reinterpret_cast<uint8_t*>(data.data()), data.size());
  const size_t pad = static_cast<uint8_t>(data.back());
  const size_t mark = sizeof kPlainMark - 1;
  const bool ok = pad > 0 && pad <= kDesBlockSize && data.size() >= mark + pad && data.compare(0, mark, kPlainMark) == 0;
  if (ok) plain = data.substr(mark, data.size() - mark - pad);
  WipeText(data);
  return ok;
}

// "A id kind fields[ D ended]" or "D id"; the fields are hex and separators, never a blank.
struct Line {
  bool add = false;
  int id = 0;
  char kind = 0;
  std::string fields;
  int ended = 0;
};

bool ParseLine(const std::string& text, Line& line) {
  std::vector<std::string> words;
  for (size_t start = 0; start <= text.size();) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    words.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  if (words.size() == 2 && words[0] == "D") return ParseId(words[1], line.id);
  line.add = true;
  if (words.size() != 4 && words.size() != 6) return false;
  if (words[0] != "A" || !ParseId(words[1], line.id) || (words[2] != "R" && words[2] != "S") || words[3].empty())
    return false;
  if (words[3].find_first_not_of(std::string("0123456789ABCDEFabcdef") + kFs) != std::string::npos) return false;
  line.kind = words[2][0];
  line.fields = words[3];
  return words.size() == 4 || (words[4] == "D" && ParseId(words[5], line.ended));
}

}  // namespace

// What a reversal needs again after a restart: the sent host message (enciphered) and what names
// the record in the log. The card number is kept only as far as the log shows it.
bool CReversalJournal::Encode(const CTransaction& tran, std::string& encoded) {
  bool holdsEntries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    holdsEntries = !LoadLocked() || !live_.empty();
  }
  DoubleKey key;
  TdesKeySchedule schedule;
  std::string hostRequest;
  const bool keyed = key_.Get(holdsEntries, key, schedule);
  key.fill(0);
  if (!keyed) return false;
  const bool enciphered = Encipher(schedule, tran.HostRequest, hostRequest);
  schedule = TdesKeySchedule{};
  if (!enciphered) {
    Failed("the random generator failed");
    return false;
  }
  const std::string fields[kFieldCount] = {
      std::to_string(tran.TranKind), std::to_string(tran.OriginalKind), std::to_string(tran.PaymentKind),
      std::to_string(tran.ReversalAttempt), tran.TranCodeName, tran.TStream, tran.MerchantID, tran.TerminalID,
      tran.Purchase, tran.AcctNo.substr(0, 4), tran.StanText, Hex(hostRequest)};
  encoded.clear();
  for (const std::string& field : fields) encoded += Hex(field) + kFs;
  return true;
}

bool CReversalJournal::Decode(const std::string& encoded, CTransaction& tran) {
  FieldMap fields;
  SplitFields(kFs, encoded, fields);
  std::string values[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) {
    if (!Unhex(GetField(fields, i + 1), values[i])) return false;
  }
  DoubleKey key;
  TdesKeySchedule schedule;
  std::string cipher;
  const bool ok = Unhex(values[11], cipher) && key_.Get(true, key, schedule) && Decipher(key, cipher, tran.HostRequest);
  key.fill(0);
  if (!ok) return false;
  tran.TranKind = LeadingNumber(values[0]);
  tran.OriginalKind = LeadingNumber(values[1]);
  tran.PaymentKind = LeadingNumber(values[2]);
  tran.ReversalAttempt = LeadingNumber(values[3]);
  tran.TranCodeName = values[4];
  tran.TStream = values[5];
  tran.MerchantID = values[6];
  tran.TerminalID = values[7];
  tran.Purchase = values[8];
  tran.AcctNo = values[9];
  tran.StanText = values[10];
  tran.Stan = LeadingNumber(values[10]);
  tran.IntakeStatus = IntakeStatus::kAccepted;
  return true;
}

int CReversalJournal::AddReversal(const CTransaction& tran) { return Append(Kind::kReversal, tran, tran.JournalId); }

int CReversalJournal::NoteSentToHost(const CTransaction& tran) {
  SentEntry entry;
  WriteSentToHost(tran, entry);
  return entry.Durable() ? entry.Id() : 0;
}

void CReversalJournal::WriteSentToHost(const CTransaction& tran, SentEntry& entry) {
  std::string fields;
  if (!Encode(tran, fields)) return;
  auto waiter = std::make_unique<Waiter>();
  std::unique_lock<std::mutex> lock(lock_);
  const int id = WriteEntryLocked(Kind::kSent, std::move(fields), 0, *waiter);
  if (id == 0) return;
  entry.journal_ = this;
  entry.waiter_ = std::move(waiter);
  entry.id_ = id;
  if (!syncer_.joinable()) syncer_ = std::thread([this] { SyncWhenWritten(); });
  written_.notify_one();
}

CReversalJournal::~CReversalJournal() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  written_.notify_all();
  if (syncer_.joinable()) syncer_.join();
}

void CReversalJournal::SyncWhenWritten() {
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    written_.wait(lock, [this] { return stopping_ || (!syncing_ && !waiters_.empty()); });
    if (stopping_) return;
    SyncLocked(lock);
  }
}

CReversalJournal::SentEntry::~SentEntry() {
  if (waiter_) Durable();
}

bool CReversalJournal::SentEntry::Durable() {
  if (!waiter_) return id_ != 0;
  std::unique_lock<std::mutex> lock(journal_->lock_);
  const bool durable = journal_->WaitDurable(lock, *waiter_);
  lock.unlock();
  waiter_.reset();  // settled: the journal holds it no more
  if (!durable) id_ = 0;
  return durable;
}

int CReversalJournal::Append(Kind kind, const CTransaction& tran, int replacedId) {
  std::string fields;
  if (!Encode(tran, fields)) return 0;
  Waiter waiter;
  std::unique_lock<std::mutex> lock(lock_);
  const int id = WriteEntryLocked(kind, std::move(fields), replacedId, waiter);
  if (id == 0 || !WaitDurable(lock, waiter)) return 0;
  if (waiter.endedId != 0) CountDeadLocked();
  return id;
}

int CReversalJournal::WriteEntryLocked(Kind kind, std::string fields, int replacedId, Waiter& waiter) {
  if (!LoadLocked()) return 0;
  const int id = NextIdLocked();
  std::string line = FormatText("A %d %c %s", id, static_cast<char>(kind), fields.c_str());
  const bool replaces = live_.count(replacedId) != 0;
  if (replaces) line += FormatText(" D %d", replacedId);
  if (!WriteLocked(line + "\n", waiter)) return 0;
  lastId_ = id;
  live_[id] = Entry{kind, std::move(fields)};
  waiter.added = id;
  if (replaces) EndLocked(replacedId, waiter);
  return id;
}

// An end that cannot be written now is written with the next change that can: the entry is done
// with in any case, and must not be reversed after a restart once the disk takes it.
void CReversalJournal::Remove(int journalId) {
  if (journalId == 0) return;
  std::unique_lock<std::mutex> lock(lock_);
  if (!LoadLocked() || live_.count(journalId) == 0) return;
  Waiter waiter;
  waiter.removes = true;
  const bool written = WriteLocked(FormatText("D %d\n", journalId), waiter);
  EndLocked(journalId, waiter);
  if (!written) {
    unwrittenEnds_.push_back(journalId);
    return;
  }
  if (WaitDurable(lock, waiter)) CountDeadLocked();
}

void CReversalJournal::EndLocked(int journalId, Waiter& waiter) {
  const auto found = live_.find(journalId);
  waiter.endedId = journalId;
  waiter.ended = std::move(found->second);
  live_.erase(found);
}

// Ids count up and wrap to 1 after INT_MAX, passing over the ones still live.
int CReversalJournal::NextIdLocked() const {
  int id = lastId_;
  do {
    id = id == INT_MAX ? 1 : id + 1;
  } while (live_.count(id) != 0);
  return id;
}

// The line is in the file after the ends not written before, or (a full disk) the file is as it
// was.
bool CReversalJournal::WriteLocked(const std::string& line, Waiter& waiter) {
  FileError error;
  if (!file_.IsOpen() && file_.Open(path_, error) != FileStatus::kOk) {
    Failed(FormatText("%s cannot be opened: %s", path_.c_str(), FileErrorText(error.systemError).c_str()));
    return false;
  }
  std::string content;
  for (int id : unwrittenEnds_) content += FormatText("D %d\n", id);
  if (file_.Append(content + line, error) != FileStatus::kOk) {
    Failed(FormatText("%s could not be written: %s", path_.c_str(), FileErrorText(error.systemError).c_str()));
    return false;
  }
  waiter.ends.swap(unwrittenEnds_);
  waiters_.push_back(&waiter);
  return true;
}

// The first waiter to find no sync running (or the sync thread, whichever comes first) syncs for
// every line written so far; the others wait for its outcome (or take the next turn when their
// line came after it started).
bool CReversalJournal::WaitDurable(std::unique_lock<std::mutex>& lock, Waiter& waiter) {
  while (waiter.state == Waiter::kPending) {
    if (syncing_) {
      settled_.wait(lock);
    } else {
      SyncLocked(lock);
    }
  }
  if (waiter.state == Waiter::kDurable) ClearOperatorAlert(kAlertKey);
  return waiter.state == Waiter::kDurable;
}

void CReversalJournal::SyncLocked(std::unique_lock<std::mutex>& lock) {
  syncing_ = true;
  const size_t covered = waiters_.size();
  const long long end = file_.Size();
  lock.unlock();
  FileError error;
  const bool synced = SyncToDisk(file_, error);
  lock.lock();
  syncing_ = false;
  if (synced) {
    durableEnd_ = end;
    SettleLocked(covered, true);
  } else {
    // What is not on disk may never be: every waiting change is undone.
    file_.Truncate(durableEnd_, error);
    SettleLocked(waiters_.size(), false);
    Failed(FormatText("%s could not be flushed to disk: %s", path_.c_str(), FileErrorText(error.systemError).c_str()));
  }
  settled_.notify_all();
  written_.notify_one();  // lines written while this sync ran
}

// The first count waiters are on disk, or (not durable) undone.
void CReversalJournal::SettleLocked(size_t count, bool durable) {
  for (size_t i = 0; i < count; ++i) {
    Waiter& waiter = *waiters_[i];
    waiter.state = durable ? Waiter::kDurable : Waiter::kFailed;
    if (durable) continue;
    live_.erase(waiter.added);
    unwrittenEnds_.insert(unwrittenEnds_.end(), waiter.ends.begin(), waiter.ends.end());
    if (waiter.removes)
      unwrittenEnds_.push_back(waiter.endedId);
    else if (waiter.endedId != 0)
      live_[waiter.endedId] = std::move(waiter.ended);
  }
  waiters_.erase(waiters_.begin(), waiters_.begin() + static_cast<std::ptrdiff_t>(count));
}

void CReversalJournal::Failed(const std::string& why) {
  WriteLog(GetLogger(), "Reversal journal: %s", why.c_str());
  TellOperatorOnce(kAlertKey, "The reversal journal cannot be written (" + why +
                                  "); financial requests are refused until it can.");
}

// An entry ended: once most of the file is dead it is rewritten.
void CReversalJournal::CountDeadLocked() {
  if (++deadLines_ >= kCompactAfter && deadLines_ > static_cast<int>(live_.size())) CompactLocked();
}

CReversalJournal::Recovered CReversalJournal::Recover() {
  std::lock_guard<std::mutex> guard(lock_);
  LoadLocked();
  Recovered recovered;
  int unreadable = 0;
  for (const auto& [id, entry] : live_) {
    if (!entry.fromFile) continue;
    CTransaction tran;
    if (!Decode(entry.fields, tran)) {
      WriteLog(GetLogger(), "Reversal journal: entry %d cannot be read and is skipped", id);
      ++unreadable;
      continue;
    }
    tran.JournalId = id;
    (entry.kind == Kind::kReversal ? recovered.reversals : recovered.unanswered).push_back(tran);
  }
  if (unreadable != 0) {
    TellOperator(FormatText("The reversal journal holds %d entries that cannot be read (see the log); they are kept "
                            "but not reversed.", unreadable));
  }
  return recovered;
}

void CReversalJournal::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  loaded_ = false;
  file_.Close();
  key_.Forget();
}

// Replays the file: "A" lines add an entry (and may end another), "D" lines end one. A line that
// does not parse is logged and skipped; a last line without its end (the crash came during the
// append) is dropped, and the file written afresh without it, so that no append is glued onto it.
bool CReversalJournal::LoadLocked() {
  if (loaded_) return true;
  std::string content;
  FileError error;
  if (FileExists(path_) && ReadWholeFile(path_, content, error) != FileStatus::kOk) {
    Failed(FormatText("%s cannot be read: %s", path_.c_str(), FileErrorText(error.systemError).c_str()));
    return false;
  }
  live_.clear();
  unwrittenEnds_.clear();
  deadLines_ = 0;
  lastId_ = 0;
  int number = 0, unreadable = 0;
  for (size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    ++number;
    Line line;
    if (!ParseLine(content.substr(start, end - start), line)) {
      WriteLog(GetLogger(), "Reversal journal: line %d of %s cannot be read and is skipped", number, path_.c_str());
      ++unreadable;
      continue;
    }
    lastId_ = std::max(lastId_, line.id);
    if (live_.erase(line.add ? line.ended : line.id) != 0) ++deadLines_;
    if (line.add) live_[line.id] = Entry{static_cast<Kind>(line.kind), std::move(line.fields), true};
  }
  if (unreadable != 0) {
    TellOperator(FormatText("The reversal journal %s has %d damaged lines (see the log); they are skipped.",
                            path_.c_str(), unreadable));
  }
  file_.Close();
  if (!content.empty() && content.back() != '\n') {
    if (!CompactLocked()) {
      Failed(FormatText("%s cannot be written afresh without its torn last line", path_.c_str()));
      return false;
    }
  } else if (file_.Open(path_, error) != FileStatus::kOk) {
    Failed(FormatText("%s cannot be opened: %s", path_.c_str(), FileErrorText(error.systemError).c_str()));
    return false;
  }
  durableEnd_ = file_.Size();
  loaded_ = true;
  return true;
}

// Writes the live entries afresh (the rewrite is on disk before the rename), so every change
// written so far is durable with it. Not while a sync runs on the old file.
bool CReversalJournal::CompactLocked() {
  if (syncing_) return false;
  std::string content;
  for (const auto& [id, entry] : live_) content += FormatText("A %d %c %s\n", id, static_cast<char>(entry.kind), entry.fields.c_str());
  FileError error;
  if (ReplaceWholeFile(path_, content, error) != FileStatus::kOk) return false;
  deadLines_ = 0;
  unwrittenEnds_.clear();
  file_.Close();
  const bool open = file_.Open(path_, error) == FileStatus::kOk;
  durableEnd_ = file_.Size();
  SettleLocked(waiters_.size(), true);
  settled_.notify_all();
  return open;
}
