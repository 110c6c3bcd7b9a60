#include "platform/system_error.h"

#include <string.h>

#include <climits>

#include "platform/crypto_errors.h"

std::string GetSystemErrorText(uint32_t code) {
  std::string text = CryptoErrorText(code);
  if (!text.empty() || code > INT_MAX) return text;
  // Unlike strerror, this gives no "Unknown error N" for numbers the system does not know.
  const char* description = strerrordesc_np(static_cast<int>(code));
  return description == nullptr ? std::string() : std::string(description);
}
