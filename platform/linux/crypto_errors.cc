#include "platform/crypto_errors.h"

std::string CryptoErrorText(uint32_t) { return {}; }
