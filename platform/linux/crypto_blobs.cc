// PUBLICKEYBLOB export and SIMPLEBLOB import, laid out as a CryptoAPI peer writes them: all
// numbers little-endian, the RSA modulus and the wrapped key's ciphertext in reversed byte order.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "platform/linux/crypto_provider_internal.h"

namespace {

constexpr uint32_t kBlobHeaderSize = 8;   // bType, bVersion, reserved (2), aiKeyAlg (4)
constexpr uint32_t kRsaPubKeySize = 12;   // magic, bitlen, pubexp
constexpr uint32_t kSimpleBlobPrefix = kBlobHeaderSize + 4;  // + ALG_ID of the unwrapping key
constexpr uint8_t PRIVATEKEYBLOB = 0x7;

// Shifts instead of copying memory, so the result doesn't depend on the host's byte order: 0x400
// is written as 00 04 00 00.
void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

void PutBlobHeader(uint8_t* out, uint8_t type, ALG_ID algid) {
  out[0] = type;
  out[1] = CUR_BLOB_VERSION;
  out[2] = out[3] = 0;
  PutLe32(out + 4, algid);
}

// Whether the provider takes a key of this many bytes for the session algorithm.
bool SessionKeyLengthOk(ALG_ID algid, size_t length) {
  switch (algid) {
    case CALG_RC4:
      return length >= 5 && length <= 16;  // 40 to 128 bits
    case CALG_DES:
      return length == 8;
    case CALG_3DES_112:
      return length == 16;
    case CALG_3DES:
      return length == 24;
    default:
      return false;
  }
}

bool IsSessionAlg(ALG_ID algid) {
  return algid == CALG_RC4 || algid == CALG_DES || algid == CALG_3DES_112 || algid == CALG_3DES;
}

// Answers a size query when data is null, and otherwise fills the buffer. A buffer that is too
// small gets ERROR_MORE_DATA with the needed size in dataLength and nothing written, so the caller
// can try again. A 2048-bit key needs 8 + 12 + 256 = 276 bytes.
bool ExportPublicKeyBlob(EVP_PKEY* rsa, uint8_t* data, uint32_t* dataLength) {
  const int bits = EVP_PKEY_get_bits(rsa);
  if (bits <= 0) return CryptFail(NTE_BAD_KEY);
  // Rounds up, so a bit length that is no multiple of 8 still gets its last byte.
  const uint32_t modulusBytes = static_cast<uint32_t>(bits + 7) / 8;
  const uint32_t needed = kBlobHeaderSize + kRsaPubKeySize + modulusBytes;
  if (!data) {
    *dataLength = needed;
    return true;
  }
  if (*dataLength < needed) {
    *dataLength = needed;
    return CryptFail(ERROR_MORE_DATA);
  }

  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  // The blob has four bytes for the public exponent, so a longer one is refused rather than cut.
  bool ok = EVP_PKEY_get_bn_param(rsa, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
            EVP_PKEY_get_bn_param(rsa, OSSL_PKEY_PARAM_RSA_E, &e) == 1 && BN_num_bits(e) <= 32;
  if (ok) {
    PutBlobHeader(data, PUBLICKEYBLOB, CALG_RSA_KEYX);
    PutLe32(data + kBlobHeaderSize, kRsaPub1Magic);
    PutLe32(data + kBlobHeaderSize + 4, static_cast<uint32_t>(bits));
    PutLe32(data + kBlobHeaderSize + 8, static_cast<uint32_t>(BN_get_word(e)));
    // Writes the lowest byte first and fills the high end with zeros up to the full width, so the
    // blob length matches the size announced above.
    ok = BN_bn2lebinpad(n, data + kBlobHeaderSize + kRsaPubKeySize, static_cast<int>(modulusBytes)) ==
         static_cast<int>(modulusBytes);
  }
  // Reached on success and failure alike; BN_free accepts the null left by a read that failed.
  BN_free(n);
  BN_free(e);
  if (!ok) return CryptFail(NTE_BAD_KEY);
  *dataLength = needed;
  return true;
}

// PKCS#1 v1.5 unwrap of a session key under the exchange key.
bool UnwrapSessionKey(EVP_PKEY* exchangeKey, const uint8_t* reversed, uint32_t length, std::vector<uint8_t>& key) {
  // An RSA ciphertext is exactly as long as the modulus, 256 bytes for 2048 bits; this also turns
  // away a blob that ends right after its prefix.
  if (static_cast<int>(length) != EVP_PKEY_get_size(exchangeKey)) return CryptFail(NTE_BAD_DATA);
  std::vector<uint8_t> cipher(reversed, reversed + length);
  // OpenSSL expects the highest byte first.
  std::reverse(cipher.begin(), cipher.end());

  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(CryptoLibContext(), exchangeKey, nullptr);
  std::vector<uint8_t> plain(length);
  // Goes in as the room in the buffer and comes back as the length of the unwrapped key, which the
  // caller checks against the algorithm.
  size_t plainLength = plain.size();
  const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, plain.data(), &plainLength, cipher.data(), cipher.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (ok) key.assign(plain.begin(), plain.begin() + static_cast<long>(plainLength));
  // The buffer may hold the session key in clear, so it is wiped whatever the outcome; the
  // caller's vector has its own copy.
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok ? true : CryptFail(NTE_BAD_DATA);
}

}  // namespace

bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY expKey, uint32_t blobType, uint32_t flags, uint8_t* data,
                    uint32_t* dataLength) {
  if (!key || !dataLength) return CryptFail(NTE_BAD_KEY);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  if (expKey) return CryptFail(NTE_BAD_PUBLIC_KEY);
  // The private half never leaves the container.
  if (blobType == PRIVATEKEYBLOB) return CryptFail(NTE_BAD_KEY_STATE);
  if (blobType != PUBLICKEYBLOB) return CryptFail(NTE_BAD_TYPE);
  // Session keys have no RSA part and so can't be exported, not even wrapped.
  if (!key->rsa) return CryptFail(NTE_BAD_KEY);
  return ExportPublicKeyBlob(key->rsa.get(), data, dataLength);
}

