// Contexts, the exchange key pair and the last-error code of the crypto provider.
#include <openssl/provider.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "platform/linux/crypto_provider_internal.h"

namespace {

// One pair per thread, so a failure elsewhere cannot replace the code before the caller reads it.
// Success does not reset it: it has a meaning only after a call that returned false.
thread_local uint32_t t_lastCryptError = 0;
thread_local std::string t_lastCryptFault;

OSSL_LIB_CTX* LoadLibContext() {
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (!ctx) return nullptr;
  // Never unloaded: handles may outlive any owner until the process ends.
  if (!OSSL_PROVIDER_load(ctx, "default") || !OSSL_PROVIDER_load(ctx, "legacy")) {
    OSSL_LIB_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

bool IsExchangeAlg(ALG_ID algid) { return algid == AT_KEYEXCHANGE || algid == CALG_RSA_KEYX; }

}  // namespace

OSSL_LIB_CTX* CryptoLibContext() {
  // Built once, on first use; the language makes other threads wait for it. A failed load is kept
  // as well, so later calls return null without trying again.
  static OSSL_LIB_CTX* const ctx = LoadLibContext();
  return ctx;
}

// Code and fault are replaced together: a failure without a fault text clears the older one, which
// would otherwise be read as the reason for the new code.
bool CryptFail(uint32_t code, const std::string& fault) {
  t_lastCryptError = code;
  t_lastCryptFault = fault;
  return false;
}

uint32_t GetLastCryptError() { return t_lastCryptError; }

std::string GetLastCryptFault() { return t_lastCryptFault; }

// Adds a reference instead of copying the key. The result drops just that reference, so the
// caller's own pointer stays valid.
PkeyPtr SharePkey(EVP_PKEY* key) {
  EVP_PKEY_up_ref(key);
  return PkeyPtr(key);
}

bool CryptAcquireContext(HCRYPTPROV* prov, const char* container, const char* /*providerName*/, uint32_t provType,
                         uint32_t flags) {
  if (!prov) return CryptFail(NTE_BAD_KEYSET_PARAM);
  *prov = nullptr;
  if (provType != PROV_RSA_FULL) return CryptFail(NTE_PROV_TYPE_NOT_DEF);
  if (flags != 0 && flags != CRYPT_NEWKEYSET && flags != CRYPT_DELETEKEYSET) return CryptFail(NTE_BAD_FLAGS);
  if (!CryptoLibContext()) return CryptFail(NTE_PROVIDER_DLL_FAIL);

  std::string path;
  if (const uint32_t code = KeyStorePathFor(container, path)) return CryptFail(code);
  // Deleting yields no context: the call returns true and *prov stays null, so there is nothing to
  // release.
  if (flags == CRYPT_DELETEKEYSET) {
    const StoreStatus deleted = KeyStoreDelete(path);
    return deleted.code ? CryptFail(deleted.code, deleted.fault) : true;
  }

  auto context = std::make_unique<CryptContext>();
  context->containerPath = path;
  // A new container starts without a key pair, as does an opened one that holds only its header;
  // CryptGetUserKey then fails with NTE_NO_KEY until CryptGenKey has run.
  const StoreStatus status =
      flags == CRYPT_NEWKEYSET ? KeyStoreCreate(path) : KeyStoreOpen(path, context->exchangeKey);
  if (status.code) return CryptFail(status.code, status.fault);
  *prov = context.release();
  return true;
}

// Key handles from CryptGetUserKey hold their own reference to the pair, so they outlive the
// context and still need CryptDestroyKey.
bool CryptReleaseContext(HCRYPTPROV prov, uint32_t flags) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);
  delete prov;
  return true;
}

bool CryptGetUserKey(HCRYPTPROV prov, uint32_t keySpec, HCRYPTKEY* key) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (!key) return CryptFail(NTE_BAD_KEY);
  *key = nullptr;
  if (keySpec != AT_KEYEXCHANGE || !prov->exchangeKey) return CryptFail(NTE_NO_KEY);
  auto object = std::make_unique<CryptKeyObject>();
  object->algid = CALG_RSA_KEYX;
  object->rsa = SharePkey(prov->exchangeKey.get());
  *key = object.release();
  return true;
}

bool CryptGenKey(HCRYPTPROV prov, ALG_ID algid, uint32_t flags, HCRYPTKEY* key) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  if (!key) return CryptFail(NTE_BAD_KEY);
  *key = nullptr;
  if (!IsExchangeAlg(algid)) return CryptFail(NTE_BAD_ALGID);
  if (flags != 0) return CryptFail(NTE_BAD_FLAGS);

  EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_from_name(CryptoLibContext(), "RSA", nullptr);
  EVP_PKEY* pair = nullptr;
  const bool made = gen && EVP_PKEY_keygen_init(gen) == 1 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(gen, static_cast<int>(kExchangeKeyBits)) == 1 &&
                    EVP_PKEY_generate(gen, &pair) == 1;
  EVP_PKEY_CTX_free(gen);
  if (!made) return CryptFail(NTE_FAIL);
  PkeyPtr owned(pair);
  // Saved before the context takes it: when the write fails, the context keeps its earlier pair
  // and the new one is freed by its owner.
  if (const StoreStatus saved = KeyStoreSaveKey(prov->containerPath, pair); saved.code) {
    return CryptFail(saved.code, saved.fault);
  }

  prov->exchangeKey = std::move(owned);
  return CryptGetUserKey(prov, AT_KEYEXCHANGE, key);
}

bool CryptDestroyKey(HCRYPTKEY key) {
  if (!key) return CryptFail(NTE_BAD_KEY);
  // The bytes must be wiped before the delete, since freeing a vector leaves its old content in
  // memory.
  OPENSSL_cleanse(key->secret.data(), key->secret.size());
  delete key;
  return true;
}

// The RSA pair is shared by reference and the secret bytes are copied, so either handle can be
// destroyed first. A running cipher stays with the original handle.
bool CryptDuplicateKey(HCRYPTKEY key, uint32_t* reserved, uint32_t flags, HCRYPTKEY* newKey) {
  if (!key || !newKey) return CryptFail(NTE_BAD_KEY);
  *newKey = nullptr;
  if (reserved || flags != 0) return CryptFail(NTE_BAD_FLAGS);
  auto object = std::make_unique<CryptKeyObject>();
  object->algid = key->algid;
  if (key->rsa) object->rsa = SharePkey(key->rsa.get());
  object->secret = key->secret;
  *newKey = object.release();
  return true;
}

bool CryptGenRandom(HCRYPTPROV prov, uint32_t length, uint8_t* buffer) {
  if (!prov) return CryptFail(NTE_BAD_UID);
  // Tested before the buffer, so a null buffer is accepted when nothing is asked for.
  if (length == 0) return true;
  if (!buffer) return CryptFail(NTE_BAD_DATA);
  return RandomBytes(buffer, length) || CryptFail(NTE_FAIL);
}

bool RandomBytes(uint8_t* buffer, uint32_t length) {
  return length == 0 || RAND_bytes_ex(CryptoLibContext(), buffer, length, 0) == 1;
}
