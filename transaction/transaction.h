// The record of one client request, from its arrival to its final reply.
//
// A value type without a lock of its own: the transaction queue holds the one authoritative
// copy of each queued record and every thread works on a copy and writes it back whole by
// QueueId. Fields are public, named as designed; amounts are cents texts (amount_text.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// TextMap: the Key=Value items of a request, and the tag map of a host reply segment.
#include "foundation/text_helpers.h"

namespace IntakeStatus {
inline constexpr int kAccepted = 0;  // deciphered and parsed into a kind
inline constexpr int kAbort = 1;     // abort request (frame mode 'A')
inline constexpr int kRefused = 2;   // ResultCode says why
}  // namespace IntakeStatus

// Chooses the host message family and the reply parse.
namespace PaymentKind {
inline constexpr int kCredit = 0;
inline constexpr int kDebit = 1;
inline constexpr int kEbt = 2;
inline constexpr int kCheckAuth = 3;
inline constexpr int kECheck = 4;
inline constexpr int kBatch = 5;
inline constexpr int kReversal = 6;
}  // namespace PaymentKind

namespace TranKind {
inline constexpr int kNone = 0;
// Credit family
inline constexpr int kSale = 1;
inline constexpr int kReturn = 2;
inline constexpr int kVoidSale = 3;
inline constexpr int kVoidReturn = 4;
inline constexpr int kVoiceAuth = 5;
inline constexpr int kPreAuth = 6;
inline constexpr int kAuthOnly = 7;
inline constexpr int kPreAuthCapture = 8;
inline constexpr int kZeroAuth = 9;
inline constexpr int kBalance = 10;
inline constexpr int kFsaSale = 11;
inline constexpr int kReverseFsaSale = 12;
inline constexpr int kSaleByRecordNo = 13;
inline constexpr int kReturnByRecordNo = 14;
inline constexpr int kVoidSaleByRecordNo = 15;
inline constexpr int kVoidReturnByRecordNo = 16;
// 17: no request yields it
inline constexpr int kPreAuthByRecordNo = 18;
inline constexpr int kAuthOnlyByRecordNo = 19;
inline constexpr int kPreAuthCaptureByRecordNo = 20;
inline constexpr int kZeroAuthByRecordNo = 21;
inline constexpr int kBalanceByRecordNo = 22;
inline constexpr int kFsaSaleByRecordNo = 23;
inline constexpr int kReverseFsaSaleByRecordNo = 24;
// Debit family
inline constexpr int kDebitSale = 25;
inline constexpr int kDebitReturn = 26;
// EBT family
inline constexpr int kEbtFoodSale = 27;
inline constexpr int kEbtFoodReturn = 28;
inline constexpr int kEbtCashSale = 29;
inline constexpr int kEbtCashReturn = 30;
inline constexpr int kEbtVoucher = 31;
inline constexpr int kEbtVoucherReturn = 32;
inline constexpr int kEbtBalance = 33;
// Checks
inline constexpr int kCheckAuthSale = 34;
inline constexpr int kECheckSale = 35;
inline constexpr int kECheckVoidSale = 36;
// Administrative
inline constexpr int kBatchSummary = 37;
inline constexpr int kBatchClose = 38;
inline constexpr int kReversal = 39;       // made by AddReversal
inline constexpr int kServerVersion = 40;  // answered by the session, never sent to the host
}  // namespace TranKind

// The kinds that move money; only these are ever reversed.
bool IsFinancialKind(int tranKind);

namespace QueueState {
inline constexpr int kNew = 0;
inline constexpr int kQueued = 1;
inline constexpr int kAtWorker = 2;
inline constexpr int kCancelled = 3;         // by an abort request
inline constexpr int kFailed = 4;            // ErrorText says why
inline constexpr int kNotDispatched = 5;     // no worker could take it; ResultCode says why
inline constexpr int kFinished = 6;          // to be removed from the queue
inline constexpr int kReplyReady = 7;        // FramedReply holds the reply
inline constexpr int kToDial = 8;            // handed to the dial backup
inline constexpr int kDialDone = 9;          // dial exchange done
inline constexpr int kDialFailedBefore = 10; // dial failed before the exchange
inline constexpr int kDialFailedDuring = 11; // dial exchange failed
}  // namespace QueueState

