/*
 * Tests the deciphering of reader blocks by enciphering known text independently and comparing
 * what the service returns. The fixture first saves one base key for each group of reader kinds,
 * then each test calls the service through a helper that folds text and refusal code into one
 * string. One test starts from a known data key, while the others let the test support derive the
 * key from base key and KSN. The rest covers limits, the order of refusals and unusual hex input.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "foundation/crypto_service.h"
#include "foundation/settings_fixture.h"
#include "foundation/test_hex.h"
#include "testsupport/openssl_lib_ctx.h"
#include "testsupport/reader_block.h"

namespace {

using testsupport::ToHex;

// The two base keys have the same halves in opposite order, so a mix-up of reader kinds gives a
// different key.
const char kTestBdk[] = "0123456789ABCDEFFEDCBA9876543210";
const char kInfiniteBdk[] = "FEDCBA98765432100123456789ABCDEF";
// The low 21 bits of a KSN are its transaction counter: E00001 leaves 1, the first valid count.
const char kKsn1[] = "FFFF9876543210E00001";

// Triple-DES CBC, zero IV, no padding, on OpenSSL.
std::string EncipherWithDataKey(const std::string& key, const std::string& clear) {
  // The two-key form of triple-DES, so key must hold 16 bytes.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(testsupport::TestSupportLibCtx(), "DES-EDE-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  std::string out(clear.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()), iv, nullptr);
  // Without padding the output is as long as the input, which must therefore be a multiple of 8
  // bytes. The single update call then writes every block and no final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size()));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return out;
}

// Gives each test both reader keys in a fresh settings folder and a service to call.
class ReaderDataTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so it is tested here before any
    // key is saved.
    if (HasFatalFailure()) return;
    SaveReaderKey("reader.bdk_other", kTestBdk);
    SaveReaderKey("reader.bdk_infinite", kInfiniteBdk);
  }

  // The call's outcome: the text on success, else "code N".
  std::string Decrypt(const std::string& kind, const std::string& data, const std::string& ksn) {
    // A marker that shows whether a refused call has left the caller's text alone.
    std::string result = "untouched";
    int code = 0;
    if (!service_.DecryptReaderData(kind, data, ksn, result, code)) {
      EXPECT_EQ(result, "untouched");
      return "code " + std::to_string(code);
    }
    return result;
  }

  CCryptoService service_;  // reader data needs no started provider
};

// The data key is a literal, so the service's whole derivation is checked against a fixed value.
// The text is 32 characters and 8 zero bytes, five DES blocks; its explicit length keeps the zeros
// in the string.
TEST_F(ReaderDataTest, DeciphersWithThePublishedDataKey) {
  // Data key of the ANSI X9.24-1 example for KSN FFFF9876543210E00001.
  const std::string clear(";4012345678909=2512101123456789?\0\0\0\0\0\0\0\0", 40);
  const std::string block = EncipherWithDataKey(Unhex("448D3F076D8304036A55A3D7E0055A78"), clear);
  EXPECT_EQ(Decrypt("UniMagIIQrv", ToHex(block), kKsn1), clear) << "zero bytes included";
}

TEST_F(ReaderDataTest, EachReaderKindUsesItsOwnKeyAsTheReaderDoes) {
  const std::string clear(96, 'T');
  // The counter here is 1F0A5 in hex, with nine bits set, so the derivation has to go through nine
  // steps instead of the single one of counter 1.
  const std::string ksn = "FFFF9876543210E1F0A5";
  for (const auto& [kind, bdk] : {std::pair{"InfiniteQrv", kInfiniteBdk}, std::pair{"UniMagSecureMagQrv", kTestBdk}}) {
    const std::string data = ToHex(testsupport::EncipherReaderData(Unhex(bdk), Unhex(ksn), clear));
    EXPECT_EQ(Decrypt(kind, data, ksn), clear) << kind;
    // Deciphering the same block as the other kind must not give the text, which shows that the
    // kind really selects the key.
    EXPECT_NE(Decrypt(kind == std::string("InfiniteQrv") ? "UniMagIIQrv" : "InfiniteQrv", data, ksn), clear) << kind;
  }
}

// Each case gives either the expected text or the expected code. Data of 5 bytes holds no whole
// block and comes back as it was, and a KSN ending in E00000 has counter 0. Where both KSN and
// data are wrong, the KSN's code is expected.
TEST_F(ReaderDataTest, RefusalsAndEdgesOfTheTexts) {
  const std::string block16 = ToHex(testsupport::EncipherReaderData(Unhex(kTestBdk), Unhex(kKsn1), "0123456789ABCDEF"));
  const struct {
    const char* name;
    std::string data;
    std::string ksn;
    std::string outcome;
  } cases[] = {
      {"KSN of 19", block16, std::string(kKsn1).substr(0, 19), "code 100255"},
      {"KSN of 21", block16, std::string(kKsn1) + "0", "code 100255"},
      {"counter zero", block16, "FFFF9876543210E00000", "code 100255"},
      {"data of 201", std::string(201, 'A'), kKsn1, "code 100254"},
      {"odd data", block16.substr(0, 15), kKsn1, "code 100254"},
      {"KSN checked first", std::string(201, 'A'), "FFFF", "code 100255"},
      {"no whole block", "0102030405", kKsn1, Unhex("0102030405")},
      {"nothing", "", kKsn1, ""},
      {"partial tail unchanged", block16 + "CAFE", kKsn1, "0123456789ABCDEF" + Unhex("CAFE")},
  };
  for (const auto& c : cases) EXPECT_EQ(Decrypt("UniMagIIQrv", c.data, c.ksn), c.outcome) << c.name;

  const std::string full(100, 'Z');
  // 96 bytes encipher to 192 hex characters, and the 8 added below reach the limit of 200. They
  // stand for four 'Z' bytes outside any whole block, so the result is 100 times 'Z'.
  const std::string data200 = ToHex(testsupport::EncipherReaderData(Unhex(kTestBdk), Unhex(kKsn1), full.substr(0, 96)));
  EXPECT_EQ(Decrypt("UniMagIIQrv", data200 + "5A5A5A5A", kKsn1), full) << "200 characters are accepted";
}

TEST_F(ReaderDataTest, LowerCaseHexDecodesAsZeroNibblesWithoutError) {
  const std::string block = testsupport::EncipherReaderData(Unhex(kTestBdk), Unhex(kKsn1), "12345678");
  std::string lowerData = ToHex(block);
  for (char& c : lowerData) c = static_cast<char>(tolower(c));
  // The counter digits 00001 are not letters, so the counter remains 1 and the call is not refused
  // for a zero counter.
  const std::string lowerKsn = "ffff9876543210e00001";
  // The upper-case forms of the same block and KSN give the text, so the differences below come
  // from the letter case alone.
  EXPECT_EQ(Decrypt("UniMagIIQrv", ToHex(block), kKsn1), "12345678");
  const std::string wrongData = Decrypt("UniMagIIQrv", lowerData, kKsn1);
  const std::string wrongKey = Decrypt("UniMagIIQrv", ToHex(block), lowerKsn);
  EXPECT_EQ(wrongData.size(), 8u);
  EXPECT_NE(wrongData, "12345678");
  EXPECT_EQ(wrongKey.size(), 8u);
  EXPECT_NE(wrongKey, "12345678");
}

}  // namespace
