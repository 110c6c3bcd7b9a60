// RStream replies of processed requests, their encipherment and the duplicate reply.
#include <algorithm>
#include <vector>

#include "foundation/crypto_service.h"
#include "foundation/hex_codec.h"
#include "foundation/log_writer.h"
#include "foundation/vocabulary.h"
#include "transaction/amount_text.h"
#include "transaction/cmd_response.h"
#include "transaction/log_mask.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

// An empty text counts as blank too.
bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// An empty value leaves out the whole element instead of writing an empty one.
void AddLine(std::string& doc, int tabs, const char* tag, const std::string& value, bool condition = true) {
  if (condition && !value.empty()) doc += ElementLine(tabs, tag, value);
}

// An amount the client did not give still has its line: POS programs read 0.00 there.
void AddAmountLine(std::string& doc, const char* tag, const std::string& cents, bool condition = true) {
  // CentsToAmount turns an empty text into "0.00", so the line appears whenever the condition
  // holds.
  if (condition) doc += ElementLine(3, tag, CentsToAmount(cents));
}

// The reply as the log may show it. A token carries the card's expiry date: only its separators
// show. The trace is the client's own text and may hold card items.
std::string MaskReplyForLog(const std::string& document) {
  std::string doc = MaskTraceForLog(document);
  static const std::string open = "<RecordNo>", close = "</RecordNo>";
  for (size_t start = doc.find(open); start != std::string::npos; start = doc.find(open, start)) {
    // Moves past the tag, so that the next search goes on from here. Each replacement keeps the
    // length, so positions stay valid: "ab|12" becomes "XX|XX".
    start += open.size();
    size_t end = doc.find(close, start);
    if (end == std::string::npos) break;
    std::replace_if(doc.begin() + start, doc.begin() + end, [](char c) { return c != '|'; }, 'X');
  }
  return doc;
}

// Enciphers the document with the request's key blob into FramedReply; a reply that cannot be
// enciphered becomes the clear 4020 error, and IntakeStatus records that the client got it.
void EncipherAndFrame(CTransaction& record, const std::string& document) {
  std::string cipherHex;
  if (record.EncryptResponse(cipherHex, document)) {
    record.FramedReply = BuildReplyFrame(cipherHex, true);
    return;
  }
  // From now on BuildDuplicateResponse returns false for this record, and BuildResponse would
  // frame the text it is given instead of building a document.
  record.IntakeStatus = IntakeStatus::kRefused;
  CCmdResponse response;
  record.FramedReply = BuildReplyFrame(
      response.Build(kResultEncryptFailed, "E", ResultCodeText(kResultEncryptFailed), record.UserTraceData), false);
}

}  // namespace

// A refused request gets the caller's text in a clear frame. An accepted one ignores that text:
// its document is built from the record, logged in masked form and enciphered. With any other
// status the FramedReply already held is returned unchanged.
std::string CTransaction::BuildResponse(const std::string& text) {
  if (IntakeStatus == IntakeStatus::kRefused) {
    FramedReply = BuildReplyFrame(text, false);
  } else if (IntakeStatus == IntakeStatus::kAccepted) {
    std::string document = BuildRStream();
    WriteLog(GetLogger(), "Response Built [%s] for %s", MaskReplyForLog(document).c_str(), ClientAddress.c_str());
    EncipherAndFrame(*this, document);
  }
  return FramedReply;
}

bool CTransaction::EncryptResponse(std::string& cipherText, const std::string& plainText) {
  // KeyBlob is hex, two digits a byte, so an empty or odd length is refused before converting; 32
  // digits make 16 bytes. The cipher is given the count from HexToBytes, not the buffer size.
  if (KeyBlob.empty() || KeyBlob.size() % 2 != 0) return false;
  std::vector<uint8_t> bytes(KeyBlob.size() / 2);
  uint32_t count = 0;
  HexToBytes(count, bytes.data(), KeyBlob);
  return g_CryptoService.EncryptWithImportedKey(bytes.data(), count, cipherText, plainText);
}

// Rebuilds the reply from the record's fields, for requests both approved and accepted; on false
// FramedReply is untouched. True means that a frame was set, which is the clear error if
// enciphering failed.
bool CTransaction::BuildDuplicateResponse() {
  if (!Approved || IntakeStatus != IntakeStatus::kAccepted) return false;
  std::string document = BuildRStream();
  WriteLog(GetLogger(), "Duplicate Response Built [%s] for %s", MaskReplyForLog(document).c_str(),
           ClientAddress.c_str());
  EncipherAndFrame(*this, document);
  return true;
}

std::string CTransaction::BuildRStream() {
  CCmdResponse response;
  response.ResponseOrigin = "Processor";
  std::string document = kRStreamHead;
  if (TStream == TSTREAM_ADMIN) {
    // Admin requests report S or E, others A or D. The result code is kResultProcessed either way,
    // so a decline shows in the letter, not in the code.
    document += response.BuildFragment(kResultProcessed, AdminSuccess ? "S" : "E", AdminText, UserTraceData);
    document += BuildAdminResponse();
  } else {
    document += response.BuildFragment(kResultProcessed, Approved ? "A" : "D", TextResponse, UserTraceData);
    document += BuildTranResponse();
  }
  return document + kRStreamEnd;
}