class CTransaction {
 public:
  CTransaction();
  CTransaction(const CTransaction&) = default;
  CTransaction& operator=(const CTransaction&) = default;
  CTransaction(CTransaction&&) = default;
  CTransaction& operator=(CTransaction&&) = default;
  virtual ~CTransaction();

  // --- transaction.cc: accessors
  std::string GetClientAddress() const { return ClientAddress; }
  std::string GetFramedResponse() const { return FramedReply; }
  std::string GetRequestText() const { return RequestText; }
  int GetStan() const { return Stan; }
  std::string GetKeyBlob() const { return KeyBlob; }
  void SetKeyBlob(const std::string& keyBlob) { KeyBlob = keyBlob; }
  // Forgets everything the host said about an earlier attempt; HostRequest stays, since a
  // repeat or a reversal is built from the message that was sent.
  void ClearHostReplyGroup();

  // --- request_frame.cc: entry point of a client request text (the bytes before its ETX)
  void ReceiveRequest(const std::string& text);
  void UnframeRequest();
  // Moves the DC1...DC2 key block out of the text into KeyBlob; true when both were found.
  bool TakeKeyBlob(std::string& text);
  bool DecryptRequest(const std::string& payload, std::string& clearText);

  // --- request_parser.cc: Key=Value payload to a kind
  void ParseRequest();
  void ParseTStream();
  // Family parsers: map TranCode to a kind, then the family's field checks.
  bool ParseCredit(TextMap& items);
  bool ParseCreditByRecordNo(TextMap& items, int kind);
  bool ParseDebit(TextMap& items);
  bool ParseEbt(TextMap& items);
  bool ParseCheckAuth(TextMap& items);
  bool ParseECheck(TextMap& items);
  bool ParseAdmin(TextMap& items);
  // TranCode name of a kind; "INVALID" for 17, 39 and anything outside 1 to 40.
  static std::string KindName(int kind);

  // --- request_checks.cc: field checks of each family (each ends by setting TranKind,
  // TranCodeName and, but for admin, PaymentKind), card checks, reader-data step
  bool CheckCreditFields(TextMap& items, int kind);
  bool CheckCreditTokenFields(TextMap& items, int kind);
  bool CheckDebitFields(TextMap& items, int kind);
  bool CheckEbtFields(TextMap& items, int kind);
  bool CheckCheckAuthFields(TextMap& items, int kind);
  bool CheckECheckFields(TextMap& items, int kind);
  bool CheckAdminFields(TextMap& items, int kind);
  // How a family check that passed ends: TranKind, TranCodeName and PaymentKind set; true.
  bool AcceptKind(int kind, int paymentKind);
  // Replaces the card items by the track of an encrypted reader block; false ends the parse.
  bool DecryptReaderBlock(TextMap& items);
  // Track2 and the AcctNo/ExpDate it holds; keepWholeTrack: a track without "=" is the AcctNo.
  void SplitTrack2(const std::string& track, bool keepWholeTrack);
  static std::string CardTypeFromPan(const std::string& pan);
  static bool IsLuhnValid(const std::string& pan);
  static bool IsCvvAccepted(const std::string& cardType, const std::string& cvv);

  // --- error_reply.cc: the framed clear error reply for ResultCode
  std::string BuildErrorResponse();

  // --- client_reply.cc: RStream replies
  std::string BuildResponse(const std::string& text);
  bool EncryptResponse(std::string& cipherText, const std::string& plainText);
  bool BuildDuplicateResponse();
  std::string BuildRStream();
  std::string BuildTranResponse();
  std::string BuildAdminResponse();
  static std::string MaskAccount(const std::string& acctNo);
  static std::string MaskExpDate(const std::string& expDate);

  // --- host_request.cc: the processor host message in HostRequest (takes the next STAN). False,
  // with ResultCode "Database Error.", when no STAN can be kept: nothing may go to the host then.
  bool BuildHostRequest();
  bool BuildCreditRequest();
  bool BuildHealthcareRequest();
  bool BuildDebitRequest();
  bool BuildEbtRequest();
  bool BuildCheckRequest();
  bool BuildBatchRequest();
  bool BuildReversalRequest();

