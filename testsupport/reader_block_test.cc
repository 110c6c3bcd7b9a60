/*
 * Checks the derived DUKPT keys against fixed vectors, and the enciphered data by its length
 * alone. Keys and KSNs are written as hex and turned into raw bytes before each call.
 */
#include "testsupport/reader_block.h"

#include <gtest/gtest.h>

#include "testsupport/pos_cipher.h"

namespace testsupport {
namespace {

// Text that is not hex fails the calling test but does not stop it, as this is an EXPECT.
std::string Bytes(const std::string& hex) {
  std::string bytes;
  EXPECT_TRUE(FromHex(hex, &bytes));
  return bytes;
}

const char kBdk[] = "0123456789ABCDEFFEDCBA9876543210";

// Published ANSI X9.24-1 test vectors: the initial key and the keys of the first counters.
TEST(ReaderBlockTest, MatchesPublishedDukptVectors) {
  EXPECT_EQ(ToHex(DukptInitialKey(Bytes(kBdk), Bytes("FFFF9876543210E00000"))),
            "6AC292FAA1315B4D858AB3A3D7D5933A");
  // Counter 3 has two bits set, so its key takes two derivation steps where 1 and 2 take one.
  const struct {
    const char* ksn;
    const char* key;
  } kCases[] = {
      {"FFFF9876543210E00001", "042666B49184CFA368DE9628D0397BC9"},
      {"FFFF9876543210E00002", "C46551CEF9FD24B0AA9AD834130D3BC7"},
      {"FFFF9876543210E00003", "0DF3D9422ACA56E547676D07AD6BADFA"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToHex(DukptTransactionKey(Bytes(kBdk), Bytes(c.ksn))), c.key) << c.ksn;
  }
}

TEST(ReaderBlockTest, PadsToWholeBlocks) {
  const std::string ksn = Bytes("FFFF9876543210E00001");
  EXPECT_EQ(EncipherReaderData(Bytes(kBdk), ksn, "12345").size(), 8u);
  // A full block gets no extra one.
  EXPECT_EQ(EncipherReaderData(Bytes(kBdk), ksn, "12345678").size(), 8u);
  EXPECT_EQ(EncipherReaderData(Bytes(kBdk), ksn, "123456789").size(), 16u);
}

}  // namespace
}  // namespace testsupport
