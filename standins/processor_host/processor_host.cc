/*
 * Answers each request message from its own fields and a small memory of earlier approvals. Answer
 * splits the message into a Message, takes the lock, counts the request and passes it on as a
 * reversal, a batch or a transaction. Approvals go into events_, the lasting record, and into
 * batch_, from which a reversal removes one entry and a batch close removes those of its ids. Both
 * are matched by a key of ids, a slash and the reference.
 */
#include "standins/processor_host/processor_host.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace processorhost {

namespace {

constexpr char kFs = 0x1C;
constexpr char kReversalCode = 'Z';
constexpr char kAuthReversalCode = 'S';
constexpr const char* kFailingTotalsPassword = "999999";
constexpr const char* kBatchClose = "222222";
constexpr long long kCreditBalanceCents = 25000;
constexpr const char* kFoodBalance = "000100.00";
constexpr const char* kCashBalance = "000050.00";

// Text in exactly width characters: cut, or blanks on the right.
std::string Pad(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Exactly width digits, with negative values written as zero. A longer number keeps its last
// digits: 123456 in width 5 gives "23456", which lets the approval code put the hundred thousands
// into its letter. The width must stay below 32, the size of the buffer.
std::string Digits(long long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, value < 0 ? 0 : value);
  std::string out = text;
  return out.substr(out.size() - static_cast<size_t>(width));
}

// Reads up to the first character that is not a digit: "12A" gives 12, and an empty text gives 0.
long long LeadingValue(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsThreeDigits(const std::string& text) {
  return text.size() == 3 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Empty fields between separators are kept so that later positions hold, but an empty last field
// is dropped: "a", FS, FS, "b", FS gives "a", "" and "b".
std::vector<std::string> SplitAtFs(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(kFs, start);
    if (end == std::string::npos) {
      if (start < text.size()) fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// "tag" + three-digit length + value: a sub-field of the reply's segment "112".
std::string SubField(const std::string& tag, const std::string& value) {
  // The value "Y" under tag "003" becomes "003001Y".
  return tag + Digits(static_cast<long long>(value.size()), 3) + value;
}

// A stable number from a text, for tokens that stay the same for one card.
uint64_t Fingerprint(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  // Unsigned multiplication wraps by definition, so the result depends on nothing but the text.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

}  // namespace

// A request message split into what the host reads.
struct ProcessorHost::Message {
  std::string type;                 // "01" batch, "02", "03", "04" e-check
  std::vector<std::string> body;    // body fields ("0", "HC42..." first, except for a batch)
  std::vector<std::string> segments;  // the fields after the body
  bool allZ = false;                // the reversal of a message too short to rewrite

  std::string Ids() const {
    // A batch body starts one field later in the message, so its ids field is at 0 instead of 1.
    const size_t at = type == "01" ? 0 : 1;
    return at < body.size() && body[at].rfind("HC42", 0) == 0 ? body[at].substr(4) : "";
  }
  std::string CodeField() const { return body.size() > 2 ? body[2] : ""; }
  char Code() const { return CodeField().empty() ? ' ' : CodeField()[0]; }
  // Fields counted from the end of the body: every family but batch ends alike.
  std::string FromEnd(size_t n) const { return body.size() >= n ? body[body.size() - n] : ""; }
  std::string Reference() const { return type == "01" ? (body.size() > 8 ? body[8] : "") : FromEnd(4); }
  long long Cents() const { return LeadingValue(FromEnd(7)); }
  std::string Family() const {
    // The code's first character is the action and the rest picks the family, so "Z011" is a
    // reversal in "DB". The min keeps substr from throwing on an empty code.
    const std::string code = CodeField().substr(std::min<size_t>(1, CodeField().size()));
    if (type == "04") return "ECA";
    if (code == "011") return "DB";
    if (code == "073" || code == "074") return "EF";
    if (code == "042") return "CK";
    return "CC";
  }
  // The sub-fields of segment "111" (address, card code, contactless), by tag.
  std::map<std::string, std::string> VerificationFields() const {
    std::map<std::string, std::string> found;
    for (size_t i = 0; i + 2 < segments.size(); ++i) {
      // A segment is three fields: tag, three-digit length, text. The first "111" found is the one
      // read.
      if (segments[i] != "111" || !IsThreeDigits(segments[i + 1])) continue;
      const std::string& text = segments[i + 2];
      // Each sub-field is a three-character tag, a three-digit length and the value. With length 5
      // at position 0 the value starts at 6 and the next tag at 11. Every step moves on by at
      // least 6, so the loop ends even on a bad length, and substr cuts a value that runs past the
      // text.
      for (size_t at = 0; at + 6 <= text.size();) {
        const std::string tag = text.substr(at, 3);
        const size_t length = static_cast<size_t>(LeadingValue(text.substr(at + 3, 3)));
        if (tag == "010") break;  // the fixed descriptor closes the list
        found[tag] = text.substr(at + 6, length);
        at += 6 + length;
      }
      break;
    }
    return found;
  }
};

namespace {

bool IsSegmentStart(const std::vector<std::string>& fields, size_t i) {
  static const char* const kTags[] = {"102", "103", "104", "110", "111", "113"};
  // Requiring a three-digit length behind the tag keeps a lone body field that happens to read
  // "102" from ending the body.
  if (i + 1 >= fields.size() || !IsThreeDigits(fields[i + 1])) return false;
  for (const char* tag : kTags) {
    if (fields[i] == tag) return true;
  }
  return false;
}

}  // namespace

ProcessorHost::ProcessorHost(ProcessorOptions options) : options_(std::move(options)) {}

std::optional<std::string> ProcessorHost::Answer(const std::string& request) {
  // The wait comes before the lock is taken, so requests on several threads wait side by side.
  if (options_.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.delayMs));

  Message message;
  message.allZ = request.size() == 33 && request.find_first_not_of('Z') == std::string::npos;
  const std::vector<std::string> fields = SplitAtFs(request);
  if (!message.allZ && (fields.size() < 6 || fields[0] != "ATL105")) {
    // The 69 blanks put the text at offset 70, where the transaction and reversal replies have
    // theirs. This return comes before the count, so a malformed message uses no sequence number.
    return "6" + std::string(69, ' ') + Pad("FORMAT ERROR", 31);
  }
  if (!message.allZ) {
    message.type = fields[1];
    // The reversal rewrite shortens the track but keeps the length field, so the body is found
    // by where the segments begin, not by the length.
    size_t bodyEnd = 4;
    const bool batch = message.type == "01";
    size_t first = batch ? 5 : 4;
    if (batch) {
      bodyEnd = fields.size();
    } else {
      // The first three body fields are not tested as segment starts, so a short message can put
      // bodyEnd past the last field; the min calls below bring it back into range.
      bodyEnd = first + 3;
      while (bodyEnd < fields.size() && !IsSegmentStart(fields, bodyEnd)) ++bodyEnd;
    }
    message.body.assign(fields.begin() + static_cast<long>(std::min(first, fields.size())),
                        fields.begin() + static_cast<long>(std::min(bodyEnd, fields.size())));
    message.segments.assign(fields.begin() + static_cast<long>(std::min(bodyEnd, fields.size())), fields.end());
  }

  // Held until the reply is built. AnswerTransaction, AnswerReversal, AnswerBatch and Record rely
  // on it and must not lock again, as std::mutex is not recursive.
  std::lock_guard<std::mutex> guard(lock_);
  ++sequence_;
  // Reversals are picked out before the cents rule, so reversing an amount that ends in 99 still
  // gets an answer.
  if (message.allZ || message.Code() == kReversalCode || message.Code() == kAuthReversalCode) {
    return AnswerReversal(message);
  }
  if (message.type == "01") return AnswerBatch(message);
  // An unanswered request, such as one for 1099 cents, leaves no event and no batch entry, though
  // it has used a sequence number.
  if (message.Cents() % 100 == 99) return std::nullopt;
  return AnswerTransaction(message);
}

std::string ProcessorHost::AnswerTransaction(const Message& message) {
  const long long cents = message.Cents();
  const bool decline = cents % 100 == 13;
  // Only a request that allows a partial approval gets one (the body's last field "1"; a
  // healthcare sale always allows it); others are approved in full.
  const bool partial = cents % 100 == 23 && message.FromEnd(1) == "1";
  // Integer division rounds the half down: 1023 cents gives 511.
  const long long approved = decline ? 0 : partial ? cents / 2 : cents;
  const std::string family = message.Family();
  const std::string reference = message.Reference();

  // The card field: a token prefix ("TAP", reference, flag, eleven zeros, four-character type)
  // may stand before the account number or the track.
  std::string card = message.body.size() > 3 ? message.body[3] : "";
  bool tokenRequested = false;
  // With a four-character reference the flag stands at index 7 and the card data starts at 7 + 1 +
  // 11 + 4 = 23.
  if (card.rfind("TAP", 0) == 0 && card.size() > 3 + reference.size()) {
    tokenRequested = card[3 + reference.size()] == '4';
    card = card.substr(std::min(card.size(), 3 + reference.size() + 1 + 11 + 4));
  }
  const size_t digits = card.find_first_of("0123456789");
  // Keeps the text from the first digit up to '=', so ";1234=2512" gives "1234". Without '=' the
  // count is huge and substr takes the rest.
  card = digits == std::string::npos ? "" : card.substr(digits, card.find('=') - digits);
  if (tokenRequested) card = "TKN" + Digits(static_cast<long long>(Fingerprint(card) % 10000000000000000000ULL), 22);

  std::string text = decline ? "DECLINED" : partial ? "PARTIAL APPROVAL" : "APPROVED";
  std::string segment;
  if (family == "EF") {
    text = message.CodeField().substr(1) == "073" ? std::string("BALANCE FOOD $") + kFoodBalance
                                                   : std::string("BALANCE CASH $") + kCashBalance;
  }
  if (!decline) {
    if (family == "CC" && message.Code() == 'E') segment += SubField("001", Digits(kCreditBalanceCents, 9));
    const std::map<std::string, std::string> checks = message.VerificationFields();
    // The presence of the sub-field decides; its value is not compared with anything.
    if (checks.count("003") != 0) segment += SubField("003", "Y");
    if (checks.count("004") != 0) segment += SubField("004", "M");
    if (family == "ECA") {
      if (cents % 100 != 33) segment += SubField("005", "ACQ" + Digits(sequence_, 9));
      segment += SubField("007", "ECHECK ACCEPTED");
    }
  }

  // Six characters, unique over 2.6 million answers: a letter for each hundred thousand.
  const std::string authCode =
      decline ? "" : std::string(1, static_cast<char>('A' + (sequence_ / 100000) % 26)) + Digits(sequence_, 5);
  // The fixed part is 1 + 11 + 6 + 9 + 6 + 25 + 11 + 1 + 31 = 101 characters. Each piece must keep
  // its width, since the reply has no separators there; a decline fills the approval code with
  // blanks.
  std::string reply = decline ? "5" : partial ? "F" : "0";
  reply += std::string(11, '0');
  reply += Digits(sequence_ % 1000000, 6);
  reply += Digits(approved, 9);
  reply += Pad(authCode, 6);
  reply += Pad(card, 25);
  reply += std::string(11, '0');
  reply += '1';
  reply += Pad(text, 31);
  // The length counts the tag and itself as well: a 7-character sub-field gives "112", "013" and
  // then the sub-field.
  if (!segment.empty()) reply += "112" + Digits(static_cast<long long>(segment.size()) + 6, 3) + segment;

  if (!decline) {
    const HostEvent event{partial ? "PARTIAL" : "APPROVAL", message.Ids(), reference, message.Code(),
                          approved, authCode};
    Record(event);
    // Entries are appended without a check for duplicates, so two approvals with one key both
    // count in the batch.
    batch_.push_back({event.ids + "/" + reference, family, approved});
  }
  return reply;
}

std::string ProcessorHost::AnswerReversal(const Message& message) {
  const HostEvent event{"REVERSAL", message.Ids(), message.Reference(), message.Code(), 0, ""};
  // Recorded and answered as reversed even when no batch entry matches.
  Record(event);
  const std::string key = event.ids + "/" + event.reference;
  for (auto item = batch_.begin(); item != batch_.end(); ++item) {
    if (item->key == key) {
      // Stop after the first match: one reversal takes back one approval, and erase has made the
      // iterator invalid.
      batch_.erase(item);
      break;
    }
  }
  return "0" + std::string(11, '0') + Digits(sequence_ % 1000000, 6) + Digits(0, 9) + Pad("", 6) +
         Pad("", 25) + std::string(11, '0') + "1" + Pad("REVERSED", 31);
}

std::string ProcessorHost::AnswerBatch(const Message& message) {
  const std::string ids = message.Ids();
  const std::string password = message.body.size() > 3 ? message.body[3] : "";
  // Refused before anything is changed: batch_ stays as it is and no event is recorded.
  if (password == kFailingTotalsPassword) {
    return "6" + std::string(12, '0') + Pad("INVALID TOTALS PASSWORD", 31);
  }
  const bool close = message.body.size() > 4 && message.body[4] == kBatchClose;
  std::string groups;
  long long net = 0;
  for (const char* family : {"CC", "DB", "EF", "ECA"}) {
    long long count = 0;
    long long cents = 0;
    for (const BatchItem& item : batch_) {
      // The slash ends the ids, so a batch for "12" does not pick up the entries of "123".
      if (item.family != family || item.key.rfind(ids + "/", 0) != 0) continue;
      ++count;
      cents += item.cents;
    }
    if (count == 0) continue;
    // Two "CC" approvals of 1000 and 250 cents give "CC", two blanks, "00002" and "00001250".
    // Families without entries are left out.
    groups += Pad(family, 4) + Digits(count, 5) + Digits(cents, 8);
    net += cents;
  }
  if (close) {
    // Removal has to follow the totals above. A summary skips it, so the same approvals count
    // again in the next batch.
    std::erase_if(batch_, [&](const BatchItem& item) { return item.key.rfind(ids + "/", 0) == 0; });
  }
  Record({"BATCH", ids, message.Reference(), message.Code(), net, close ? "CLOSE" : "SUMMARY"});
  return "5" + std::string(12, '0') + Pad("BATCH ACCEPTED", 24) + groups;
}

// The caller holds the lock, which keeps events and file lines in the same order. Opening the file
// for each event flushes the line when the stream closes. ReadRecordFile depends on this field
// order and the tabs.
void ProcessorHost::Record(const HostEvent& event) {
  events_.push_back(event);
  if (options_.recordFile.empty()) return;
  std::ofstream file(options_.recordFile, std::ios::app);
  file << event.kind << '\t' << event.ids << '\t' << event.reference << '\t' << event.tranCode << '\t'
       << event.cents << '\t' << event.authCode << '\n';
}

std::vector<HostEvent> ProcessorHost::Events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

long long ProcessorHost::OpenApprovedCents() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<std::string, long long> open;
  // Replays the record in order. A later approval with the same key replaces the earlier amount,
  // so 1000 and then 500 counts as 500. Batch events change nothing here, so a close does not
  // lower the sum.
  for (const HostEvent& event : events_) {
    const std::string key = event.ids + "/" + event.reference;
    if (event.kind == "APPROVAL" || event.kind == "PARTIAL") open[key] = event.cents;
    if (event.kind == "REVERSAL") open.erase(key);
  }
  long long total = 0;
  for (const auto& [key, cents] : open) total += cents;
  return total;
}

ProcessorHost& DefaultProcessorHost() {
  // Built on the first call; C++ makes that initialization happen once even when threads race for
  // it.
  static ProcessorHost host;
  return host;
}

std::optional<std::string> AnswerHostRequest(const std::string& request) {
  return DefaultProcessorHost().Answer(request);
}

std::vector<HostEvent> ReadRecordFile(const std::string& path) {
  std::vector<HostEvent> events;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // A line with too few tabs leaves the remaining texts empty, the code blank and the cents 0
    // rather than being skipped.
    std::istringstream fields(line);
    HostEvent event;
    std::string code;
    std::string cents;
    std::getline(fields, event.kind, '\t');
    std::getline(fields, event.ids, '\t');
    std::getline(fields, event.reference, '\t');
    std::getline(fields, code, '\t');
    std::getline(fields, cents, '\t');
    std::getline(fields, event.authCode, '\t');
    event.tranCode = code.empty() ? ' ' : code[0];
    event.cents = LeadingValue(cents);
    events.push_back(event);
  }
  return events;
}

}  // namespace processorhost
