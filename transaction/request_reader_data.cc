// The reader-data step: an encrypting card reader's block replaces the card items of a request
// by the track 2 data it holds.
#include "foundation/crypto_service.h"
#include "foundation/vocabulary.h"
#include "transaction/request_items.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

bool CTransaction::DecryptReaderBlock(TextMap& items) {
  const std::string& format = items[TAG_ENCRYPTED_FORMAT];
  if (format != ENCFORMAT_UNIMAG_II && format != ENCFORMAT_UNIMAG_SECUREMAG &&
      format != ENCFORMAT_INFINITE)
    return Refuse(ResultCode, kFieldEncryptedFormat);
  if (!HasItem(items, TAG_ENCRYPTED_BLOCK)) return Refuse(ResultCode, kFieldEncryptedBlock);
  if (!HasItem(items, TAG_ENCRYPTED_KEY)) return Refuse(ResultCode, kFieldEncryptedKey);

  // Card data comes from the reader only.
  items.erase(TAG_ACCT_NO);
  items.erase(TAG_EXP_DATE);
  items.erase(TAG_TRACK2);

  std::string clear;
  int code = 0;
  if (!g_CryptoService.DecryptReaderData(format, items[TAG_ENCRYPTED_BLOCK], items[TAG_ENCRYPTED_KEY],
                                         clear, code))
    return Refuse(ResultCode, code);

  // Track 2 stands between its start sentinel ";" and end sentinel "?".
  const std::size_t start = clear.find(';');
  if (start == std::string::npos) return true;
  const std::size_t end = clear.find('?', start);
  if (end == std::string::npos) return true;
  std::string track = clear.substr(start + 1, end - start - 1);
  std::erase_if(track, [](char c) { return c == ';' || c == '?'; });
  items[TAG_TRACK2] = track;
  return true;
}
