/*
 * Resets a transaction record for another attempt at the host and sorts transaction kinds into
 * those that move money and those that do not.
 */
#include "transaction/transaction.h"

CTransaction::CTransaction() = default;

CTransaction::~CTransaction() = default;

void CTransaction::ClearHostReplyGroup() {
  Approved = false;
  Captured = false;
  AdminSuccess = false;
  HostErrorNumber = 0;
  // Pointers let one loop clear the members themselves. A text field added to the host reply group
  // must join this list, or its value from the earlier attempt shows up in the next reply.
  for (std::string* text : {&HostReply, &ReplyAuthCode, &ReplyRefNo, &ErrorText, &TextResponse, &CVVResult,
                            &AVSResult, &EbtBalance, &HostBalance, &ReplyAcqRefData, &ECheckInfo, &ReplyRecordNo,
                            &FoodBalance, &CashBalance, &AdminText, &ReplyBatchNo, &ReplyBatchItemCount,
                            &NetBatchTotal}) {
    text->clear();
  }
}

bool IsFinancialKind(int tranKind) {
  switch (tranKind) {
    case TranKind::kSale:
    case TranKind::kReturn:
    case TranKind::kVoiceAuth:
    case TranKind::kPreAuth:
    case TranKind::kAuthOnly:
    case TranKind::kPreAuthCapture:
    case TranKind::kFsaSale:
    case TranKind::kSaleByRecordNo:
    case TranKind::kReturnByRecordNo:
    case TranKind::kPreAuthByRecordNo:
    case TranKind::kAuthOnlyByRecordNo:
    case TranKind::kPreAuthCaptureByRecordNo:
    case TranKind::kFsaSaleByRecordNo:
    case TranKind::kDebitSale:
    case TranKind::kDebitReturn:
    case TranKind::kEbtFoodSale:
    case TranKind::kEbtCashSale:
    case TranKind::kEbtVoucher:
    case TranKind::kEbtVoucherReturn:
      return true;
    // An unlisted kind, such as kVoidSale (3) or kBalance (10), is not financial.
    default:
      return false;
  }
}
