#include "transaction/log_mask.h"

#include "foundation/control_chars.h"
#include "foundation/vocabulary.h"

namespace {

enum class Keep { kTrackLastFour, kLastFour, kNothing, kSeparators };

struct MaskedKey {
  std::string key;
  Keep keep;
};

// PINBlock is kept out of the log too: an enciphered PIN block may not outlive authorisation.
// A card token (token|MMYY|CardType|) carries the expiry date: only its separators show.
// The check families carry the MICR line, bank routing and identity data.
const MaskedKey kMaskedKeys[] = {
    {TAG_TRACK2 + "=", Keep::kTrackLastFour}, {TAG_ACCT_NO + "=", Keep::kLastFour},
    {TAG_EXP_DATE + "=", Keep::kNothing},     {TAG_CVV_DATA + "=", Keep::kNothing},
    {TAG_PIN_BLOCK + "=", Keep::kNothing},    {TAG_RECORD_NO + "=", Keep::kSeparators},
    {TAG_RAW_TOAD + "=", Keep::kNothing},     {TAG_ROUTING_NO + "=", Keep::kNothing},
    {TAG_DRIVERS_LICENSE + "=", Keep::kNothing}, {TAG_DATE_OF_BIRTH + "=", Keep::kNothing},
};

const std::string kTraceOpen = "<UserTraceData>";
const std::string kTraceClose = "</UserTraceData>";

// Whether the value's character at this position stays.
bool Kept(const std::string& value, std::size_t at, Keep keep) {
  switch (keep) {
    case Keep::kNothing:
      return false;
    case Keep::kLastFour:
      return at + 4 >= value.size();
    case Keep::kSeparators:
      return value[at] == '|';
    case Keep::kTrackLastFour: {
      const std::size_t separator = value.find('=');
      if (separator == std::string::npos) return at + 4 >= value.size();
      return value[at] == '=' || (at < separator && at + 4 >= separator);
    }
  }
  return true;
}

}  // namespace

std::string MaskRequestForLog(const std::string& requestText) {
  std::string masked = requestText;
  for (const MaskedKey& entry : kMaskedKeys) {
    // A repeated key's later value is the one the request is parsed with.
    for (std::size_t keyAt = requestText.find(entry.key); keyAt != std::string::npos;
         keyAt = requestText.find(entry.key, keyAt + entry.key.size())) {
      const std::size_t start = keyAt + entry.key.size();
      std::size_t end = requestText.find(kFs, start);
      if (end == std::string::npos) end = requestText.size();
      const std::string value = requestText.substr(start, end - start);
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!Kept(value, i, entry.keep)) masked[start + i] = 'X';
      }
    }
  }
  return masked;
}

std::string MaskTraceForLog(const std::string& frame) {
  // The trace may hold a whole refused request, tags included: mask from the first opening tag
  // to the last closing one.
  const std::size_t open = frame.find(kTraceOpen);
  const std::size_t close = frame.rfind(kTraceClose);
  if (open == std::string::npos || close == std::string::npos || close < open + kTraceOpen.size()) return frame;
  const std::size_t start = open + kTraceOpen.size();
  return frame.substr(0, start) + MaskRequestForLog(frame.substr(start, close - start)) + frame.substr(close);
}
