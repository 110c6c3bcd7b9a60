/*
 * Checks DUKPT derivation from base key to initial key, transaction key and data key against the
 * published ANSI X9.24-1 example. KsnWithCounter supplies the serial numbers, and each test walks
 * the chain in that order. Counters beyond the example are compared with a second derivation in
 * testsupport.
 */
#include "foundation/dukpt.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/test_hex.h"
#include "testsupport/reader_block.h"

namespace {

const char kTestBdk[] = "0123456789ABCDEFFEDCBA9876543210";

// The counter's top 5 bits share byte 7 with the serial number, whose three bits there (E0) must
// survive, hence OR instead of assignment. Counter 0x1FFFFF turns the ending E00000 into FFFFFF.
Ksn KsnWithCounter(uint32_t counter) {
  Ksn ksn = FromHex<10>("FFFF9876543210E00000");
  ksn[7] = static_cast<uint8_t>(ksn[7] | ((counter >> 16) & 0x1F));
  ksn[8] = static_cast<uint8_t>(counter >> 8);
  ksn[9] = static_cast<uint8_t>(counter);
  return ksn;
}

TEST(DukptTest, InitialKeyOfThePublishedExample) {
  const DoubleKey ipek = DukptInitialKey(FromHex<16>(kTestBdk), FromHex<10>("FFFF9876543210E00000"));
  EXPECT_EQ(ToHex(ipek.data(), 16), "6AC292FAA1315B4D858AB3A3D7D5933A");
  // The counter bits never reach the initial key.
  EXPECT_EQ(DukptInitialKey(FromHex<16>(kTestBdk), KsnWithCounter(0x1FFFFF)), ipek);
}

TEST(DukptTest, PublishedPinBlocksOfSuccessiveTransactions) {
  // ANSI X9.24-1 example: PIN 1234, account 4012345678909, KSN FFFF9876543210E00001 onwards.
  // The PIN key is the transaction key with the PIN variant (00000000000000FF in each half).
  const char* expected[] = {"1B9C1845EB993A7A", "10A01C8D02C69107", "18DC07B94797B466", "0BC79509D5645DF7",
                            "5BC0AF22AD87B327", "A16DF70AE36158D8", "27711C16CB257F8E", "50E55547A5027551",
                            "536CF7F678ACFC8D", "EDABBA23221833FE", "2328981C57B4BDBA", "038D03CC926CF286",
                            "6C8AA97088B62C68", "F17C9E1D72CD4950", "B170F6E7F7F2F64A", "D5D9638559EF53D6",
                            "D544F8CDD292C863", "7A21BD10F36DC41D"};
  // The PIN field 041234FFFFFFFFFF XORed with the account field 0000401234567890, which leaves out
  // the account's last digit, the check digit.
  const DesBlock pinBlock = FromHex<8>("041274EDCBA9876F");
  for (uint32_t counter = 1; counter <= 18; ++counter) {
    const Ksn ksn = KsnWithCounter(counter);
    DoubleKey key = DukptTransactionKey(DukptInitialKey(FromHex<16>(kTestBdk), ksn), ksn);
    // Bytes 7 and 15 are the last of each key half, where this variant has its FF.
    key[7] ^= 0xFF;
    key[15] ^= 0xFF;
    const DesBlock cipher = TdesEncrypt(TdesSchedule(key), pinBlock);
    EXPECT_EQ(ToHex(cipher.data(), 8), expected[counter - 1]) << "counter " << counter;
  }
}

TEST(DukptTest, DataKeyOfThePublishedExample) {
  const Ksn ksn = KsnWithCounter(1);
  const DoubleKey key = DukptTransactionKey(DukptInitialKey(FromHex<16>(kTestBdk), ksn), ksn);
  EXPECT_EQ(ToHex(key.data(), 16), "042666B49184CFA368DE9628D0397BC9");
  const DoubleKey dataKey = DukptDataKey(key);
  EXPECT_EQ(ToHex(dataKey.data(), 16), "448D3F076D8304036A55A3D7E0055A78");
}

TEST(DukptTest, CounterIsTheLast21BitsAndDeepCountersMatchThePosSide) {
  EXPECT_EQ(KsnCounter(FromHex<10>("FFFF9876543210E00000")), 0u);
  // The top three of the last 24 bits belong to the serial number, so FFFFFF yields 0x1FFFFF.
  EXPECT_EQ(KsnCounter(FromHex<10>("FFFF9876543210FFFFFF")), 0x1FFFFFu);
  EXPECT_EQ(KsnCounter(FromHex<10>("FFFF98765432100A0001")), 0x0A0001u);

  const DoubleKey bdk = FromHex<16>(kTestBdk);
  // The derivation takes one step for each set counter bit, so these run 1, 12, 10 and 21 steps.
  for (uint32_t counter : {0x000400u, 0x0F0F0Fu, 0x1FF800u, 0x1FFFFFu}) {
    const Ksn ksn = KsnWithCounter(counter);
    const DoubleKey mine = DukptTransactionKey(DukptInitialKey(bdk, ksn), ksn);
    const std::string theirs = testsupport::DukptTransactionKey(std::string(bdk.begin(), bdk.end()),
                                                               std::string(ksn.begin(), ksn.end()));
    EXPECT_EQ(std::string(mine.begin(), mine.end()), theirs) << std::hex << counter;
  }
}

}  // namespace
