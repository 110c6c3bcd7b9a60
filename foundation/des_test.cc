/*
 * Checks DES and two-key triple DES against published answers and against OpenSSL on random input,
 * then CBC decryption in place. Results are mostly compared as upper-case hex text, so a mismatch
 * is readable in the test output. The OpenSsl helper is the independent reference, and Random
 * supplies fresh keys and data on each run.
 */
#include "foundation/des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "foundation/test_hex.h"
#include "testsupport/openssl_lib_ctx.h"

namespace {

// One OpenSSL cipher run without padding (a zero IV for CBC).
std::vector<uint8_t> OpenSsl(const char* name, const uint8_t* key, const uint8_t* data, size_t n, bool encrypt) {
  // In OpenSSL 3 single DES belongs to the legacy provider, so the fetch needs a library context
  // that has that provider loaded.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(testsupport::TestSupportLibCtx(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[8] = {};
  std::vector<uint8_t> out(n);
  int produced = 0;
  // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions that return
  // void.
  EXPECT_NE(cipher, nullptr) << name;
  EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt, nullptr));
  // Without padding, n must be a multiple of 8; EVP_CipherUpdate then delivers all of the output
  // and no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &produced, data, static_cast<int>(n)));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return out;
}

template <size_t N>
std::array<uint8_t, N> Random() {
  std::array<uint8_t, N> out;
  RAND_bytes(out.data(), N);
  return out;
}

TEST(DesTest, PublishedKnownAnswers) {
  // FIPS 46-3 worked example, FIPS 81 "Now is t", and entries of the NIST SP 800-17 tables
  // (variable plaintext, variable key, permutation and substitution tests).
  struct Case {
    // Upper-case hex, 8 bytes each; the letter case matters because the results are compared as
    // text.
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
      {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
      {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
  };
  for (const Case& c : cases) {
    const auto key = FromHex<8>(c.key);
    const DesKeySchedule schedule = DesSchedule(key.data());
    const DesBlock cipher = DesEncrypt(schedule, FromHex<8>(c.plain));
    EXPECT_EQ(ToHex(cipher.data(), 8), c.cipher) << c.key;
    const DesBlock plain = DesDecrypt(schedule, cipher);
    EXPECT_EQ(ToHex(plain.data(), 8), c.plain) << c.key;

    // Two-key triple-DES with equal halves is single DES.
    DoubleKey doubled;
    std::copy(key.begin(), key.end(), doubled.begin());
    std::copy(key.begin(), key.end(), doubled.begin() + 8);
    const DesBlock tdes = TdesEncrypt(TdesSchedule(doubled), FromHex<8>(c.plain));
    EXPECT_EQ(ToHex(tdes.data(), 8), c.cipher) << c.key;
  }
}

TEST(DesTest, MatchesOpenSslOnRandomKeysAndBlocks) {
  for (int round = 0; round < 200; ++round) {
    // Random bytes often have the wrong parity for a DES key; the results must agree all the same,
    // since the parity bits do not enter the schedule.
    const auto key = Random<8>();
    const auto block = Random<8>();
    const DesKeySchedule schedule = DesSchedule(key.data());
    const DesBlock mine = DesEncrypt(schedule, block);
    EXPECT_EQ(ToHex(mine.data(), 8), ToHex(OpenSsl("DES-ECB", key.data(), block.data(), 8, true).data(), 8));
    EXPECT_EQ(DesDecrypt(schedule, mine), block);

    const DoubleKey key2 = Random<16>();
    const DesBlock tdes = TdesEncrypt(TdesSchedule(key2), block);
    // "DES-EDE" is OpenSSL's name for the two-key form and takes the 16 key bytes in the same K1,
    // K2 order.
    EXPECT_EQ(ToHex(tdes.data(), 8), ToHex(OpenSsl("DES-EDE-ECB", key2.data(), block.data(), 8, true).data(), 8));
    EXPECT_EQ(TdesDecrypt(TdesSchedule(key2), tdes), block);
  }
}

TEST(DesTest, CbcDecryptDeciphersWholeBlocksAndLeavesTheTail) {
  const DoubleKey key = Random<16>();
  const auto plain = Random<24>();
  const std::vector<uint8_t> cipher = OpenSsl("DES-EDE-CBC", key.data(), plain.data(), plain.size(), true);
  std::vector<uint8_t> data = cipher;
  const uint8_t tail[] = {0xDE, 0xAD, 0xBE};
  // The buffer is now 27 bytes long: three whole blocks and a tail of 3.
  data.insert(data.end(), tail, tail + 3);
  // The zero IV must match the one the OpenSsl helper enciphered with, or the first block would
  // come out wrong.
  TdesCbcDecrypt(key, DesBlock{}, data.data(), data.size());
  EXPECT_EQ(ToHex(data.data(), 24), ToHex(plain.data(), 24));
  EXPECT_EQ(ToHex(data.data() + 24, 3), "DEADBE");

  // Shorter than one block, so nothing may change.
  uint8_t shortData[5] = {1, 2, 3, 4, 5};
  TdesCbcDecrypt(key, DesBlock{}, shortData, 5);
  EXPECT_EQ(ToHex(shortData, 5), "0102030405");
}

}  // namespace
