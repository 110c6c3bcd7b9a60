#include "dialbackup/dial_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standins/modem/dialin_host.h"

namespace {

// Takes a list of values so that zero bytes stay in the text, where a plain C string would end at
// the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text.push_back(static_cast<char>(v));
  return text;
}

uint16_t CrcOf(const std::string& text) { return Crc16(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

TEST(DialFrameTest, CrcMatchesPublishedValues) {
  EXPECT_EQ(CrcOf("123456789"), 0xFEE8);
  // These three bytes are the body of the ACK for frame id 0x0102, so this CRC reappears as 0x0F
  // 0x74 in the frame test below.
  EXPECT_EQ(CrcOf(Bytes({0x01, 0x02, 0x90})), 0x0F74);
  EXPECT_EQ(CrcOf(""), 0);
  EXPECT_EQ(modem::HostCrc16("123456789"), 0xFEE8);
}

TEST(DialFrameTest, FramesMatchTheLineExamples) {
  EXPECT_EQ(BuildControlFrame(0x0102, false), Bytes({0x02, 0x01, 0x10, 0x02, 0x90, 0x0F, 0x74, 0x03}));
  // The length 0x0003 ends in an ETX value, so it travels as 0x00 0x10 0x03.
  EXPECT_EQ(BuildDataFrame("ABC", 0x002A),
            Bytes({0x02, 0x00, 0x2A, 0x84, 0x08, 0x00, 0x10, 0x03, 0x41, 0x42, 0x43, 0x58, 0x22, 0x03}));
  const std::string nak = BuildControlFrame(0x0102, true);
  // The type is at index 4, not 3, because the id byte 0x02 before it takes an escape.
  EXPECT_EQ(static_cast<uint8_t>(nak[4]), 0x98);
}

TEST(DialFrameTest, EveryControlByteIsEscapedAndComesBack) {
  const std::string data = Bytes({0x02, 0x03, 0x05, 0x0A, 0x0D, 0x10, 0x41, 0x11, 0x90});
  // Both bytes of this id, 0x10 and 0x05, need escapes, so the header is tested along with the
  // data.
  const std::string frame = BuildDataFrame(data, 0x1005);
  std::string inner = frame.substr(1, frame.size() - 2);
  // Only STX and ETX at the ends stand alone; each control byte inside follows a DLE.
  for (size_t i = 0; i < inner.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(inner[i]);
    if (b == 0x02 || b == 0x03 || b == 0x05 || b == 0x0A || b == 0x0D) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(static_cast<uint8_t>(inner[i - 1]), 0x10) << "at " << i;
    }
  }
  // The loop leaves out 0x10 because it may be an escape or data; a doubled DLE shows that it is
  // escaped too.
  EXPECT_NE(inner.find(Bytes({0x10, 0x10})), std::string::npos);
  ASSERT_TRUE(VerifyFrame(inner));
  // Data starts at offset 6, after two id bytes, the type, the marker and two length bytes.
  EXPECT_EQ(inner.substr(6, data.size()), data);
  EXPECT_EQ(inner.substr(0, 2), Bytes({0x10, 0x05}));
}

TEST(DialFrameTest, VerifyRejectsDamageAndShortBodies) {
  std::string good = BuildControlFrame(0x0203, false);
  std::string body = good.substr(1, good.size() - 2);
  // Flips one bit in the low byte of the CRC.
  body[body.size() - 1] ^= 0x01;
  EXPECT_FALSE(VerifyFrame(body));
  // A lone DLE unstuffs to nothing and "A" to one byte, both less than a CRC.
  for (std::string shortBody : {std::string(), std::string("\x10", 1), std::string("A")})
    EXPECT_FALSE(VerifyFrame(shortBody));
}

// The dial-in host stand-in is written separately; each side must read the other's frames.
TEST(DialFrameTest, OurFramesAndTheHostsReadEachOther) {
  // Length 0x0D and a CRC byte 0x03 need escapes; an empty answer makes an 8-byte body.
  for (const std::string& data : {std::string("0APPROVED 123"), std::string(), std::string(300, '\x10')}) {
    std::vector<modem::HostFrame> seen;
    modem::HostFrameReader reader;
    // The reader must skip the leading text and report just the one frame.
    for (char c : "noise" + BuildDataFrame(data, 0xBEEF))
      reader.Feed(static_cast<uint8_t>(c), [&](const modem::HostFrame& f) { seen.push_back(f); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].crcOk);
    EXPECT_EQ(seen[0].id, 0xBEEF);
    EXPECT_EQ(seen[0].type, 0x84);
    EXPECT_EQ(seen[0].data, data);

    const std::string response = modem::HostResponseFrame(0xBEEF, data, false);
    std::string body = response.substr(1, response.size() - 2);
    ASSERT_TRUE(VerifyFrame(body));
    EXPECT_EQ(CharAt(body, 2), 0x88);
    // Six header bytes and two CRC bytes surround the data.
    EXPECT_EQ(body.size(), data.size() + 8);
    EXPECT_EQ(body.substr(6, body.size() - 8), data);

    const std::string bad = modem::HostResponseFrame(0xBEEF, data, true);
    std::string badBody = bad.substr(1, bad.size() - 2);
    EXPECT_FALSE(VerifyFrame(badBody));
  }
}

TEST(DialFrameTest, CharAtPastTheEndIsZero) {
  EXPECT_EQ(CharAt("AB", 1), 'B');
  EXPECT_EQ(CharAt("AB", 2), 0);
}

}  // namespace
