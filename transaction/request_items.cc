#include "transaction/request_items.h"

#include "config/parameter_store.h"
#include "foundation/text_helpers.h"
#include "transaction/amount_text.h"

namespace {
constexpr char kFs = 0x1C;
}

TextMap BuildItemMap(const std::string& payload) {
  TextMap items;
  std::size_t start = 0;
  while (start <= payload.size()) {
    std::size_t end = payload.find(kFs, start);
    if (end == std::string::npos) end = payload.size();
    const std::string item = payload.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos) items[item.substr(0, eq)] = item.substr(eq + 1);
    start = end + 1;
  }
  return items;
}

bool HasItem(const TextMap& items, const std::string& key) { return items.count(key) != 0; }

std::string MerchantParameter(int number) {
  return g_ParameterStore.GetParameters().GetTable().GetParamValue(number);
}

bool IsRestaurantMerchant() { return LeadingNumber(MerchantParameter(PARAM_MERCHANT_CATEGORY)) == 1; }

bool ReadAmount(const TextMap& items, const std::string& key, bool required, std::string& cents) {
  const auto it = items.find(key);
  if (it == items.end()) return !required;
  if (!IsAmountText(it->second)) return false;
  cents = AmountToCentsText(it->second);
  return true;
}

long long CentsValue(const std::string& cents) {
  long long value = 0;
  for (char c : cents) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string TotalCents(const std::string& a, const std::string& b) {
  return std::to_string(CentsValue(a) + CentsValue(b));
}

std::string FirstChars(const std::string& text, std::size_t count) { return text.substr(0, count); }

std::string LastChars(const std::string& text, std::size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}
