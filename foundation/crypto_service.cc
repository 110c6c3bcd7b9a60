/*
 * Holds a key container, its exchange key pair and three derived session keys, and encrypts or
 * decrypts with those or with keys that clients supply. StartCrypto must succeed first: it opens
 * the container, gets the key pair, exports the public half as framed hex text and derives the
 * session keys, and StopCrypto releases the handles. Client keys arrive as blobs, are imported for
 * one call, and leave a copy behind for the next call with the same blob. Locks are taken in the
 * order startLock_, lock_, recentLock_, which new code has to keep.
 */
#include "foundation/crypto_service.h"

#include <algorithm>
#include <vector>

#include "foundation/control_chars.h"
#include "foundation/hex_codec.h"
#include "foundation/key_material.h"
#include "foundation/log_writer.h"
#include "platform/system_error.h"

CCryptoService g_CryptoService;

namespace {

const char kContainerName[] = "BvgbitdRefzmxdDO_Onep{341XY293-85J0-94Z4-J596-8474D8219Z12}";
const char kProviderName[] = "Microsoft Enhanced Cryptographic Provider v1.0";
// CryptDeriveKey takes the key length in bits from the upper 16 bits of its flags: 0x0080 is 128.
constexpr uint32_t kRc4Key128Bits = 0x00800000;

bool Acquire(HCRYPTPROV& prov, uint32_t flags) {
  return CryptAcquireContext(&prov, kContainerName, kProviderName, PROV_RSA_FULL, flags);
}

template <typename Handle>
void Release(Handle& handle, bool (*destroy)(Handle)) {
  // Skipping null and clearing the handle afterwards lets StopCrypto release hashes that
  // StartCrypto has already released, and lets it run twice.
  if (handle) destroy(handle);
  handle = nullptr;
}

// An imported client key, destroyed when the call ends.
class ImportedKey {
 public:
  explicit ImportedKey(HCRYPTKEY key) : key_(key) {}
  ~ImportedKey() { Release(key_, CryptDestroyKey); }
  ImportedKey(const ImportedKey&) = delete;
  ImportedKey& operator=(const ImportedKey&) = delete;
  HCRYPTKEY get() const { return key_; }

 private:
  HCRYPTKEY key_ = nullptr;
};

}  // namespace

CCryptoService::~CCryptoService() { StopCrypto(); }

void CCryptoService::KeepStartFault() {
  // Only the first fault of a start is kept, since later failures tend to follow from it. It also
  // stays after a recovery: when step A fails and B succeeds, StartFault still tells of A, so a
  // text there does not mean that the start failed.
  if (startFault_.empty()) startFault_ = GetLastCryptFault();
}

void CCryptoService::LogStepFailure(const char* step) {
  KeepStartFault();
  const uint32_t code = GetLastCryptError();
  WriteLog(GetLogger(), "Failed ('%s') with [0x%x] %s", step, code, GetSystemErrorText(code).c_str());
}

void CCryptoService::LogStartFailure(const char* suffix) {
  KeepStartFault();
  const uint32_t code = GetLastCryptError();
  WriteLog(GetLogger(), "Error %x  %s Attempting to Start 128 bit Crypto%s", code, GetSystemErrorText(code).c_str(),
           suffix);
}

bool CCryptoService::StartCrypto() {
  // Held exclusively, while ImportClientKey holds it shared, so no client key is imported while
  // the provider handle is being set up.
  const std::unique_lock started(startLock_);
  ScopedLock lock(lock_);
  startFault_.clear();
  if (!AcquireContainer() || !GetOrCreateExchangeKey() || !ExportPublicKey()) return false;

  if (!DeriveSessionKey(SessionKeyId::Login1, loginHash1_, loginKey1_) ||
      !DeriveSessionKey(SessionKeyId::Mgmt, mgmtHash_, mgmtKey_)) {
    return false;
  }
  // A derived key no longer needs its hash. When a derivation fails, the hashes stay in their
  // members until StopCrypto releases them.
  Release(loginHash1_, CryptDestroyHash);
  Release(mgmtHash_, CryptDestroyHash);

  return DeriveSecondLoginKey();
}

