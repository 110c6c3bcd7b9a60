/*
 * Builds and takes apart the texts of the exchange as plain functions that share no changing
 * state. A reply starts from the default parameter table, puts the sample values and then the
 * options' values over it, and writes one record for each entry, bending the record the fault
 * names. Records "500" and "510" follow with the answer and the refusal. Framing is separate:
 * FrameServiceMessage puts the length in front, and TakeServiceMessage undoes that on a buffer
 * that may hold part of a message or several.
 */
#include "standins/management_service/service_messages.h"

#include <openssl/rand.h>

#include <cstdlib>

#include "config/param_set.h"
#include "foundation/text_helpers.h"
#include "testsupport/pos_cipher.h"
#include "testsupport/session_cipher.h"

namespace mgmtservice {
namespace {

constexpr char kFs = 0x1C;
const char kHeaderName[] = "Content-Length: ";
const char kRefusedResponse[] = "Challenge response refused";
constexpr std::size_t kDefaultOversize = 1 << 20;

// Values that tell the stand-in's set from a default one.
const std::map<int, std::string>& SampleValues() {
  static const std::map<int, std::string> kValues = {
      {PARAM_MERCHANT_ID, "QM000001"}, {PARAM_TERMINAL_ID, "QT0000001"}, {PARAM_DATAWIRE_ID, "QD0000001"},
      {PARAM_PARTNER_NAME, "Management stand-in"}};
  return kValues;
}

// A value the parameter's format refuses.
std::string FailingValue(const CParamFormat& format) {
  if (format.GetType() == "NS1") return "A";
  if (format.GetType() == "YN1") return "y";
  if (format.GetType() == "AN1") return "-";
  // Other types fail by length: a maximum of 20 gives 21 characters.
  return std::string(static_cast<std::size_t>(format.GetMaxLength()) + 1, 'x');
}

std::string Record(const std::string& key, const std::string& name, const CParamFormat& format,
                   const std::string& value) {
  // The result looks like "500=CHALLENGE ANSWER|AN2|1|64|value". The separator ends each record,
  // the last one too, so records can simply be appended.
  return key + "=" + name + "|" + format.GetType() + "|" + std::to_string(format.GetMinLength()) + "|" +
         std::to_string(format.GetMaxLength()) + "|" + value + kFs;
}

std::string BinaryBody() {
  std::string body;
  // Gives 4 * 256 = 1024 bytes in which each byte value occurs, NUL, CR, LF and the field
  // separator among them.
  for (int round = 0; round < 4; ++round) {
    for (int byte = 0; byte < 256; ++byte) body += static_cast<char>(byte);
  }
  return body;
}

}  // namespace

std::string MakeChallenge() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  return testsupport::ToHex(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string AnswerChallenge(const std::string& challengeHex) {
  std::string bytes;
  // "" stands for no answer, and callers must not take it for a match; the service checks for it
  // before comparing.
  if (challengeHex.empty() || !testsupport::FromHex(challengeHex, &bytes)) return "";
  return testsupport::ToHex(testsupport::SessionEncipher("crypto.mgmt_key", bytes));
}

std::map<std::string, std::string> ParseRequestItems(const std::string& body) { return SplitKeyValues(kFs, body); }

std::map<int, std::string> ParameterValues(const ServiceOptions& options) {
  CParamSet set;
  set.ResetToDefaults();
  const CParamTable table = set.GetTable();
  std::map<int, std::string> values;
  // Three layers, each overwriting the one before: the defaults, the sample values, then the
  // options, so what the user gave wins.
  for (const auto& [number, record] : table.Records()) values[number] = record.GetValue();
  for (const auto& [number, value] : SampleValues()) values[number] = value;
  for (const auto& [number, value] : options.values) values[number] = value;
  return values;
}

std::string BuildReplyBody(const ServiceOptions& options, const std::string& clientChallenge,
                           bool responseAccepted) {
  if (options.fault == Fault::kBinaryReply) return BinaryBody();
  CParamSet set;
  set.ResetToDefaults();
  const CParamTable table = set.GetTable();
  const std::map<int, std::string> values = ParameterValues(options);
  std::string body;
  for (const auto& [number, record] : table.Records()) {
    // A faultNumber of -1 matches no record, so a fault without a number leaves the records alone
    // here.
    const bool faulted = number == options.faultNumber;
    if (faulted && options.fault == Fault::kMissing) continue;
    // at cannot throw: ParameterValues fills its map from the same default table that this loop
    // walks.
    std::string value = values.at(number);
    if (faulted && options.fault == Fault::kBadValue) value = FailingValue(record.GetFormat());
    if (options.fault == Fault::kOversize && number == PARAM_PARTNER_NAME) {
      // N is the size of this one value, so the whole reply is longer by the other records.
      // Without a positive N the value is 1 << 20 = 1048576 bytes.
      const std::size_t size = options.faultNumber > 0 ? static_cast<std::size_t>(options.faultNumber)
                                                       : kDefaultOversize;
      value = std::string(size, 'x');
    }
    body += Record(std::to_string(number), record.GetKey(), record.GetFormat(), value);
    if (faulted && options.fault == Fault::kDouble) {
      // Parameter 5 comes a second time as "05", right after the first: another key as text, but
      // the same number.
      body += Record("0" + std::to_string(number), record.GetKey(), record.GetFormat(), value);
    }
  }
  const CParamFormat answerFormat("AN2", 1, 64);
  std::string answer = AnswerChallenge(clientChallenge);
  // Enciphering a fresh random challenge gives an answer of the normal form that belongs to a
  // different challenge.
  if (options.fault == Fault::kWrongAnswer) answer = AnswerChallenge(MakeChallenge());
  if (options.fault != Fault::kNoAnswer) body += Record("500", "CHALLENGE ANSWER", answerFormat, answer);
  std::string refusal;
  if (!responseAccepted) refusal = kRefusedResponse;
  // Comes second so that the fault's text replaces the refused-response text when both apply; one
  // "510" at most is sent.
  if (options.fault == Fault::kRefuse) refusal = options.faultText;
  if (!refusal.empty()) body += Record("510", "SERVICE ERROR", answerFormat, refusal);
  return body;
}

std::string FrameServiceMessage(const std::string& body) {
  return kHeaderName + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool TakeServiceMessage(std::string& buffer, std::string& body) {
  const std::size_t end = buffer.find("\r\n\r\n");
  // On both false returns the buffer is left as it was, so the caller can append more bytes and
  // try again.
  if (end == std::string::npos) return false;
  const std::string header = buffer.substr(0, end);
  std::size_t length = 0;
  if (header.rfind(kHeaderName, 0) == 0) {
    // sizeof counts the closing NUL, hence the - 1 to land on the first digit. A header with
    // another name keeps length 0 and is taken as an empty message.
    length = std::strtoul(header.c_str() + sizeof kHeaderName - 1, nullptr, 10);
  }
  const std::size_t start = end + 4;
  // start is never past the end of the buffer, so the subtraction cannot wrap, while start +
  // length could with a huge announced length.
  if (buffer.size() - start < length) return false;
  body = buffer.substr(start, length);
  // For "Content-Length: 3", the empty line and "abcCont", end is 17 and start 21; body gets
  // "abc", 24 bytes go, and "Cont" stays for the next call.
  buffer.erase(0, start + length);
  return true;
}

}  // namespace mgmtservice
