/*
 * Checks PosCipher from the receiving end, and the hex and RC4 helpers against fixed values. The
 * fixture makes an RSA key pair, exports the public half as a blob for PosCipher and uses the
 * private half to recover the session key from the result. Its blob and unwrapping code call
 * OpenSSL directly, so a mistake in the byte order of PosCipher would show as a mismatch.
 */
#include "testsupport/pos_cipher.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace testsupport {
namespace {

// A server-side key pair made here, so the wrapped key can be checked by unwrapping it.
class PosCipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 1024-bit size fixes the wrapped key at 128 bytes, which the blob size check below relies
    // on.
    key_ = EVP_RSA_gen(1024);
    ASSERT_NE(key_, nullptr);
  }
  void TearDown() override { EVP_PKEY_free(key_); }

  // PUBLICKEYBLOB as CryptoAPI exports it: header, RSAPUBKEY, modulus little-endian.
  std::string PublicKeyBlob() const {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &n);
    std::string modulus(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(modulus.data()));
    BN_free(n);
    std::reverse(modulus.begin(), modulus.end());
    // The explicit length is needed because the literal contains zero bytes, where a plain C
    // string would end.
    std::string blob("\x06\x02\x00\x00\x00\xA4\x00\x00RSA1", 12);
    const uint32_t bits = static_cast<uint32_t>(modulus.size() * 8);
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<char>(bits >> (8 * i)));
    // The exponent 65537, least significant byte first, which is the one EVP_RSA_gen uses.
    blob += std::string("\x01\x00\x01\x00", 4);
    return blob + modulus;
  }

  std::string Unwrap(std::string wrapped) const {
    // Undoes the little-endian order of the blob before OpenSSL reads the number.
    std::reverse(wrapped.begin(), wrapped.end());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::string out(wrapped.size(), '\0');
    size_t len = out.size();
    const bool ok =
        EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    return ok ? out.substr(0, len) : std::string();
  }

  EVP_PKEY* key_ = nullptr;
};

TEST_F(PosCipherTest, WrapsAFreshSessionKeyIntoASimpleBlob) {
  // One key text is framed and the other bare; both have to work, and the same public key must
  // still yield two different session keys.
  const PosCipher a("\x11" + ToHex(PublicKeyBlob()) + "\x12");
  const PosCipher b(ToHex(PublicKeyBlob()));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a.SessionKey(), b.SessionKey());
  ASSERT_EQ(a.SessionKey().size(), 16u);

  const std::string& blob = a.KeyBlob();
  ASSERT_EQ(blob.size(), 12u + 128u);
  EXPECT_EQ(blob.substr(0, 12), std::string("\x01\x02\x00\x00\x01\x68\x00\x00\x00\xA4\x00\x00", 12));
  EXPECT_EQ(Unwrap(blob.substr(12)), a.SessionKey());
  EXPECT_EQ(a.KeyBlobHex(), ToHex(blob));
}

TEST_F(PosCipherTest, RefusesWhatIsNotAPublicKeyBlob) {
  std::string blob = PublicKeyBlob();
  blob[0] = 0x07;
  EXPECT_FALSE(PosCipher(ToHex(blob)).ok());
  // Dropping one character leaves an odd number of hex digits.
  EXPECT_FALSE(PosCipher(ToHex(PublicKeyBlob()).substr(1)).ok());
  // A blob cut to 100 bytes has only 80 of the 128 modulus bytes its bit length announces.
  EXPECT_FALSE(PosCipher(ToHex(PublicKeyBlob().substr(0, 100))).ok());
}

TEST(PosCipherRc4Test, MatchesTheKnownKeyStreamAndRoundTrips) {
  // RFC 6229 key 0102030405 (40 bits): key stream starts b2 39 63 05 f0 3d c0 27.
  EXPECT_EQ(ToHex(Rc4(std::string("\x01\x02\x03\x04\x05", 5), std::string(8, '\0'))),
            "B2396305F03DC027");
  const std::string key(16, 'k');
  // One function serves both directions because RC4 XORs the data with the key stream.
  EXPECT_EQ(Rc4(key, Rc4(key, "TStream=Transaction")), "TStream=Transaction");
}

TEST(PosCipherHexTest, EncodesUpperCaseAndRefusesBadHex) {
  EXPECT_EQ(ToHex(std::string("\x00\xAB\xFF", 3)), "00ABFF");
  std::string bytes;
  EXPECT_TRUE(FromHex("00abFF", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\xAB\xFF", 3));
  EXPECT_FALSE(FromHex("ABC", &bytes));
  EXPECT_FALSE(FromHex("GG", &bytes));
}

}  // namespace
}  // namespace testsupport