// Steps A to D: open the container, create it when missing or unreadable, and as a last resort
// delete it and create it afresh. False only when C or D fail; a failure of A that is not handled
// goes on without a context, so the later steps fail.
bool CCryptoService::AcquireContainer() {
  WriteLog(GetLogger(), "Trying ::CtAcCt('A')");
  if (Acquire(prov_, 0)) {
    WriteLog(GetLogger(), "Success on Trying ::CtAcCt('A')");
    return true;
  }
  LogStepFailure("A");
  const uint32_t code = GetLastCryptError();
  if (code != NTE_BAD_KEYSET && code != NTE_BAD_KEY_STATE) {
    WriteLog(GetLogger(), "Not Handled When Failure is not NTE_BAD_KEYSET and is not NTE_BAD_KEY_STATE");
    return true;
  }
  WriteLog(GetLogger(), "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler");

  WriteLog(GetLogger(), "Trying ::CryptAcquireContext('B')");
  if (Acquire(prov_, CRYPT_NEWKEYSET)) {
    WriteLog(GetLogger(), "Success on Trying ::CryptAcquireContext('B')");
    return true;
  }
  LogStepFailure("B");

  WriteLog(GetLogger(), "Trying ::CryptAcquireContext('C')");
  // A deleting call gives back no usable context, so its handle goes into a local variable and
  // prov_ is left for step D.
  HCRYPTPROV deleted = nullptr;
  if (!Acquire(deleted, CRYPT_DELETEKEYSET)) {
    LogStepFailure("C");
    LogStartFailure("");
    WriteLog(GetLogger(), "Unable to Delete Keyset...");
    return false;
  }
  WriteLog(GetLogger(), "Success on Trying ::CryptAcquireContext('C')");
  WriteLog(GetLogger(), "Deleted Keyset ...");

  WriteLog(GetLogger(), "Trying ::CryptAcquireContext('D')");
  if (!Acquire(prov_, CRYPT_NEWKEYSET)) {
    LogStepFailure("D");
    LogStartFailure("2");
    return false;
  }
  WriteLog(GetLogger(), "Success on Trying ::CryptAcquireContext('D')");
  return true;
}

// Steps GA and GB. False only when generating the pair fails; another failure to get the key
// goes on, so the export fails.
bool CCryptoService::GetOrCreateExchangeKey() {
  WriteLog(GetLogger(), "Trying ::CtGtUKy('GA')");
  if (CryptGetUserKey(prov_, AT_KEYEXCHANGE, &exchangeKey_)) {
    WriteLog(GetLogger(), "Success on Trying CtGtUKy('GA')");
    return true;
  }
  LogStepFailure("GA");
  if (GetLastCryptError() != NTE_NO_KEY) {
    WriteLog(GetLogger(), "Not Handled When Failure is not NTE_NO_KEY");
    return true;
  }
  WriteLog(GetLogger(), "Failure is NTE_NO_KEY");
  WriteLog(GetLogger(), "Trying ::CryptGenKey('GB')");
  if (!CryptGenKey(prov_, AT_KEYEXCHANGE, 0, &exchangeKey_)) {
    LogStepFailure("GB");
    LogStartFailure("");
    return false;
  }
  WriteLog(GetLogger(), "Success on Trying CryptGenKey('GB')");
  return true;
}

bool CCryptoService::ExportPublicKey() {
  uint32_t length = 0;
  // The first call, without a buffer, only asks for the size; the second fills the blob and sets
  // the length that is then turned into hex.
  if (!CryptExportKey(exchangeKey_, nullptr, PUBLICKEYBLOB, 0, nullptr, &length)) {
    LogStartFailure("");
    return false;
  }
  std::vector<uint8_t> blob(length);
  if (!CryptExportKey(exchangeKey_, nullptr, PUBLICKEYBLOB, 0, blob.data(), &length)) {
    LogStartFailure("");
    return false;
  }
  publicKeyText_ = kDc1 + CHexCodec::BytesToHex(length, blob.data()) + kDc2;
  return true;
}

