// Numbered-field and substring helpers. Stateless: safe to call from any thread.
// Every substring is clipped to the text, so no call can run out of range.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <map>
#include <string>

// Field number (from 1) to field text.
using FieldMap = std::map<int, std::string>;
// Key text to value text.
using TextMap = std::map<std::string, std::string>;

// Splits the text at every delimiter into fields 1, 2, ...; empty fields between delimiters or
// before a leading one are kept, a trailing delimiter adds no field. False (map emptied) for "".
bool SplitFields(char delimiter, const std::string& text, FieldMap& fields);

// The Key=Value records of a text split at every delimiter, each at its first "=": records
// without "=" are dropped, a later record replaces an earlier one with the same key.
TextMap SplitKeyValues(char delimiter, const std::string& text);

// The field's text, or "" when the map holds no such number.
std::string GetField(const FieldMap& fields, int number);

// The key's value, or "" when absent.
std::string LookupOrEmpty(const TextMap& items, const std::string& key);

// The text from start to its end; "" when start is at or past the end.
std::string MidFrom(const std::string& text, std::size_t start);

// Up to count characters from start; "" when start is at or past the end.
std::string SafeMid(const std::string& text, std::size_t start, std::size_t count);

// Decimal text of the value ("%d").
std::string IntToText(int value);

// ZeroPadText of IntToText(value).
std::string ZeroPad(int value, int width);

// The text in exactly width characters: a text whose leading number is 0 (or that has none)
// becomes "0"; then zeros are put in front and the right-most width characters kept.
std::string ZeroPadText(const std::string& text, int width);

// True when every character is a decimal digit; true for "".
bool IsAllDigits(const std::string& text);

// The value of the text's leading decimal digits, with no sign or white space; 0 when there are
// none.
long long LeadingDigits(const std::string& text);

// The usual decimal reading (as atoi): leading white space skipped, an optional sign, digits up
// to the first non-digit; 0 when there is no digit. Saturates at the int range instead of
// overflowing.
int LeadingNumber(const std::string& text);

// printf into a text of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
