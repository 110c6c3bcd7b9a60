// MD5 hashing, RC4 key derivation and the session ciphers of the crypto provider.
#include <openssl/crypto.h>

#include "platform/linux/crypto_provider_internal.h"

namespace {

constexpr uint32_t kDesBlock = 8;
constexpr uint32_t kDerivedKeyBits = 128;

// Gives null when the library context offers no such algorithm.
const EVP_CIPHER* Fetch(const char* name) { return EVP_CIPHER_fetch(CryptoLibContext(), name, nullptr); }

// Fetched once; kept for the life of the process.
const EVP_CIPHER* CipherFor(ALG_ID algid) {
  // The four statics are set on the first call, and a failed fetch is kept as null as well;
  // RunCipher then reports NTE_PROVIDER_DLL_FAIL.
  static const EVP_CIPHER* const rc4 = Fetch("RC4");
  static const EVP_CIPHER* const des = Fetch("DES-CBC");
  static const EVP_CIPHER* const tdes112 = Fetch("DES-EDE-CBC");
  static const EVP_CIPHER* const tdes = Fetch("DES-EDE3-CBC");
  switch (algid) {
    case CALG_RC4:
      return rc4;
    case CALG_DES:
      return des;
    case CALG_3DES_112:
      return tdes112;
    case CALG_3DES:
      return tdes;
    default:
      return nullptr;
  }
}

bool IsBlockCipher(ALG_ID algid) { return algid == CALG_DES || algid == CALG_3DES_112 || algid == CALG_3DES; }

// Runs the key's cipher over the bytes in place, continuing the stream of earlier non-final
// calls; a final call leaves the key ready to start afresh (RC4 from the start of its stream,
// CBC from the zero IV).
bool RunCipher(HCRYPTKEY key, bool encrypt, bool final, uint8_t* data, uint32_t length) {
  // A stream runs in one direction, so changing between encrypting and decrypting starts again
  // from the key.
  if (key->stream && key->streamEncrypts != encrypt) key->stream.reset();
  if (!key->stream) {
    const EVP_CIPHER* cipher = CipherFor(key->algid);
    if (!cipher) return CryptFail(NTE_PROVIDER_DLL_FAIL);
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    const uint8_t zeroIv[kDesBlock] = {};
    // The cipher is set first without a key, because the key length has to be known before the key
    // is loaded: RC4 takes 5 to 16 bytes here. Padding is off since CryptEncrypt and CryptDecrypt
    // add and strip it themselves.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key->secret.size())) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherInit_ex2(ctx.get(), nullptr, key->secret.data(), zeroIv, encrypt ? 1 : 0, nullptr) != 1) {
      return CryptFail(NTE_FAIL);
    }
    key->stream = std::move(ctx);
    key->streamEncrypts = encrypt;
  }
  int produced = 0;
  // The callers pass whole blocks to block ciphers, so with padding off the update gives back
  // every byte and no finishing call is needed. An empty input succeeds without touching the
  // cipher.
  const bool ok = length == 0 || EVP_CipherUpdate(key->stream.get(), data, &produced, data, static_cast<int>(length)) == 1;
  // After an error the position in the stream is unknown, so the next call starts afresh.
  if (final || !ok) key->stream.reset();
  return ok ? true : CryptFail(NTE_FAIL);
}

// Argument checks shared by encryption and decryption. RSA keys are refused, and a null data
// pointer passes only with a length of zero.
bool CheckCipherCall(HCRYPTKEY key, HCRYPTHASH hash, uint32_t flags, const uint8_t* data, const uint32_t* dataLength) {
  if (!key || key->rsa) return CryptFail(NTE_BAD_KEY);
  if (hash) return CryptFail(NTE_BAD_HASH);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  if (!dataLength || (!data && *dataLength != 0)) return CryptFail(NTE_BAD_DATA);
  return true;
}

}  // namespace

bool CryptCreateHash(HCRYPTPROV prov, ALG_ID algid, HCRYPTKEY key, uint32_t flags, HCRYPTHASH* hash) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (!hash) return CryptFail(NTE_BAD_HASH);
  *hash = nullptr;
  if (algid != CALG_MD5) return CryptFail(NTE_BAD_ALGID);
  if (key) return CryptFail(NTE_BAD_KEY);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  EVP_MD* md5 = EVP_MD_fetch(CryptoLibContext(), "MD5", nullptr);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool ok = md5 && ctx && EVP_DigestInit_ex2(ctx.get(), md5, nullptr) == 1;
  // The context keeps its own reference to the digest, so this one can go whether or not the setup
  // worked.
  EVP_MD_free(md5);
  if (!ok) return CryptFail(NTE_FAIL);
  *hash = new CryptHashObject{std::move(ctx)};
  return true;
}

