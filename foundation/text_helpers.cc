/*
 * Cuts delimited text into numbered fields or keyed records, clips substrings, and turns integers
 * into text and back. Integer formatting runs from ZeroPad through IntToText to FormatText and
 * FormatTextV, and the digits then pass through ZeroPadText. ZeroPadText and LeadingNumber both
 * start at NumberStart, so they skip the same blanks and one sign, while LeadingDigits skips
 * neither.
 */
#include "foundation/text_helpers.h"

#include <climits>
#include <cstdio>

namespace {

// Plain character comparisons, unlike isdigit and isspace, do not depend on the locale and accept
// a negative char.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Position of the first digit of the leading number (after blanks and a sign).
std::size_t NumberStart(const std::string& text, bool& negative) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  return pos;
}

}  // namespace

bool SplitFields(char delimiter, const std::string& text, FieldMap& fields) {
  fields.clear();
  if (text.empty()) return false;
  int number = 0;
  std::string current;
  for (char c : text) {
    if (c == delimiter) {
      // Counting up before storing makes the first field number 1. An empty current is stored too,
      // so "a||b" gets field 2 as "".
      fields[++number] = current;
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields[++number] = current;
  return true;
}

TextMap SplitKeyValues(char delimiter, const std::string& text) {
  TextMap records;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    // npos + 1 would wrap to 0 and scan the text again without end; with the text's size instead,
    // end + 1 leaves the loop.
    if (end == std::string::npos) end = text.size();
    const std::string record = text.substr(start, end - start);
    const std::size_t eq = record.find('=');
    if (eq != std::string::npos) records[record.substr(0, eq)] = record.substr(eq + 1);
    start = end + 1;
  }
  return records;
}

std::string GetField(const FieldMap& fields, int number) {
  const auto it = fields.find(number);
  return it == fields.end() ? std::string() : it->second;
}

std::string LookupOrEmpty(const TextMap& items, const std::string& key) {
  const auto it = items.find(key);
  return it == items.end() ? std::string() : it->second;
}

std::string MidFrom(const std::string& text, std::size_t start) {
  return start >= text.size() ? std::string() : text.substr(start);
}

std::string SafeMid(const std::string& text, std::size_t start, std::size_t count) {
  return start >= text.size() ? std::string() : text.substr(start, count);
}

std::string IntToText(int value) { return FormatText("%d", value); }

std::string ZeroPad(int value, int width) { return ZeroPadText(IntToText(value), width); }

std::string ZeroPadText(const std::string& text, int width) {
  if (width <= 0) return std::string();
  bool negative = false;
  std::size_t pos = NumberStart(text, negative);
  // The leading number is 0 when its digits (if any) are all zeros.
  while (pos < text.size() && text[pos] == '0') ++pos;
  const std::string value = (pos < text.size() && IsDigit(text[pos])) ? text : std::string("0");
  // Putting width zeros in front guarantees enough characters for the cut: "7" at width 6 becomes
  // "0000007", whose last six are "000007".
  const std::string padded = std::string(static_cast<std::size_t>(width), '0') + value;
  return padded.substr(padded.size() - static_cast<std::size_t>(width));
}

bool IsAllDigits(const std::string& text) {
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

long long LeadingDigits(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

int LeadingNumber(const std::string& text) {
  bool negative = false;
  long long value = 0;
  for (std::size_t pos = NumberStart(text, negative); pos < text.size() && IsDigit(text[pos]); ++pos) {
    // Digits stop counting once value passes INT_MAX + 1, so no length of input overflows long
    // long. The bound is one above INT_MAX because -2147483648 has to be read exactly.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[pos] - '0');
  }
  if (negative) return value > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string FormatTextV(const char* format, va_list args) {
  // vsnprintf uses up its va_list, so the measuring pass runs on a copy and args stays fresh for
  // the writing pass.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  // The extra 1 is for the terminator, which lands on the string's own terminating null.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}
