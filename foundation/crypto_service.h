// The server's one cryptography service: key container and exchange key pair, the framed public
// key for the login greeting, the login and management session ciphers, random bytes, ciphering
// with a client's key blob and reader-data decryption.
//
// Safe to call from any thread. Every operation but GetPublicKeyHex holds lock_ for its whole run
// (and may log while holding it; the log's lock is innermost). The public-key text is written once
// by StartCrypto, before any client connects, and only read afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/key_material.h"
#include "platform/crypto_provider.h"
#include "platform/sync.h"

// Result codes of DecryptReaderData (texts in the program-wide result table).
constexpr int kReaderDataRefused = 100254;
constexpr int kReaderKsnRefused = 100255;

class CCryptoService {
 public:
  CCryptoService() = default;
  CCryptoService(const CCryptoService&) = delete;
  CCryptoService& operator=(const CCryptoService&) = delete;
  virtual ~CCryptoService();

  // Container, exchange key, public-key text and the three session keys; false (logged) otherwise.
  // Whatever was acquired before a failure stays until StopCrypto.
  bool StartCrypto();
  // Releases the handles that are set; the public-key text keeps its value. Always true.
  bool StopCrypto();

  // DC1 + hex of the exchange key's PUBLICKEYBLOB + DC2. Takes no lock.
  std::string GetPublicKeyHex() const;

  bool GenRandom(uint32_t length, uint8_t* buffer);

  // RC4 in place, each call from the start of the key stream; dataLength stays the same.
  bool EncryptWithLoginKey1(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  bool EncryptWithLoginKey2(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  bool EncryptWithMgmtKey(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);

  // Deciphers the hex text with the session key of the blob (imported afresh, unwrapped with the
  // exchange key); the result is the plaintext up to its first zero byte.
  bool DecryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, const std::string& hexText,
                              std::string& result);
  // Enciphers the text with the session key of the blob; the result is the ciphertext's hex.
  // Fails for a cipher that would lengthen the text (a block cipher pads).
  bool EncryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, std::string& resultHex,
                              const std::string& text);

  // DUKPT (triple-DES) decryption of an encrypting reader's block. True when result was set;
  // false with resultCode kReaderDataRefused or kReaderKsnRefused.
  bool DecryptReaderData(const std::string& readerKind, const std::string& readerDataHex,
                         const std::string& ksnHex, std::string& result, int& resultCode);

 private:
  // The helpers run under lock_, held by the operation that calls them.
  bool AcquireContainer();
  bool GetOrCreateExchangeKey();
  bool ExportPublicKey();
  // Hashes the key's built password (wiped afterwards) and derives the RC4 key from it.
  bool DeriveSessionKey(SessionKeyId id, HCRYPTHASH& hash, HCRYPTKEY& key);
  bool DeriveSecondLoginKey();
  bool EncryptWithSessionKey(HCRYPTKEY key, uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  void LogStartFailure(const char* suffix);

  mutable CriticalSection lock_;
  // All guarded by lock_.
  HCRYPTPROV prov_ = nullptr;
  HCRYPTKEY exchangeKey_ = nullptr;
  HCRYPTKEY mgmtKey_ = nullptr;
  HCRYPTKEY loginKey1_ = nullptr;
  HCRYPTKEY loginKey2_ = nullptr;
  HCRYPTHASH mgmtHash_ = nullptr;
  HCRYPTHASH loginHash1_ = nullptr;
  HCRYPTHASH loginHash2_ = nullptr;
  // Written by StartCrypto only.
  std::string publicKeyText_;
};

extern CCryptoService g_CryptoService;
