// The card-data scan of archived day logs (log_archive.h, tests/log_scan.cc): finds, line by
// line, every value the test side sent that a log shows in clear, and, as a second net, every
// run of 13 to 19 digits that passes the Luhn check.
//
// What the log may show is what its masking keeps: the last four characters of an account
// number, the four before a track's separator and its separators, nothing of the other keys. A
// value the masking would leave as it is (no longer than what is kept) is no leak. Short values
// (an expiry date, a card code) are looked for only right after their key, so that the same
// digits elsewhere in a line (a time, an amount) do not count.
//
// A LeakScanner is read-only once made: any thread may scan with it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct SentValue {
  std::string key;  // the request key, or kReaderDataKey
  std::string value;
};

struct Leak {
  std::size_t line = 0;  // 1-based
  std::string what;      // the key and the value's last four characters, never the whole value
};

// Whether the digits pass the Luhn check.
bool PassesLuhn(const std::string& digits);

// The value as the day log shows it after masking (the value itself for unmasked keys).
std::string MaskedLikeTheLog(const std::string& key, const std::string& value);

class LeakScanner {
 public:
  explicit LeakScanner(const std::vector<SentValue>& sent);

  // The leaks in one log's text, in line order.
  std::vector<Leak> Scan(const std::string& text) const;

 private:
  struct Pattern {
    std::string text;
    std::string what;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace testsupport