bool CCryptoService::DeriveSessionKey(SessionKeyId id, HCRYPTHASH& hash, HCRYPTKEY& key) {
  std::string password = SessionKeyPassword(id);
  // Hashes the password with MD5 and derives a 128-bit RC4 key from the hash; the chain stops at
  // the first call that fails. The password is wiped on either outcome, and the caller is left to
  // release the hash.
  const bool derived =
      CryptCreateHash(prov_, CALG_MD5, nullptr, 0, &hash) &&
      CryptHashData(hash, reinterpret_cast<const uint8_t*>(password.data()), static_cast<uint32_t>(password.size()),
                    0) &&
      CryptDeriveKey(prov_, CALG_RC4, hash, kRc4Key128Bits, &key);
  WipeText(password);
  if (!derived) LogStartFailure("");
  return derived;
}

bool CCryptoService::DeriveSecondLoginKey() {
  if (!DeriveSessionKey(SessionKeyId::Login2, loginHash2_, loginKey2_)) return false;
  Release(loginHash2_, CryptDestroyHash);
  return true;
}

bool CCryptoService::StopCrypto() {
  const std::unique_lock started(startLock_);
  ScopedLock lock(lock_);
  DropRecentImports();
  Release(loginKey1_, CryptDestroyKey);
  Release(mgmtKey_, CryptDestroyKey);
  Release(loginKey2_, CryptDestroyKey);
  Release(loginHash1_, CryptDestroyHash);
  Release(mgmtHash_, CryptDestroyHash);
  Release(loginHash2_, CryptDestroyHash);
  Release(exchangeKey_, CryptDestroyKey);
  // The context goes last, because the keys and hashes released above belong to it.
  if (prov_) CryptReleaseContext(prov_, 0);
  prov_ = nullptr;
  return true;
}

std::string CCryptoService::GetPublicKeyHex() const { return publicKeyText_; }

std::string CCryptoService::StartFault() const {
  ScopedLock lock(lock_);
  return startFault_;
}

bool CCryptoService::GenRandom(uint32_t length, uint8_t* buffer) {
  ScopedLock lock(lock_);
  return CryptGenRandom(prov_, length, buffer);
}

bool CCryptoService::EncryptWithSessionKey(HCRYPTKEY key, uint8_t* data, uint32_t& dataLength, uint32_t bufferLength) {
  // The buffer is encrypted in place and dataLength is updated. The true marks the data as final,
  // so each call is a complete message. Callers hold lock_, which this method does not take
  // itself.
  return CryptEncrypt(key, nullptr, true, 0, data, &dataLength, bufferLength);
}

bool CCryptoService::EncryptWithLoginKey1(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength) {
  ScopedLock lock(lock_);
  return EncryptWithSessionKey(loginKey1_, data, dataLength, bufferLength);
}

bool CCryptoService::EncryptWithLoginKey2(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength) {
  ScopedLock lock(lock_);
  return EncryptWithSessionKey(loginKey2_, data, dataLength, bufferLength);
}

bool CCryptoService::EncryptWithMgmtKey(uint8_t* data, uint32_t& dataLength, uint32_t bufferLength) {
  ScopedLock lock(lock_);
  return EncryptWithSessionKey(mgmtKey_, data, dataLength, bufferLength);
}