bool CryptHashData(HCRYPTHASH hash, const uint8_t* data, uint32_t dataLength, uint32_t flags) {
  if (!hash) return CryptFail(NTE_BAD_HASH);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  if (!data && dataLength != 0) return CryptFail(NTE_BAD_DATA);
  if (EVP_DigestUpdate(hash->md.get(), data, dataLength) != 1) return CryptFail(NTE_FAIL);
  return true;
}

bool CryptDestroyHash(HCRYPTHASH hash) {
  if (!hash) return CryptFail(NTE_BAD_HASH);
  delete hash;
  return true;
}

bool CryptDeriveKey(HCRYPTPROV prov, ALG_ID algid, HCRYPTHASH baseData, uint32_t flags, HCRYPTKEY* key) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (!baseData) return CryptFail(NTE_BAD_HASH);
  if (!key) return CryptFail(NTE_BAD_KEY);
  *key = nullptr;
  if (algid != CALG_RC4) return CryptFail(NTE_BAD_ALGID);
  // Only the full 128-bit key: it is the digest itself, with no salt rules to follow.
  const uint32_t bits = flags >> 16;
  // The high half of flags is the key length in bits: 0x00800000 asks for 128, and 0 takes the
  // default, which is the same. Any bit in the low half is refused.
  if ((flags & 0xFFFF) != 0 || (bits != 0 && bits != kDerivedKeyBits)) return CryptFail(NTE_BAD_FLAGS);

  // Finishing a digest ends its context, so a copy is finished and the caller's hash can still
  // take more data.
  MdCtxPtr copy(EVP_MD_CTX_new());
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), baseData->md.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &length) != 1 || length != kDerivedKeyBits / 8) {
    return CryptFail(NTE_FAIL);
  }
  auto object = std::make_unique<CryptKeyObject>();
  object->algid = CALG_RC4;
  object->secret.assign(digest, digest + length);
  // The key object has its own copy by now, so the one on the stack is wiped.
  OPENSSL_cleanse(digest, sizeof digest);
  *key = object.release();
  return true;
}

bool CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* dataLength,
                  uint32_t bufferLength) {
  if (!CheckCipherCall(key, hash, flags, data, dataLength)) return false;
  const uint32_t length = *dataLength;
  uint32_t total = length;
  // RC4 output is as long as its input, so it needs no padding and no room beyond the data.
  if (IsBlockCipher(key->algid)) {
    if (!final && length % kDesBlock != 0) return CryptFail(NTE_BAD_DATA);
    // Five bytes grow to 8 with three bytes of value 3; eight bytes grow to 16 with eight bytes of
    // value 8.
    if (final) total = (length / kDesBlock + 1) * kDesBlock;  // PKCS#5: always at least one byte
    // Checked before the data or the stream is touched, so the call can be repeated with a larger
    // buffer.
    if (total > bufferLength) {
      *dataLength = total;
      return CryptFail(ERROR_MORE_DATA);
    }
    // Does nothing for a non-final call, where total equals length.
    for (uint32_t i = length; i < total; ++i) data[i] = static_cast<uint8_t>(total - length);
  }
  if (!RunCipher(key, true, final, data, total)) return false;
  *dataLength = total;
  return true;
}

bool CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* dataLength) {
  if (!CheckCipherCall(key, hash, flags, data, dataLength)) return false;
  const uint32_t length = *dataLength;
  const bool block = IsBlockCipher(key->algid);
  // A final call needs at least one block, since the padding length is read from its last byte.
  if (block && (length % kDesBlock != 0 || (final && length == 0))) return CryptFail(NTE_BAD_DATA);
  if (!RunCipher(key, false, final, data, length)) return false;
  if (block && final) {
    const uint8_t pad = data[length - 1];
    bool padOk = pad >= 1 && pad <= kDesBlock;
    // Each of the last pad bytes must hold the value pad: a block ending in 3, 3, 3 leaves 5 bytes
    // of data.
    for (uint32_t i = 0; padOk && i < pad; ++i) padOk = data[length - 1 - i] == pad;
    // By now the buffer holds decrypted bytes while dataLength is unchanged, and the final call
    // has already reset the stream.
    if (!padOk) return CryptFail(NTE_BAD_DATA);
    *dataLength = length - pad;
  }
  return true;
}
