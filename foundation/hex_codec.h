// Hex codec for byte data carried inside texts. Stateless; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

class CHexCodec {
 public:
  virtual ~CHexCodec() = default;

  // "0"-"9" count 0-9, "A"-"F" count 10-15, any other character (lower case included) counts 0.
  static uint8_t HexPairToByte(char high, char low);
  // Upper-case hex, high nibble first; empty for 0 bytes.
  static std::string BytesToHex(uint32_t count, const uint8_t* bytes);
};

// Sets count to 0; false for an odd-length text. Otherwise decodes every pair with
// HexPairToByte into buffer (room for half the text's length) and sets count.
bool HexToBytes(uint32_t& count, uint8_t* buffer, const std::string& text);
