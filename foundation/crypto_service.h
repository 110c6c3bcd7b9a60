// The server's one cryptography service: key container and exchange key pair, the framed public
// key for the login greeting, the login and management session ciphers, random bytes, ciphering
// with a client's key blob and reader-data decryption.
//
// Safe to call from any thread. StartCrypto and StopCrypto hold startLock_ exclusively and lock_;
// the session-key operations and GenRandom hold lock_ for their whole run (and may log while
// holding it; the log's lock is innermost). The two client-blob operations hold startLock_ shared
// only while unwrapping the blob, so their RSA private operations run side by side (the exchange
// key is read-only once started). The public-key text is written once by StartCrypto, before any
// client connects, and only read afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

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
  // Where and why the system failed the last StartCrypto (the key store's file or folder and the
  // system's reason, from the first step it failed); empty when it did not.
  std::string StartFault() const;

  // DC1 + hex of the exchange key's PUBLICKEYBLOB + DC2. Takes no lock.
  std::string GetPublicKeyHex() const;

  bool GenRandom(uint32_t length, uint8_t* buffer);

  // RC4 in place, each call from the start of the key stream; dataLength stays the same.
  bool EncryptWithLoginKey1(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  bool EncryptWithLoginKey2(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  bool EncryptWithMgmtKey(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);

  // Deciphers the hex text with the session key of the blob (unwrapped with the exchange key);
  // the result is the plaintext up to its first zero byte.
  bool DecryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, const std::string& hexText,
                              std::string& result);
  // Enciphers the text with the session key of the blob; the result is the ciphertext's hex.
  // Fails for a cipher that would lengthen the text (a block cipher pads).
  //
  // A request's blob comes back for its reply: the first import of a blob keeps a copy of the
  // unwrapped key, which the next import of the same bytes takes instead of a second RSA
  // operation. At most kRecentImports copies are kept (the oldest go first); StopCrypto drops them.
  bool EncryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, std::string& resultHex,
                              const std::string& text);

  // DUKPT (triple-DES) decryption of an encrypting reader's block. True when result was set;
  // false with resultCode kReaderDataRefused or kReaderKsnRefused.
  bool DecryptReaderData(const std::string& readerKind, const std::string& readerDataHex,
                         const std::string& ksnHex, std::string& result, int& resultCode);

 private:
  static constexpr std::size_t kRecentImports = 512;

  // The client blob's session key (caller destroys it), or null with the crypto error set.
  HCRYPTKEY ImportClientKey(const uint8_t* keyBlob, uint32_t keyBlobLength);
  HCRYPTKEY TakeRecentImport(const std::string& blob);
  void KeepRecentImport(std::string blob, HCRYPTKEY key);
  void DropRecentImports();

  // The helpers run under lock_, held by the operation that calls them.
  bool AcquireContainer();
  bool GetOrCreateExchangeKey();
  bool ExportPublicKey();
  // Hashes the key's built password (wiped afterwards) and derives the RC4 key from it.
  bool DeriveSessionKey(SessionKeyId id, HCRYPTHASH& hash, HCRYPTKEY& key);
  bool DeriveSecondLoginKey();
  bool EncryptWithSessionKey(HCRYPTKEY key, uint8_t* data, uint32_t& dataLength, uint32_t bufferLength);
  void LogStepFailure(const char* step);
  void LogStartFailure(const char* suffix);
  void KeepStartFault();

  // Taken before lock_ by StartCrypto and StopCrypto.
  std::shared_mutex startLock_;
  mutable CriticalSection lock_;
  // Written under startLock_ (exclusive) and lock_; read under either.
  HCRYPTPROV prov_ = nullptr;
  // All below guarded by lock_.
  HCRYPTKEY exchangeKey_ = nullptr;
  HCRYPTKEY mgmtKey_ = nullptr;
  HCRYPTKEY loginKey1_ = nullptr;
  HCRYPTKEY loginKey2_ = nullptr;
  HCRYPTHASH mgmtHash_ = nullptr;
  HCRYPTHASH loginHash1_ = nullptr;
  HCRYPTHASH loginHash2_ = nullptr;
  // Written by StartCrypto only.
  std::string publicKeyText_;
  std::string startFault_;
  // Innermost; nothing logs while holding it.
  std::mutex recentLock_;
  // Guarded by recentLock_: blob bytes and the copy of their key, oldest first.
  std::deque<std::pair<std::string, HCRYPTKEY>> recentImports_;
};

extern CCryptoService g_CryptoService;
