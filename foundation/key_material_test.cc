/*
 * Checks mask picking, the password shifts and the two-part key on small settings whose results
 * can be worked out by hand, then the shape of the default settings. The fixture tests write
 * settings first and derive afterwards, since the functions under test read the settings on every
 * call.
 */
#include "foundation/key_material.h"

#include <gtest/gtest.h>

#include "foundation/hex_codec.h"
#include "foundation/settings_fixture.h"

namespace {

using KeyMaterialTest = SettingsFixture;

// Mask "010010" drops b and e from "abcdef". The one-character mask "1" drops only a, as positions
// past it are kept, and "0x2" drops nothing because only '1' counts.
TEST(PickMaskedCharsTest, KeepsWhatTheMaskDoesNotDrop) {
  struct Case {
    const char* stored;
    const char* mask;
    const char* picked;
  } cases[] = {{"abcdef", "010010", "acdf"}, {"abcdef", "111111", ""}, {"abcdef", "1", "bcdef"},
               {"abc", "0x2", "abc"},        {"", "1", ""}};
  for (const Case& c : cases) EXPECT_EQ(PickMaskedChars(c.stored, c.mask), c.picked) << c.stored << "/" << c.mask;
}

// The positions are counted after picking: "acdf" is raised by 2, 7, 2, 7 to "cjfm". Counting in
// the stored text would give d, at index 3 there, the odd amount instead.
TEST_F(KeyMaterialTest, PasswordsRaiseEvenAndOddPositionsAndNeverHoldZero) {
  SaveTestSetting("crypto.password.even_amount", "2");
  SaveTestSetting("crypto.password.odd_amount", "7");
  SaveTestSetting("crypto.login_key1.text", "abcdef");
  SaveTestSetting("crypto.login_key1.mask", "010010");
  SaveTestSetting("crypto.mgmt_key.text", "zzzz");
  SaveTestSetting("crypto.mgmt_key.mask", "0000");
  EXPECT_EQ(SessionKeyPassword(SessionKeyId::Login1), "cjfm");
  // 'z' is 0x7A, so the even places become 0x7C, which is '|', and the odd ones 0x81.
  EXPECT_EQ(SessionKeyPassword(SessionKeyId::Mgmt), "|\x81|\x81");

  SaveTestSetting("crypto.password.even_amount", "134");  // 'z' + 134 wraps to 0, which becomes 1
  EXPECT_EQ(SessionKeyPassword(SessionKeyId::Mgmt), "\x01\x81\x01\x81");
}

TEST_F(KeyMaterialTest, BaseDerivationKeyIsTheXorOfTwoPickedParts) {
  // The mask drops the 'x' at index 2 and the 'y' at index 33, leaving 32 hex digits for 16 bytes.
  SaveTestSetting("reader.bdk_other.part1.text", "01x23456789ABCDEFFEDCBA9876543210y");
  SaveTestSetting("reader.bdk_other.part1.mask", "0010000000000000000000000000000001");
  SaveTestSetting("reader.bdk_other.part2.text", "00000000000000000000000000000000");
  SaveTestSetting("reader.bdk_other.part2.mask", "00000000000000000000000000000000");
  SaveTestSetting("reader.bdk_infinite.part1.text", "FFFFFFFFFFFFFFFF0000000000000000");
  // A mask of one '0' keeps the whole text, since the characters past its end are kept too.
  SaveTestSetting("reader.bdk_infinite.part1.mask", "0");
  SaveTestSetting("reader.bdk_infinite.part2.text", "0F0F0F0F0F0F0F0F1111111111111111");
  SaveTestSetting("reader.bdk_infinite.part2.mask", "0");
  const DoubleKey other = ReaderBaseDerivationKey("UniMagIIQrv");
  EXPECT_EQ(CHexCodec::BytesToHex(16, other.data()), "0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(ReaderBaseDerivationKey("SomethingElse"), other);
  const DoubleKey infinite = ReaderBaseDerivationKey("InfiniteQrv");
  // FF XOR 0F gives F0 in the first half, and 00 XOR 11 gives 11 in the second.
  EXPECT_EQ(CHexCodec::BytesToHex(16, infinite.data()), "F0F0F0F0F0F0F0F01111111111111111");
  EXPECT_EQ(ReaderBaseDerivationKey("infiniteqrv"), other) << "the kind is compared exactly";
}

TEST_F(KeyMaterialTest, ShippedDefaultsHaveTheStoredShapes) {
  struct Shape {
    const char* prefix;
    size_t length;
    size_t picked;
  } shapes[] = {{"crypto.login_key1", 60, 0},          {"crypto.login_key2", 60, 0},
                {"crypto.mgmt_key", 70, 0},            {"reader.bdk_infinite.part1", 58, 32},
                {"reader.bdk_infinite.part2", 60, 32}, {"reader.bdk_other.part1", 58, 32},
                {"reader.bdk_other.part2", 60, 32}};
  // A picked count of 0 in the table means that the count is not checked, not that nothing is
  // picked. The reader parts must yield 32 digits, so that nothing is padded or cut when the key
  // is built.
  for (const Shape& s : shapes) {
    const std::string text = GetSetting(std::string(s.prefix) + ".text");
    const std::string mask = GetSetting(std::string(s.prefix) + ".mask");
    EXPECT_EQ(text.size(), s.length) << s.prefix;
    EXPECT_EQ(mask.size(), s.length) << s.prefix;
    if (s.picked) {
      EXPECT_EQ(PickMaskedChars(text, mask).size(), s.picked) << s.prefix;
    }
  }
  EXPECT_NE(ReaderBaseDerivationKey("InfiniteQrv"), ReaderBaseDerivationKey("UniMagIIQrv"));
}

}  // namespace
