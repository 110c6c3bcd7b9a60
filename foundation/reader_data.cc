// Deciphering an encrypting card reader's block: DUKPT transaction key, data variant, triple-DES
// CBC with a zero IV.
#include <vector>

#include "foundation/crypto_service.h"
#include "foundation/dukpt.h"
#include "foundation/hex_codec.h"
#include "foundation/key_material.h"

namespace {

// Two hex digits for each KSN byte.
constexpr size_t kKsnHexLength = 2 * kKsnSize;
// 200 hex characters make at most 100 bytes of reader data.
constexpr size_t kMaxReaderDataHex = 200;

// The volatile pointer keeps the compiler from dropping these writes to keys that are about to go
// out of scope.
void Wipe(DoubleKey& key) {
  volatile uint8_t* bytes = key.data();
  for (size_t i = 0; i < key.size(); ++i) bytes[i] = 0;
}

}  // namespace

// Sets result only on success and resultCode only on refusal. The checks run in a fixed order: KSN
// length, data length and evenness, then the KSN's counter.
bool CCryptoService::DecryptReaderData(const std::string& readerKind, const std::string& readerDataHex,
                                       const std::string& ksnHex, std::string& result, int& resultCode) {
  ScopedLock lock(lock_);
  if (ksnHex.size() != kKsnHexLength) {
    resultCode = kReaderKsnRefused;
    return false;
  }
  Ksn ksn;
  uint32_t ksnLength = 0;
  HexToBytes(ksnLength, ksn.data(), ksnHex);

  if (readerDataHex.size() > kMaxReaderDataHex || readerDataHex.size() % 2 != 0) {
    resultCode = kReaderDataRefused;
    return false;
  }
  std::vector<uint8_t> data(readerDataHex.size() / 2);
  uint32_t length = 0;
  HexToBytes(length, data.data(), readerDataHex);

  DoubleKey baseKey = ReaderBaseDerivationKey(readerKind);
  // DUKPT counts transactions from 1, so a zero counter has no transaction key. The base key is
  // already loaded here and must be wiped on this way out too.
  if (KsnCounter(ksn) == 0) {
    Wipe(baseKey);
    resultCode = kReaderKsnRefused;
    return false;
  }
  DoubleKey initialKey = DukptInitialKey(baseKey, ksn);
  DoubleKey transactionKey = DukptTransactionKey(initialKey, ksn);
  DoubleKey dataKey = DukptDataKey(transactionKey);
  // Deciphers in place. Bytes after the last whole 8-byte block stay as they came: of 18 bytes, 16
  // are deciphered and 2 pass through.
  TdesCbcDecrypt(dataKey, DesBlock{}, data.data(), data.size());
  for (DoubleKey* key : {&baseKey, &initialKey, &transactionKey, &dataKey}) Wipe(*key);

  result.assign(data.begin(), data.end());
  return true;
}
