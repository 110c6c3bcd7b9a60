/*
 * Turns a server's public key text into a wrapped RC4 session key, and supplies the hex and RC4
 * helpers used around it. The constructor strips the frame, decodes the hex, parses the blob into
 * an OpenSSL key, draws random bytes, wraps them and builds the key blob; a failed step returns
 * early, so ok_ is set only after the last one. Numbers inside the blobs are little-endian while
 * OpenSSL works with the most significant byte first, hence the reversals. Keys and ciphers are
 * fetched through TestSupportLibCtx because RC4 needs the legacy provider.
 */
#include "testsupport/pos_cipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "testsupport/openssl_lib_ctx.h"
#include "testsupport/pos_frame_chars.h"

namespace testsupport {
namespace {

// CryptoAPI blob layout: BLOBHEADER (type, version, reserved word, ALG_ID), then per type.
constexpr uint8_t kPublicKeyBlob = 0x06;
constexpr uint8_t kSimpleBlob = 0x01;
constexpr uint8_t kBlobVersion = 0x02;
constexpr uint32_t kCalgRsaKeyx = 0x0000A400;
constexpr uint32_t kCalgRc4 = 0x00006801;
constexpr uint32_t kRsa1Magic = 0x31415352;  // "RSA1"
constexpr size_t kBlobHeaderSize = 8;
// Magic, bit length and public exponent, four bytes each, which puts the modulus at offset 20.
constexpr size_t kRsaPubKeySize = 12;
constexpr size_t kSessionKeySize = 16;

// The caller must make sure that four bytes exist from at onwards. Each char passes through
// uint8_t first, since a signed byte of 0x80 or more would otherwise spread ones into the higher
// bytes. The bytes 00 A4 00 00 read as 0x0000A400.
uint32_t ReadLe32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void AppendLe32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string BlobHeader(uint8_t type, uint32_t alg) {
  std::string h;
  h.push_back(static_cast<char>(type));
  h.push_back(static_cast<char>(kBlobVersion));
  h.append(2, '\0');
  AppendLe32(&h, alg);
  return h;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// The RSA public key of a PUBLICKEYBLOB, or null when the blob is not one.
PkeyPtr ParsePublicKeyBlob(const std::string& blob) {
  // Makes the fixed fields readable; the modulus can be measured only once its bit length is
  // known.
  if (blob.size() < kBlobHeaderSize + kRsaPubKeySize) return nullptr;
  if (static_cast<uint8_t>(blob[0]) != kPublicKeyBlob || ReadLe32(blob, 4) != kCalgRsaKeyx ||
      ReadLe32(blob, 8) != kRsa1Magic)
    return nullptr;
  const uint32_t bits = ReadLe32(blob, 12);
  const uint32_t exponent = ReadLe32(blob, 16);
  const size_t modulusSize = bits / 8;
  // A 1024-bit key has a modulus of 128 bytes, so its blob needs at least 148 bytes.
  if (bits == 0 || bits % 8 != 0 || blob.size() < kBlobHeaderSize + kRsaPubKeySize + modulusSize)
    return nullptr;

  // The blob holds the modulus little-endian.
  std::string modulus = blob.substr(kBlobHeaderSize + kRsaPubKeySize, modulusSize);
  std::reverse(modulus.begin(), modulus.end());
  BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()),
                        static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, exponent);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(TestSupportLibCtx(), "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // When the import does not succeed key stays null, and the caller gets an empty pointer.
  if (ctx != nullptr && params != nullptr && EVP_PKEY_fromdata_init(ctx) > 0)
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  // These free functions accept null, so success and failure share one way out. The numbers are
  // released last because the builder refers to them until the parameters are made.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(e);
  BN_free(n);
  return PkeyPtr(key);
}

// RSA PKCS#1 v1.5 of the session key, as CryptoAPI writes it: little-endian.
bool WrapSessionKey(EVP_PKEY* key, const std::string& sessionKey, std::string* wrapped) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(TestSupportLibCtx(), key, nullptr);
  size_t outLen = 0;
  bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) > 0 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0;
  const auto* in = reinterpret_cast<const unsigned char*>(sessionKey.data());
  // With a null output this call only reports the room needed, which for RSA is the modulus size.
  ok = ok && EVP_PKEY_encrypt(ctx, nullptr, &outLen, in, sessionKey.size()) > 0;
  if (ok) {
    wrapped->assign(outLen, '\0');
    ok = EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(wrapped->data()), &outLen, in,
                          sessionKey.size()) > 0;
    wrapped->resize(outLen);
    std::reverse(wrapped->begin(), wrapped->end());
  }
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned loop variable keeps the shifted value within 0 to 15, a valid index into the
  // digits.
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string* bytes) {
  bytes->clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    // The bytes decoded before a bad pair stay in the output, so it counts only when the result is
    // true.
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

// The cipher is chosen first without a key, because RC4 keys vary in length and the length has to
// be set before the key bytes are loaded. Failure gives an empty string, as does empty data.
std::string Rc4(const std::string& key, const std::string& data) {
  std::string out(data.size(), '\0');
  EVP_CIPHER* rc4 = EVP_CIPHER_fetch(TestSupportLibCtx(), "RC4", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  const bool ok =
      rc4 != nullptr && ctx != nullptr &&
      EVP_CipherInit_ex2(ctx, rc4, nullptr, nullptr, 1, nullptr) > 0 &&
      EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) > 0 &&
      EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         nullptr, 1, nullptr) > 0 &&
      (data.empty() ||
       EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) > 0);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(rc4);
  return ok ? out : std::string();
}

PosCipher::PosCipher(const std::string& publicKey) {
  std::string hex = publicKey;
  if (!hex.empty() && hex.front() == kPosDc1) hex.erase(0, 1);
  if (!hex.empty() && hex.back() == kPosDc2) hex.pop_back();
  std::string blob;
  if (!FromHex(hex, &blob)) return;
  PkeyPtr key = ParsePublicKeyBlob(blob);
  if (!key) return;

  // From here on SessionKey() can be filled even though ok() is false, so callers need to look at
  // ok() first.
  sessionKey_.assign(kSessionKeySize, '\0');
  if (RAND_bytes_ex(TestSupportLibCtx(), reinterpret_cast<unsigned char*>(sessionKey_.data()),
                    sessionKey_.size(), 0) <= 0)
    return;
  std::string wrapped;
  if (!WrapSessionKey(key.get(), sessionKey_, &wrapped)) return;

  // SIMPLEBLOB: header for the RC4 key, the ALG_ID of the wrapping key, the wrapped key.
  keyBlob_ = BlobHeader(kSimpleBlob, kCalgRc4);
  // Twelve bytes now stand before the wrapped key: 01 02 00 00, 01 68 00 00 and 00 A4 00 00.
  AppendLe32(&keyBlob_, kCalgRsaKeyx);
  keyBlob_ += wrapped;
  ok_ = true;
}

}  // namespace testsupport
