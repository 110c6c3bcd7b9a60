#include "hostlink/reversal_journal.h"

#include <algorithm>
#include <random>

#include "foundation/control_chars.h"
#include "foundation/des.h"
#include "foundation/hex_codec.h"
#include "foundation/key_material.h"
#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"
#include "platform/file_io.h"
#include "platform/settings.h"

CReversalJournal g_ReversalJournal;

namespace {

const char kKeySetting[] = "journal.key";
// Rewrite the file once this many lines are dead and they outnumber the live ones.
constexpr int kCompactAfter = 64;
// Leads every enciphered message, so a message under another key is not taken for one.
const char kPlainMark[] = "QRVJRNL1";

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

// The installation's journal key, made and saved (secret) when there is none yet.
bool JournalKey(DoubleKey& key) {
  std::string bytes;
  if (!Unhex(GetSetting(kKeySetting), bytes) || bytes.size() != key.size()) {
    std::random_device random;
    bytes.clear();
    for (size_t i = 0; i < key.size(); ++i) bytes += static_cast<char>(random() & 0xff);
    std::string error;
    if (!SaveSetting(kKeySetting, Hex(bytes), error)) {
      WriteLog(GetLogger(), "Reversal journal: the journal key could not be saved: %s", error.c_str());
      return false;
    }
  }
  std::copy(bytes.begin(), bytes.end(), key.begin());
  WipeText(bytes);
  return true;
}

// Triple-DES CBC under the journal key, a random IV in front, padded to whole blocks.
bool Encipher(const std::string& plain, std::string& cipher) {
  DoubleKey key;
  if (!JournalKey(key)) return false;
  const TdesKeySchedule schedule = TdesSchedule(key);
  std::random_device random;
  DesBlock chain;
  for (uint8_t& byte : chain) byte = static_cast<uint8_t>(random() & 0xff);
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
  key.fill(0);
  return true;
}

bool Decipher(const std::string& cipher, std::string& plain) {
  DoubleKey key;
  if (cipher.size() < 2 * kDesBlockSize || cipher.size() % kDesBlockSize != 0 || !JournalKey(key)) return false;
  std::string data = cipher.substr(kDesBlockSize);
  DesBlock iv;
  std::copy(cipher.begin(), cipher.begin() + kDesBlockSize, iv.begin());
  TdesCbcDecrypt(key, iv, reinterpret_cast<uint8_t*>(data.data()), data.size());
  key.fill(0);
  const size_t pad = static_cast<uint8_t>(data.back());
  const size_t mark = sizeof kPlainMark - 1;
  const bool ok = pad > 0 && pad <= kDesBlockSize && data.size() >= mark + pad && data.compare(0, mark, kPlainMark) == 0;
  if (ok) plain = data.substr(mark, data.size() - mark - pad);
  WipeText(data);
  return ok;
}

// What a reversal needs again after a restart: the sent host message (enciphered) and what names
// the record in the log. The card number is kept only as far as the log shows it.
bool Encode(const CTransaction& tran, std::string& encoded) {
  std::string hostRequest;
  if (!Encipher(tran.HostRequest, hostRequest)) return false;
  const std::string fields[] = {std::to_string(tran.TranKind), std::to_string(tran.OriginalKind),
                                std::to_string(tran.PaymentKind), std::to_string(tran.ReversalAttempt),
                                tran.TranCodeName, tran.TStream, tran.MerchantID, tran.TerminalID,
                                tran.Purchase, tran.AcctNo.substr(0, 4), tran.StanText, Hex(hostRequest)};
  encoded.clear();
  for (const std::string& field : fields) encoded += Hex(field) + kFs;
  return true;
}

bool Decode(const std::string& encoded, CTransaction& tran) {
  FieldMap fields;
  SplitFields(kFs, encoded, fields);
  std::string values[12];
  for (int i = 0; i < 12; ++i) {
    if (!Unhex(GetField(fields, i + 1), values[i])) return false;
  }
  std::string cipher;
  if (!Unhex(values[11], cipher) || !Decipher(cipher, tran.HostRequest)) return false;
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

}  // namespace

int CReversalJournal::AddReversal(const CTransaction& tran) { return Append(Kind::kReversal, tran, tran.JournalId); }

int CReversalJournal::NoteSentToHost(const CTransaction& tran) { return Append(Kind::kSent, tran, 0); }

int CReversalJournal::Append(Kind kind, const CTransaction& tran, int replacedId) {
  ScopedLock guard(lock_);
  LoadLocked();
  std::string fields;
  if (!Encode(tran, fields)) return 0;
  const int id = lastId_ + 1;
  std::string line = FormatText("A %d %c %s", id, static_cast<char>(kind), fields.c_str());
  if (live_.count(replacedId) != 0) line += FormatText(" D %d", replacedId);
  if (!AppendLineLocked(line + "\n")) return 0;
  lastId_ = id;
  live_[id] = Entry{kind, fields};
  ForgetLocked(replacedId);
  return id;
}

void CReversalJournal::Remove(int journalId) {
  if (journalId == 0) return;
  ScopedLock guard(lock_);
  LoadLocked();
  if (live_.count(journalId) == 0) return;
  AppendLineLocked(FormatText("D %d\n", journalId));
  ForgetLocked(journalId);
}

// The entry's end is in the file; once most of the file is dead it is rewritten.
void CReversalJournal::ForgetLocked(int journalId) {
  if (live_.erase(journalId) == 0) return;
  if (++deadLines_ >= kCompactAfter && deadLines_ > static_cast<int>(live_.size())) CompactLocked();
}

CReversalJournal::Recovered CReversalJournal::Recover() {
  ScopedLock guard(lock_);
  LoadLocked();
  Recovered recovered;
  for (const auto& [id, entry] : live_) {
    if (id >= firstOwnId_) break;
    CTransaction tran;
    if (!Decode(entry.fields, tran)) {
      WriteLog(GetLogger(), "Reversal journal: entry %d cannot be read and is skipped", id);
      continue;
    }
    tran.JournalId = id;
    (entry.kind == Kind::kReversal ? recovered.reversals : recovered.unanswered).push_back(tran);
  }
  return recovered;
}

void CReversalJournal::Reopen() {
  ScopedLock guard(lock_);
  loaded_ = false;
}

// Replays the file: "A id kind fields" adds an entry (and ends entry n when followed by " D n"),
// "D id" ends one. The fields are hex and separators, never a blank. A line without its end
// (the crash came during the append) is dropped, and so is anything that does not parse.
bool CReversalJournal::LoadLocked() {
  if (loaded_) return true;
  live_.clear();
  deadLines_ = 0;
  std::string content;
  FileError error;
  if (FileExists(path_) && ReadWholeFile(path_, content, error) != FileStatus::kOk) {
    WriteLog(GetLogger(), "Reversal journal: %s cannot be read [%d],[%d]", path_.c_str(), error.cause,
             error.systemError);
    return false;
  }
  loaded_ = true;
  lastId_ = 0;
  for (size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = content.substr(start, end - start);
    const int id = LeadingNumber(line.substr(std::min<size_t>(2, line.size())));
    if (id <= 0) continue;
    lastId_ = std::max(lastId_, id);
    const size_t kindAt = line.find(' ', 2);
    if (line.rfind("A ", 0) == 0 && kindAt != std::string::npos && kindAt + 3 < line.size() &&
        (line[kindAt + 1] == 'R' || line[kindAt + 1] == 'S')) {
      std::string fields = line.substr(kindAt + 3);
      const size_t ends = fields.find(" D ");
      if (ends != std::string::npos) {
        if (live_.erase(LeadingNumber(fields.substr(ends + 3)))) ++deadLines_;
        fields.resize(ends);
      }
      live_[id] = Entry{static_cast<Kind>(line[kindAt + 1]), fields};
    } else if (line.rfind("D ", 0) == 0 && live_.erase(id)) {
      ++deadLines_;
    }
  }
  firstOwnId_ = lastId_ + 1;
  // A torn last line would run into the next append: write the file afresh without it.
  if (!content.empty() && content.back() != '\n') CompactLocked();
  return true;
}

bool CReversalJournal::AppendLineLocked(const std::string& line) {
  FileError error;
  if (AppendToFile(path_, line, error) == FileStatus::kOk) return true;
  WriteLog(GetLogger(), "Reversal journal: %s could not be written [%d],[%d]", path_.c_str(), error.cause,
           error.systemError);
  return false;
}

void CReversalJournal::CompactLocked() {
  std::string content;
  for (const auto& [id, entry] : live_) content += FormatText("A %d %c %s\n", id, static_cast<char>(entry.kind), entry.fields.c_str());
  FileError error;
  if (ReplaceWholeFile(path_, content, error) == FileStatus::kOk) deadLines_ = 0;
}