HCRYPTKEY CCryptoService::ImportClientKey(const uint8_t* keyBlob, uint32_t keyBlobLength) {
  std::string blob(reinterpret_cast<const char*>(keyBlob), keyBlobLength);
  // A kept copy is handed over, not shared, so two calls never use one handle. For three calls in
  // a row with the same blob, the first imports and keeps a copy, the second takes that copy, and
  // the third imports again.
  if (HCRYPTKEY reused = TakeRecentImport(blob)) return reused;
  // Held over the keeping too, so that no copy outlives a StopCrypto.
  const std::shared_lock started(startLock_);
  HCRYPTKEY key = nullptr;
  if (!CryptImportKey(prov_, keyBlob, keyBlobLength, nullptr, 0, &key)) return nullptr;
  HCRYPTKEY copy = nullptr;
  // The copy is made before the key is used, so it carries no cipher state from this call. If
  // duplicating fails, the next call simply imports again.
  if (CryptDuplicateKey(key, nullptr, 0, &copy)) KeepRecentImport(std::move(blob), copy);
  return key;
}

HCRYPTKEY CCryptoService::TakeRecentImport(const std::string& blob) {
  const std::lock_guard lock(recentLock_);
  const auto found = std::find_if(recentImports_.begin(), recentImports_.end(),
                                  [&](const auto& entry) { return entry.first == blob; });
  if (found == recentImports_.end()) return nullptr;
  HCRYPTKEY key = found->second;
  // Removing the entry without destroying its key passes ownership to the caller.
  recentImports_.erase(found);
  return key;
}

void CCryptoService::KeepRecentImport(std::string blob, HCRYPTKEY key) {
  const std::lock_guard lock(recentLock_);
  recentImports_.emplace_back(std::move(blob), key);
  if (recentImports_.size() <= kRecentImports) return;
  // New entries join at the back, so the front is the oldest. Its key must be destroyed here, as
  // the list holds bare handles.
  CryptDestroyKey(recentImports_.front().second);
  recentImports_.pop_front();
}

void CCryptoService::DropRecentImports() {
  const std::lock_guard lock(recentLock_);
  for (auto& entry : recentImports_) CryptDestroyKey(entry.second);
  recentImports_.clear();
}

bool CCryptoService::DecryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, const std::string& hexText,
                                            std::string& result) {
  const ImportedKey key(ImportClientKey(keyBlob, keyBlobLength));
  // Hex needs two digits a byte, so an odd length is refused. The key has been imported by now, so
  // even a refused text can use up a kept copy.
  if (!key.get() || hexText.empty() || hexText.size() % 2 != 0) return false;

  std::vector<uint8_t> buffer(hexText.size() / 2 + 5);
  uint32_t length = 0;
  HexToBytes(length, buffer.data(), hexText);
  if (!CryptDecrypt(key.get(), nullptr, true, 0, buffer.data(), &length)) {
    WriteLog(GetLogger(), "Error %x during CryptDecrypt!", GetLastCryptError());
    return false;
  }
  std::string plain(reinterpret_cast<const char*>(buffer.data()), length);
  // Keeps the text before the first zero byte: "abc", zero, "xy" gives "abc". Without a zero byte
  // the whole text stays. On failure result is left unchanged.
  result = plain.substr(0, plain.find('\0'));
  WipeText(plain);
  return true;
}

bool CCryptoService::EncryptWithImportedKey(const uint8_t* keyBlob, uint32_t keyBlobLength, std::string& resultHex,
                                            const std::string& text) {
  const ImportedKey key(ImportClientKey(keyBlob, keyBlobLength));
  if (!key.get()) return false;

  std::vector<uint8_t> buffer(text.begin(), text.end());
  uint32_t length = static_cast<uint32_t>(buffer.size());
  // The buffer is exactly as long as the text, which suits a stream cipher such as RC4. A key
  // whose cipher pads its output would need more room, and the call would fail.
  if (!CryptEncrypt(key.get(), nullptr, true, 0, buffer.data(), &length, static_cast<uint32_t>(buffer.size()))) {
    WriteLog(GetLogger(), "Error %x during CryptEncrypt!", GetLastCryptError());
    return false;
  }
  resultHex = CHexCodec::BytesToHex(length, buffer.data());
  return true;
}
