/*
 * Converts between bytes and upper-case hex text; decoding never rejects a character, only an odd
 * length.
 */
#include "foundation/hex_codec.h"

namespace {

uint8_t NibbleOf(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;  // lenient: anything else, lower case included, is a zero nibble
}

}  // namespace

uint8_t CHexCodec::HexPairToByte(char high, char low) {
  return static_cast<uint8_t>((NibbleOf(high) << 4) | NibbleOf(low));
}

std::string CHexCodec::BytesToHex(uint32_t count, const uint8_t* bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(count * 2u);
  for (uint32_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

bool HexToBytes(uint32_t& count, uint8_t* buffer, const std::string& text) {
  // Set before the length check, so a refused text leaves count at 0 and the buffer untouched.
  count = 0;
  if (text.size() % 2 != 0) return false;
  // "01fF7e" gives 01, 0F and 70, as lower-case letters count as zero.
  for (size_t i = 0; i < text.size(); i += 2) buffer[count++] = CHexCodec::HexPairToByte(text[i], text[i + 1]);
  return true;
}
