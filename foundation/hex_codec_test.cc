/*
 * Checks hex decoding of single pairs and whole texts, and encoding, including the rule that
 * unknown characters count as zero instead of failing.
 */
#include "foundation/hex_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(HexCodecTest, PairsDecodeUpperCaseAndCountAnythingElseAsZero) {
  struct Case {
    char high, low;
    uint8_t byte;
  } cases[] = {{'0', '0', 0x00}, {'A', 'B', 0xAB}, {'F', 'F', 0xFF}, {'9', 'A', 0x9A},
               {'a', 'b', 0x00}, {'f', '1', 0x01}, {'G', 'Z', 0x00}, {'-', '7', 0x07}};
  for (const Case& c : cases) EXPECT_EQ(CHexCodec::HexPairToByte(c.high, c.low), c.byte) << c.high << c.low;
}

TEST(HexCodecTest, BytesToHexIsUpperCaseWithLeadingZeros) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(CHexCodec::BytesToHex(3, bytes), "00ABFF");
  EXPECT_EQ(CHexCodec::BytesToHex(0, bytes), "");
}

TEST(HexCodecTest, HexToBytesRefusesOddTextsAndDecodesEvenOnes) {
  uint8_t buffer[8] = {};
  // Starts at a value no case yields, so the check below proves that a refusal resets it.
  uint32_t count = 99;
  EXPECT_FALSE(HexToBytes(count, buffer, "ABC"));
  EXPECT_EQ(count, 0u);

  // ASSERT stops the test here on failure, before the buffer bytes are judged.
  ASSERT_TRUE(HexToBytes(count, buffer, "01fF7e"));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x0F) << "lower-case f counts as zero";
  EXPECT_EQ(buffer[2], 0x70);

  // An empty text has even length, so it succeeds with 0 bytes.
  EXPECT_TRUE(HexToBytes(count, buffer, ""));
  EXPECT_EQ(count, 0u);
}

}  // namespace
