// Shared by the Linux crypto provider's sources only.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto_provider.h"

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

PkeyPtr SharePkey(EVP_PKEY* key);

struct CryptContext {
  std::string containerPath;
  PkeyPtr exchangeKey;  // null while the container holds no exchange key
};

struct CryptKeyObject {
  ALG_ID algid = 0;
  PkeyPtr rsa;                  // CALG_RSA_KEYX
  std::vector<uint8_t> secret;  // session keys
  CipherCtxPtr stream;          // the running cipher between non-final calls
  bool streamEncrypts = false;
};

struct CryptHashObject {
  MdCtxPtr md;
};

// The layer's own library context, with the default and legacy providers loaded (RC4 and
// single DES live in the legacy one); null when either failed to load.
OSSL_LIB_CTX* CryptoLibContext();

// Sets the calling thread's last crypto error and its fault text, and returns false.
bool CryptFail(uint32_t code, const std::string& fault = {});

// A key store answer: a crypto error code (0 on success) and, when the system failed it, the
// file or folder and the system's reason.
struct StoreStatus {
  uint32_t code = 0;
  std::string fault;
};

// Key store. The path check answers a crypto error code, 0 on success.
uint32_t KeyStorePathFor(const char* container, std::string& path);
StoreStatus KeyStoreOpen(const std::string& path, PkeyPtr& exchangeKey);
StoreStatus KeyStoreCreate(const std::string& path);
StoreStatus KeyStoreDelete(const std::string& path);
StoreStatus KeyStoreSaveKey(const std::string& path, EVP_PKEY* exchangeKey);
