// Helpers shared by the request parser and the family field checks: item lookups, merchant
// parameters, amounts and the refusal of a check.
// Internal to request intake. Stateless; safe to call from any thread.
#pragma once

#include <string>

#include "transaction/transaction.h"

// Limits the card families share.
constexpr std::size_t kMaxTrack2 = 37;
constexpr std::size_t kExpDateLength = 4;
constexpr std::size_t kAuthCodeLength = 6;

bool HasItem(const TextMap& items, const std::string& key);

// One merchant parameter, from a fresh copy of the current set.
std::string MerchantParameter(int number);

// Merchant parameter 5, read as a decimal number, is 1.
bool IsRestaurantMerchant();

// An amount item into its cents text. False when it is required and absent, or present and not
// an amount text; an absent optional item leaves cents as it was.
bool ReadAmount(const TextMap& items, const std::string& key, bool required, std::string& cents);

// The decimal text, without leading zeros, of the sum of cents texts.
std::string TotalCents(const std::string& a, const std::string& b);

// The first or the last count characters (the whole text when it is shorter).
std::string FirstChars(const std::string& text, std::size_t count);
std::string LastChars(const std::string& text, std::size_t count);

// Sets the code of a failed check; false, so a check can end with return Refuse(...).
inline bool Refuse(int& resultCode, int code) {
  resultCode = code;
  return false;
}
