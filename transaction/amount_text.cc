/*
 * Moves amounts between texts with a point and whole cents by editing characters, without floating
 * point. AmountToCents and CentsToAmount share one path: blanks go, MakeTwoDecimals fixes the
 * decimals, and only then is the point dropped, so the last two digits are the cents.
 * AmountToCentsText skips the middle step and so needs two decimals in its input.
 */
#include "transaction/amount_text.h"

#include <algorithm>
#include <limits>

namespace {

void RemoveChars(std::string& text, const std::string& chars) {
  std::erase_if(text, [&](char c) { return chars.find(c) != std::string::npos; });
}

// Exactly two characters after the first ".": pad with "0" or cut.
void MakeTwoDecimals(std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return;
  text.resize(point + 3, '0');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of the leading digits after an optional "-"; 0 without digits, saturated on overflow.
int64_t LeadingNumber(const std::string& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, so nothing overflows: 922337203685477580 followed by 7 gives the
    // maximum exactly, followed by 8 it saturates, and further digits leave it there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace

bool IsAmountText(const std::string& text) {
  const size_t length = text.size();
  // Also keeps length - 3 below from wrapping.
  if (length < 3 || length > 9) return false;
  if (text.find('-') != std::string::npos && length > 8) return false;
  if (text[length - 3] != '.') return false;
  if (std::count(text.begin(), text.end(), '.') != 1) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsDigit(c) || c == '.' || c == '-'; });
}

std::string AmountToCentsText(const std::string& amount) {
  std::string cents = amount.empty() ? ".00" : amount;
  RemoveChars(cents, ".-+");
  return cents;
}

int64_t AmountToCents(const std::string& amount) {
  std::string text = amount;
  RemoveChars(text, " ");
  if (text.empty()) text = ".00";
  MakeTwoDecimals(text);
  RemoveChars(text, ".");
  // The sign is noted, removed and put in front, the only place where LeadingNumber looks for it.
  const bool negative = text.find('-') != std::string::npos;
  RemoveChars(text, "-+");
  if (negative) text.insert(0, "-");
  return LeadingNumber(text);
}

std::string CentsToAmount(const std::string& cents) {
  std::string text = cents;
  RemoveChars(text, " ");
  MakeTwoDecimals(text);
  RemoveChars(text, ".");
  // Three digits are needed to leave one before the point: "5" becomes "005" and then "0.05".
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  text.insert(text.size() - 2, ".");
  return text;
}

std::string IntToAmount(int64_t cents) { return CentsToAmount(std::to_string(cents)); }
