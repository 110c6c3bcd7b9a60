// Conversions between the amount forms: client amount texts ("56.78"), cents texts of digits
// ("5678") as the record and the host messages hold them, and reply amounts ("56.78").
// Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

// 3 to 9 characters (8 with a "-"), digits, one "." third from the end, "-" allowed.
bool IsAmountText(const std::string& text);
// Drops ".", "-" and "+"; leading zeros stay. Meant for texts IsAmountText accepted.
std::string AmountToCentsText(const std::string& amount);
// Signed cents of an amount text; more than two decimals are cut, a text without "." is cents.
int64_t AmountToCents(const std::string& amount);
// Digits, ".", two digits; at least one digit before the point.
std::string CentsToAmount(const std::string& cents);
std::string IntToAmount(int64_t cents);
