// Texts of the crypto provider's own error codes (NTE_... and ERROR_MORE_DATA).
#pragma once

#include <cstdint>
#include <string>

// The short text of one of the layer's codes; empty for any other number.
std::string CryptoErrorText(uint32_t code);
