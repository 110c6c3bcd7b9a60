// Hex texts of the foundation tests' data; a text that does not decode fails the test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "foundation/hex_codec.h"
#include "testsupport/pos_cipher.h"

// Exactly N bytes, through the unit's own decoder.
template <size_t N>
std::array<uint8_t, N> FromHex(const std::string& hex) {
  std::array<uint8_t, N> out{};
  uint32_t count = 0;
  EXPECT_TRUE(HexToBytes(count, out.data(), hex));
  EXPECT_EQ(count, N) << hex;
  return out;
}

inline std::string ToHex(const uint8_t* bytes, size_t n) {
  return CHexCodec::BytesToHex(static_cast<uint32_t>(n), bytes);
}

// The bytes of a hex text, decoded on the client's side, apart from the unit.
inline std::string Unhex(const std::string& hex) {
  std::string bytes;
  EXPECT_TRUE(testsupport::FromHex(hex, &bytes)) << hex;
  return bytes;
}
