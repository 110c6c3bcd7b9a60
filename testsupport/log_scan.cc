/*
 * Turns the sent values into search patterns once, in the constructor, and then looks for them in
 * each log text given to Scan. A second search there takes card-length digit runs that pass the
 * Luhn check, whether or not they were sent. Both give offsets into the text, which are sorted,
 * turned into line numbers and cut to one finding a line.
 */
#include "testsupport/log_scan.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "testsupport/log_archive.h"

namespace testsupport {
namespace {

// Values this long are looked for anywhere: nothing else in a log line matches them by chance.
constexpr std::size_t kDistinctLength = 12;
constexpr std::size_t kShortestCard = 13;
constexpr std::size_t kLongestCard = 19;
// Runs of hex digits this long are enciphered data or key blobs, whatever digits they hold.
constexpr std::size_t kHexBlobLength = 32;

enum class CharClass { kDigit, kLetter, kOther };

// The casts matter: a log may hold bytes above 127, and a negative char is undefined for these
// functions.
CharClass ClassOf(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return CharClass::kDigit;
  if (std::isalpha(static_cast<unsigned char>(c))) return CharClass::kLetter;
  return CharClass::kOther;
}

// A match counts only as a whole value: not in the middle of a longer number or word.
bool StandsAlone(const std::string& text, std::size_t at, const std::string& value) {
  // Only a neighbour of the same class spoils a match: "ExpDate=1225" is refused in
  // "ExpDate=12250", where a digit follows a digit, but accepted before a separator or a bracket.
  const CharClass first = ClassOf(value.front());
  const CharClass last = ClassOf(value.back());
  if (at > 0 && first != CharClass::kOther && ClassOf(text[at - 1]) == first) return false;
  const std::size_t end = at + value.size();
  return end >= text.size() || last == CharClass::kOther || ClassOf(text[end]) != last;
}

std::string LastFour(const std::string& value) {
  return "..." + value.substr(value.size() > 4 ? value.size() - 4 : 0);
}

// Runs of kShortestCard to kLongestCard digits, each with its start.
std::vector<std::pair<std::size_t, std::string>> CardLengthRuns(const std::string& text) {
  std::vector<std::pair<std::size_t, std::string>> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const std::size_t length = end - at;
    if (length >= kShortestCard && length <= kLongestCard) runs.emplace_back(at, text.substr(at, length));
    // Goes on after the whole run, so a run of 20 digits is passed over and not searched for a
    // card number inside it.
    at = end;
  }
  return runs;
}

// Widens the run over its hex neighbours on both sides. The 16 digits in
// "4000000000000002ABCDEF0123456789ABCDEF01234567" grow to 46 characters, which reaches the 32 of
// a blob.
bool InHexBlob(const std::string& text, std::size_t at, std::size_t length) {
  std::size_t start = at;
  while (start > 0 && std::isxdigit(static_cast<unsigned char>(text[start - 1]))) --start;
  std::size_t end = at + length;
  while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
  return end - start >= kHexBlobLength;
}

std::size_t LineOf(const std::vector<std::size_t>& lineStarts, std::size_t at) {
  // Counts the line starts at or before the offset, giving a line number from 0: with starts 10
  // and 25, offset 9 gives 0 and offset 25 gives 2.
  return static_cast<std::size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), at) - lineStarts.begin());
}

}  // namespace

bool PassesLuhn(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  // Goes from the right and doubles every second digit, taking 9 off a result above 9, so 7 counts
  // as 5. For 4111111111111111 the doubled digits give 8 + 14 and the others 8: 30, which passes.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int digit = *it - '0';
    if (twice) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
    twice = !twice;
  }
  return !digits.empty() && sum % 10 == 0;
}

std::string MaskedLikeTheLog(const std::string& key, const std::string& value) {
  if (!IsSensitiveKey(key)) return value;
  std::string masked = value;
  const std::size_t separator = value.find('=');
  for (std::size_t i = 0; i < value.size(); ++i) {
    bool kept = false;
    // Adding 4 to the index avoids an unsigned subtraction that would wrap for short values. In
    // "4111111111111111=2512101" the separator is at 16, so positions 12 to 15 and the '=' itself
    // are kept. A track without a separator is masked like an account number.
    if (key == "AcctNo" || (key == "Track2" && separator == std::string::npos))
      kept = i + 4 >= value.size();
    else if (key == "Track2")
      kept = value[i] == '=' || (i < separator && i + 4 >= separator);
    if (!kept) masked[i] = 'X';
  }
  return masked;
}

LeakScanner::LeakScanner(const std::vector<SentValue>& sent) {
  std::set<std::pair<std::string, std::string>> seen;
  auto add = [&](const std::string& text, const std::string& what) {
    if (seen.emplace(text, what).second) patterns_.push_back({text, what});
  };
  for (const SentValue& item : sent) {
    if (item.value.empty()) continue;
    const std::string what = item.key + " value " + LastFour(item.value);
    if (IsSensitiveKey(item.key)) {
      // A value the mask leaves whole, such as the account number "1234", looks the same masked
      // and in clear, so it gets no pattern at all.
      if (MaskedLikeTheLog(item.key, item.value) == item.value) continue;
      add(item.key + "=" + item.value, what);
    }
    if (item.value.size() >= kDistinctLength) add(item.value, what);
    // A track also yields its card number as a pattern of its own:
    // "%B4012888888881881^TEST/CARD^2512101?" adds 4012888888881881, which is then found without
    // the rest of the track.
    for (const auto& run : CardLengthRuns(item.value)) add(run.second, item.key + " card number " + LastFour(run.second));
  }
}

std::vector<Leak> LeakScanner::Scan(const std::string& text) const {
  std::vector<std::size_t> lineStarts;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    lineStarts.push_back(at + 1);
  std::vector<std::pair<std::size_t, std::string>> found;
  for (const Pattern& pattern : patterns_) {
    // Moves on by one character, so a match refused by StandsAlone does not hide a later or
    // overlapping one.
    for (std::size_t at = text.find(pattern.text); at != std::string::npos; at = text.find(pattern.text, at + 1)) {
      if (StandsAlone(text, at, pattern.text)) found.emplace_back(at, "clear " + pattern.what);
    }
  }
  for (const auto& [at, digits] : CardLengthRuns(text)) {
    if (PassesLuhn(digits) && !InHexBlob(text, at, digits.size()))
      found.emplace_back(at, "card number " + LastFour(digits) + " (passes the Luhn check)");
  }
  // The loop below compares a line only with the one before it, so findings of the same line must
  // stand next to each other.
  std::sort(found.begin(), found.end());
  std::vector<Leak> leaks;
  std::size_t lastLine = 0;
  for (const auto& [at, what] : found) {
    const std::size_t line = LineOf(lineStarts, at) + 1;
    // One finding a line: the sent value and the Luhn net usually see the same digits.
    if (line == lastLine) continue;
    leaks.push_back({line, what});
    lastLine = line;
  }
  return leaks;
}

}  // namespace testsupport