  // --- host_reply_parser.cc: HostReply into the host reply group, then the client reply
  void ParseHostResponse();
  void ParseTaggedSegment(int start, TextMap& tags) const;
  void SumBatchTotals(long long& count, long long& amount) const;
  static std::string ParseEbtBalances(const std::string& textLines, char accountType);

  // Identity and status
  std::string KeyBlob;  // hex of the request's session-key blob; also enciphers the reply
  int ResultCode = 1000;
  int PaymentKind = PaymentKind::kCredit;
  int QueueState = QueueState::kNew;
  int IntakeStatus = IntakeStatus::kRefused;
  int TranKind = TranKind::kNone;
  int OriginalKind = TranKind::kNone;  // for a reversal, the reversed transaction's kind
  std::string TStream;
  std::string UserTraceData;  // frame text before its first FS, echoed in every reply
  std::string AuthCode;
  std::string RequestText;  // the raw frame; after intake the deciphered payload
  std::string FramedReply;
  std::string TranCodeName = "INVALID";
  std::string RefNo;
  std::string InvoiceNo;
  std::string VoucherNo;
  std::string ClientAddress;  // names the record in logs; selects what an abort cancels

  // Card, check and account data
  int CheckEntryMode = 0;  // 0 MICR by reader, 1 MICR keyed, 2 driver's licence
  std::string AcctNo;
  std::string ExpDate;  // MMYY
  std::string Track2;
  std::string CardType;
  std::string StateCode;
  std::string DateOfBirth;
  std::string RoutingNo;
  std::string RawTOAD;
  std::string SequenceNo;
  std::string DriversLicense;
  std::string PhoneNo;
  std::string PINBlock;
  std::string DervdKey;
  std::string Address;
  std::string Zip;
  std::string CustomerCode;
  std::string CVVData;

  // Merchant
  std::string MerchantID;
  std::string TerminalID;

  // Amounts (cents texts) and request flags
  std::string Authorize;
  std::string CashBack;
  std::string Gratuity;
  std::string Purchase;
  std::string Tax;
  std::string RecordNo;  // card token given by the client
  char AccountType = 'F';  // debit 'E' savings, 'D' checking, 'F' not stated; EBT 'Y' food, 'Z' cash
  std::string FSAPrescription;
  std::string FSAVision;
  std::string FSADental;
  std::string FSAClinical;
  bool HasTrack2 = false;
  bool HasZip = false;
  bool DuplicateOverride = false;
  bool HasCVV = false;
  bool HasTax = false;
  bool Contactless = false;
  bool PartialAuthAllowed = false;
  bool TokenRequested = false;
  bool TokenGiven = false;

  // Operator
  std::string OperatorID;
  std::string Memo;

  // Host reply group
  bool Approved = false;
  bool Captured = false;
  bool AdminSuccess = false;
  int HostErrorNumber = 0;
  std::string HostRequest;
  std::string HostReply;
  std::string ReplyAuthCode;
  std::string ReplyRefNo;
  std::string ErrorText;  // failure text of the host link (reply code 4003)
  std::string TextResponse;
  std::string CVVResult;
  std::string AVSResult;
  std::string EbtBalance;
  std::string HostBalance;
  std::string ReplyAcqRefData;
  std::string ECheckInfo;
  std::string ReplyRecordNo;
  std::string FoodBalance;
  std::string CashBalance;
  std::string AdminText;
  std::string ReplyBatchNo;
  std::string ReplyBatchItemCount;
  std::string NetBatchTotal;

  // Queue and host-link bookkeeping
  std::time_t DispatchTime = 0;  // when the host link handed the record to a request worker
  int QueueId = 0;
  int ReversalAttempt = 0;
  int JournalId = 0;  // its entry in the reversal journal; 0 when it has none
  int DialCallUp = 0;  // 1 when the dial call was already up at the hand-over
  std::string StanText;  // six-digit STAN or the client's reference, as sent
  int Stan = 0;
};
