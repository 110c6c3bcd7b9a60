// Entry point of a client request: the frame is taken apart, refused modes get their code, and
// an enciphered payload is deciphered with the key blob that came with it.
#include <vector>

#include "foundation/control_chars.h"
#include "foundation/crypto_service.h"
#include "foundation/hex_codec.h"
#include "foundation/text_helpers.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

void CTransaction::ReceiveRequest(const std::string& text) {
  RequestText = text;
  UnframeRequest();
  ParseRequest();
}

void CTransaction::UnframeRequest() {
  ResultCode = kResultUnrecognizedFormat;
  const std::size_t fs = RequestText.find(kFs);
  if (fs == std::string::npos) {
    UserTraceData = RequestText;
    return;
  }
  UserTraceData = RequestText.substr(0, fs);
  const std::size_t stx = RequestText.find(kStx);
  if (stx == std::string::npos) {
    UserTraceData = RequestText;
    return;
  }
  // FS, the mode letter and at least one more character.
  if (RequestText.size() - fs < 3) return;

  const char mode = RequestText[fs + 1];
  if (mode == 'A') {
    IntakeStatus = IntakeStatus::kAbort;  // ResultCode stays; it is not used
    return;
  }
  if (mode != '2' && mode != 'M') {
    IntakeStatus = IntakeStatus::kRefused;
    if (mode == '0') ResultCode = kResultClearText;
    if (mode == '1') ResultCode = kResultOldClient;
    if (mode == 'E') ResultCode = kResultWeakEncryption;
    return;
  }
  IntakeStatus = IntakeStatus::kAccepted;
  std::string clearText;
  if (!TakeKeyBlob(RequestText) || !DecryptRequest(MidFrom(RequestText, stx + 1), clearText)) {
    IntakeStatus = IntakeStatus::kRefused;
    ResultCode = kResultDecryptFailed;
    return;
  }
  RequestText = clearText;
}

bool CTransaction::TakeKeyBlob(std::string& text) {
  KeyBlob.clear();
  const std::size_t dc1 = text.find(kDc1);
  if (dc1 == std::string::npos) return false;
  const std::size_t dc2 = text.find(kDc2, dc1);
  if (dc2 == std::string::npos) return false;
  KeyBlob = text.substr(dc1 + 1, dc2 - dc1 - 1);
  text.erase(dc1, dc2 - dc1 + 1);
  return true;
}

bool CTransaction::DecryptRequest(const std::string& payload, std::string& clearText) {
  if (KeyBlob.empty() || KeyBlob.size() % 2 != 0) return false;
  std::vector<uint8_t> blob(KeyBlob.size() / 2);
  uint32_t count = 0;
  HexToBytes(count, blob.data(), KeyBlob);
  return g_CryptoService.DecryptWithImportedKey(blob.data(), count, payload, clearText);
}