std::string CTransaction::BuildTranResponse() {
  // Kinds whose host reply may lack the codes the client already holds.
  if (TranKind == TranKind::kReturn || TranKind == TranKind::kVoidSale || TranKind == TranKind::kVoiceAuth ||
      TranKind == TranKind::kPreAuthCapture || TranKind == TranKind::kReverseFsaSale) {
    // Writes to the record itself, not just to the reply; a later rebuild finds the field filled
    // and gives the same value.
    if (IsBlank(ReplyAuthCode)) ReplyAuthCode = AuthCode;
  }
  if (TranKind == TranKind::kReverseFsaSale && IsBlank(ReplyRefNo)) ReplyRefNo = RefNo;

  const bool voucher = TranKind == TranKind::kEbtVoucher || TranKind == TranKind::kEbtVoucherReturn;
  const bool authOnlyKind = TranKind == TranKind::kPreAuth || TranKind == TranKind::kAuthOnly ||
                            TranKind == TranKind::kZeroAuth || TranKind == TranKind::kBalance;
  const bool debitOrEbt = PaymentKind == PaymentKind::kDebit || PaymentKind == PaymentKind::kEbt;
  const bool hostBalance = TranKind == TranKind::kFsaSale || TranKind == TranKind::kBalance || PartialAuthAllowed;

  std::string doc = "\t<TranResponse>\r\n";
  AddLine(doc, 2, "MerchantID", MerchantID);
  AddLine(doc, 2, "TerminalID", TerminalID);
  AddLine(doc, 2, "AcctNo", MaskAccount(AcctNo));
  AddLine(doc, 2, "ExpDate", MaskExpDate(ExpDate));
  AddLine(doc, 2, "CardType", CardType);
  AddLine(doc, 2, "TranCode", TranCodeName);
  AddLine(doc, 2, "AuthCode", ReplyAuthCode);
  AddLine(doc, 2, "VoucherNo", VoucherNo, voucher);
  // No line for a declined request, nor for the kinds in authOnlyKind.
  AddLine(doc, 2, "CaptureStatus", Captured ? "Captured" : "NotCaptured", Approved && !authOnlyKind);
  AddLine(doc, 2, "RefNo", ReplyRefNo);
  AddLine(doc, 2, "InvoiceNo", InvoiceNo);
  AddLine(doc, 2, "AVSResult", AVSResult);
  AddLine(doc, 2, "CVVResult", CVVResult);
  AddLine(doc, 2, "OperatorID", OperatorID);
  AddLine(doc, 2, "Memo", Memo);
  doc += "\t\t<Amount>\r\n";
  AddAmountLine(doc, "Purchase", Purchase);
  // Gratuity is shown for credit and CashBack for debit and EBT, as 0.00 if not given; for other
  // payment kinds the line is missing altogether.
  AddAmountLine(doc, "Gratuity", Gratuity, PaymentKind == PaymentKind::kCredit);
  AddAmountLine(doc, "Authorize", Authorize);
  AddAmountLine(doc, "CashBack", CashBack, debitOrEbt);
  AddLine(doc, 3, "Balance", EbtBalance, debitOrEbt);
  AddLine(doc, 3, "Balance", HostBalance, hostBalance);
  AddLine(doc, 3, "FoodBalance", FoodBalance);
  AddLine(doc, 3, "CashBalance", CashBalance);
  doc += "\t\t</Amount>\r\n";
  AddLine(doc, 2, "AcqRefData", ReplyAcqRefData);
  AddLine(doc, 2, "ECheckInfo", ECheckInfo);
  // The two conditions exclude each other, so at most one RecordNo line appears. A ReplyRecordNo
  // without TokenRequested gives none: the first condition fails, and the second wants
  // ReplyRecordNo empty.
  AddLine(doc, 2, "RecordNo", ReplyRecordNo, TokenRequested);
  AddLine(doc, 2, "RecordNo", RecordNo, ReplyRecordNo.empty());
  return doc + "\t</TranResponse>\r\n";
}

std::string CTransaction::BuildAdminResponse() {
  // Kinds other than these two get null: the ID lines then stand without an enclosing element, and
  // the batch lines are left out.
  const char* element = TranKind == TranKind::kBatchSummary ? "BatchSummary"
                        : TranKind == TranKind::kBatchClose ? "BatchClose"
                                                            : nullptr;
  std::string doc;
  if (element) doc += std::string("\t<") + element + ">\r\n";
  AddLine(doc, 2, "MerchantID", MerchantID);
  AddLine(doc, 2, "TerminalID", TerminalID);
  AddLine(doc, 2, "OperatorID", OperatorID);
  if (element) {
    AddLine(doc, 2, "BatchNo", ReplyBatchNo);
    AddLine(doc, 2, "BatchItemCount", ReplyBatchItemCount);
    AddLine(doc, 2, "NetBatchTotal", NetBatchTotal);
    doc += std::string("\t</") + element + ">\r\n";
  }
  return doc;
}

std::string CTransaction::MaskAccount(const std::string& acctNo) {
  // Keeps size() - 4 below from wrapping. A 16-digit number shows 12 X and its last four digits.
  if (acctNo.size() <= 4) return acctNo;
  return std::string(acctNo.size() - 4, 'X') + acctNo.substr(acctNo.size() - 4);
}

// Keeps only the length: four digits become XXXX.
std::string CTransaction::MaskExpDate(const std::string& expDate) { return std::string(expDate.size(), 'X'); }
