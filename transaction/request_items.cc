/*
 * Turns raw request items and merchant parameters into the values that the checks compare and
 * store.
 */
#include "transaction/request_items.h"

#include "config/parameter_store.h"
#include "foundation/text_helpers.h"
#include "transaction/amount_text.h"

bool HasItem(const TextMap& items, const std::string& key) { return items.count(key) != 0; }

std::string MerchantParameter(int number) {
  return g_ParameterStore.GetParameters().GetTable().GetParamValue(number);
}

bool IsRestaurantMerchant() { return LeadingNumber(MerchantParameter(PARAM_MERCHANT_CATEGORY)) == 1; }

bool ReadAmount(const TextMap& items, const std::string& key, bool required, std::string& cents) {
  const auto it = items.find(key);
  if (it == items.end()) return !required;
  // Tested before the conversion, so a malformed amount leaves cents as it was.
  if (!IsAmountText(it->second)) return false;
  cents = AmountToCentsText(it->second);
  return true;
}

std::string TotalCents(const std::string& a, const std::string& b) {
  // Added as numbers: "1000" and "250" give "1250".
  return std::to_string(LeadingDigits(a) + LeadingDigits(b));
}

std::string FirstChars(const std::string& text, std::size_t count) { return text.substr(0, count); }

std::string LastChars(const std::string& text, std::size_t count) {
  // For a shorter text the unsigned subtraction would wrap and substr would throw.
  return text.size() > count ? text.substr(text.size() - count) : text;
}
