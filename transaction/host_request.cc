// BuildHostRequest: the next STAN, the reference, and the message of the record's family;
// and the reversal rewrite of an already sent message.
#include <filesystem>

#include "foundation/control_chars.h"
#include "foundation/log_writer.h"
#include "foundation/operator_alerts.h"
#include "foundation/text_helpers.h"
#include "transaction/host_message_fields.h"
#include "transaction/result_codes.h"
#include "transaction/stan_file.h"
#include "transaction/transaction.h"

namespace {

constexpr int kMaximumStan = 999999;
constexpr char kStanAlertKey[] = "stan";
// A sent message of at least this length is rewritten in place; a shorter one is replaced.
constexpr size_t kShortestReversible = 43;
// Where the transaction code stands when the merchant and terminal ids are nine characters.
constexpr size_t kUsualCodePosition = 34;
// "ATL105", type, version, length, "0", ids: the code opens the seventh field.
constexpr int kFieldsBeforeCode = 6;

// Kinds that refer to an earlier transaction carry the client's RefNo instead of the STAN.
bool RefersToEarlierTransaction(int kind) {
  switch (kind) {
    case TranKind::kVoidSale:
    case TranKind::kVoidReturn:
    case TranKind::kPreAuthCapture:
    case TranKind::kVoidSaleByRecordNo:
    case TranKind::kVoidReturnByRecordNo:
    case TranKind::kReverseFsaSale:
    case TranKind::kReverseFsaSaleByRecordNo:
    case TranKind::kECheckVoidSale:
      return true;
    default:
      return false;
  }
}

// First character of the transaction-code field, wherever the ids put it.
size_t TransactionCodePosition(const std::string& message) {
  size_t at = 0;
  for (int field = 0; field < kFieldsBeforeCode; ++field) {
    at = message.find(kFs, at);
    if (at == std::string::npos) return kUsualCodePosition;
    ++at;
  }
  return at < message.size() ? at : kUsualCodePosition;
}

// The track keeps "=" and the four characters after it; nothing else of it goes out again.
void CutTrackDiscretionaryData(std::string& message) {
  const size_t equals = message.find('=');
  if (equals == std::string::npos) return;
  const size_t fieldEnd = message.find(kFs, equals);
  if (fieldEnd == std::string::npos || fieldEnd - equals - 1 <= 4) return;
  message.erase(equals + 5, fieldEnd - (equals + 5));
}

// What failed and where, for the log and the traffic list.
std::string StanRefusedText(const std::string& reason) {
  std::error_code ignored;
  return "Host requests refused (Database Error.): no trace number (STAN) can be kept in " +
         std::filesystem::absolute(kStanFileName, ignored).string() + ": " + reason;
}

}  // namespace

bool CTransaction::BuildHostRequest() {
  std::string errorText;
  const int stan = g_StanFile.NextStan(errorText, kMaximumStan);
  if (stan != 0) {
    if (!errorText.empty()) WriteLog(GetLogger(), "%s", errorText.c_str());  // a recovery
    ClearOperatorAlert(kStanAlertKey);
    Stan = stan;
  } else {
    TellOperatorOnce(kStanAlertKey, StanRefusedText(errorText));
    // A reversal goes out with the number of the message it reverses; nothing else goes out.
    if (TranKind != TranKind::kReversal) {
      ResultCode = kResultDatabaseError;
      return false;
    }
  }

  // The builders send StanText as the reference; a reversal keeps that of the reversed message.
  if (TranKind != TranKind::kReversal) {
    StanText = RefersToEarlierTransaction(TranKind) ? RefNo : ZeroPad(Stan, 6);
  }

  if (TranKind >= TranKind::kDebitSale && TranKind <= TranKind::kDebitReturn) {
    return BuildDebitRequest();
  }
  if (TranKind >= TranKind::kEbtFoodSale && TranKind <= TranKind::kEbtBalance) {
    return BuildEbtRequest();
  }
  if (TranKind >= TranKind::kCheckAuthSale && TranKind <= TranKind::kECheckVoidSale) {
    return BuildCheckRequest();
  }
  if (TranKind >= TranKind::kBatchSummary && TranKind <= TranKind::kBatchClose) {
    return BuildBatchRequest();
  }
  if (TranKind == TranKind::kReversal) return BuildReversalRequest();
  return BuildCreditRequest();
}

// Rewrites the message sent for the reversed transaction; its length field keeps its value.
bool CTransaction::BuildReversalRequest() {
  if (HostRequest.size() >= kShortestReversible) {
    char& code = HostRequest[TransactionCodePosition(HostRequest)];
    code = code == '3' ? 'S' : 'Z';  // a reversed authorisation goes out as "S"
    CutTrackDiscretionaryData(HostRequest);
  } else {
    HostRequest = std::string(33, 'Z');
  }
  PaymentKind = PaymentKind::kReversal;
  return true;
}