// Takes a session key that a peer wrapped for this container's exchange key. The header is checked
// field by field before any RSA work, and *key stays null unless every step succeeds.
bool CryptImportKey(HCRYPTPROV prov, const uint8_t* data, uint32_t dataLength, HCRYPTKEY pubKey, uint32_t flags,
                    HCRYPTKEY* key) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (!key) return CryptFail(NTE_BAD_KEY);
  *key = nullptr;
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  if (pubKey) return CryptFail(NTE_BAD_PUBLIC_KEY);
  // Must come before the reads below, which reach up to byte 11; the ciphertext starts at byte 12.
  if (!data || dataLength < kSimpleBlobPrefix) return CryptFail(NTE_BAD_DATA);
  if (data[0] != SIMPLEBLOB) return CryptFail(NTE_BAD_TYPE);
  if (data[1] != CUR_BLOB_VERSION) return CryptFail(NTE_BAD_VER);
  const ALG_ID algid = GetLe32(data + 4);
  // Two algorithms are named: the one the session key is for, and the one it was wrapped with.
  if (!IsSessionAlg(algid) || GetLe32(data + kBlobHeaderSize) != CALG_RSA_KEYX) return CryptFail(NTE_BAD_ALGID);
  if (!prov->exchangeKey) return CryptFail(NTE_NO_KEY);

  auto object = std::make_unique<CryptKeyObject>();
  object->algid = algid;
  if (!UnwrapSessionKey(prov->exchangeKey.get(), data + kSimpleBlobPrefix, dataLength - kSimpleBlobPrefix,
                        object->secret)) {
    // The secret is filled only by a successful unwrap, so here the object is still empty and can
    // simply be dropped.
    return false;
  }
  // The key length comes from the decrypted data, so it is known only now; a DES key of 16 bytes,
  // for example, is refused.
  if (!SessionKeyLengthOk(algid, object->secret.size())) {
    CryptDestroyKey(object.release());
    return CryptFail(NTE_BAD_DATA);
  }
  *key = object.release();
  return true;
}
