// The deciphered payload to a transaction kind: the checks every request shares, then the
// family parser chosen by TranType, which maps TranCode to a kind.
#include <array>

#include "config/param_set.h"
#include "foundation/control_chars.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "transaction/request_items.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

// One row of a family's table. The code is held by reference, so a row must be bound to a string
// that outlives the table, as the vocabulary constants do, and not to a temporary.
struct TranCodeKind {
  const std::string& code;
  int kind;
};

// In the order the codes are tested.
const std::array<TranCodeKind, 23> kCreditCodes = {{
    {TRANCODE_SALE, TranKind::kSale},
    {TRANCODE_SALE_BY_RECORD_NO, TranKind::kSaleByRecordNo},
    {TRANCODE_RETURN, TranKind::kReturn},
    {TRANCODE_RETURN_BY_RECORD_NO, TranKind::kReturnByRecordNo},
    {TRANCODE_VOID_SALE, TranKind::kVoidSale},
    {TRANCODE_VOID_SALE_BY_RECORD_NO, TranKind::kVoidSaleByRecordNo},
    {TRANCODE_VOID_RETURN, TranKind::kVoidReturn},
    {TRANCODE_VOID_RETURN_BY_RECORD_NO, TranKind::kVoidReturnByRecordNo},
    {TRANCODE_AUTH_ONLY, TranKind::kAuthOnly},
    {TRANCODE_AUTH_ONLY_BY_RECORD_NO, TranKind::kAuthOnlyByRecordNo},
    {TRANCODE_PRE_AUTH, TranKind::kPreAuth},
    {TRANCODE_PRE_AUTH_BY_RECORD_NO, TranKind::kPreAuthByRecordNo},
    {TRANCODE_VOICE_AUTH, TranKind::kVoiceAuth},
    {TRANCODE_PRE_AUTH_CAPTURE, TranKind::kPreAuthCapture},
    {TRANCODE_PRE_AUTH_CAPTURE_BY_RECORD_NO, TranKind::kPreAuthCaptureByRecordNo},
    {TRANCODE_FSA_SALE, TranKind::kFsaSale},
    {TRANCODE_FSA_SALE_BY_RECORD_NO, TranKind::kFsaSaleByRecordNo},
    {TRANCODE_REVERSE_FSA_SALE, TranKind::kReverseFsaSale},
    {TRANCODE_REVERSE_FSA_SALE_BY_RECORD_NO, TranKind::kReverseFsaSaleByRecordNo},
    {TRANCODE_ZERO_AUTH, TranKind::kZeroAuth},
    {TRANCODE_ZERO_AUTH_BY_RECORD_NO, TranKind::kZeroAuthByRecordNo},
    {TRANCODE_BALANCE, TranKind::kBalance},
    {TRANCODE_BALANCE_BY_RECORD_NO, TranKind::kBalanceByRecordNo},
}};

// The same TranCode gives another kind in each family: Sale is kSale for credit and kDebitSale
// here. A code that is valid elsewhere but not listed here, such as VoidSale, is refused with
// kFieldTranCode.
const std::array<TranCodeKind, 2> kDebitCodes = {{
    {TRANCODE_SALE, TranKind::kDebitSale},
    {TRANCODE_RETURN, TranKind::kDebitReturn},
}};

const std::array<TranCodeKind, 1> kCheckAuthCodes = {{{TRANCODE_SALE, TranKind::kCheckAuthSale}}};

const std::array<TranCodeKind, 2> kECheckCodes = {{
    {TRANCODE_SALE, TranKind::kECheckSale},
    {TRANCODE_VOID_SALE, TranKind::kECheckVoidSale},
}};

// Chosen by TStream, not by TranType as the other tables are.
const std::array<TranCodeKind, 3> kAdminCodes = {{
    {ADMIN_BATCH_SUMMARY, TranKind::kBatchSummary},
    {ADMIN_BATCH_CLOSE, TranKind::kBatchClose},
    {ADMIN_SERVER_VERSION, TranKind::kServerVersion},
}};

// EBT needs the card type and the TranCode together to find a kind, so it has a row type and a
// search loop of its own.
struct EbtCodeKind {
  const std::string& cardType;
  const std::string& code;
  int kind;
  // Copied to AccountType. Both balance rows share kEbtBalance, so this letter is what tells a
  // food balance from a cash one.
  char accountType;
};

const std::array<EbtCodeKind, 8> kEbtCodes = {{
    {CARD_FOODSTAMP, TRANCODE_SALE, TranKind::kEbtFoodSale, 'Y'},
    {CARD_FOODSTAMP, TRANCODE_RETURN, TranKind::kEbtFoodReturn, 'Y'},
    {CARD_FOODSTAMP, TRANCODE_VOUCHER, TranKind::kEbtVoucher, 'Y'},
    {CARD_FOODSTAMP, TRANCODE_VOUCHER_RETURN, TranKind::kEbtVoucherReturn, 'Y'},
    {CARD_FOODSTAMP, TRANCODE_BALANCE, TranKind::kEbtBalance, 'Y'},
    {CARD_CASH, TRANCODE_SALE, TranKind::kEbtCashSale, 'Z'},
    {CARD_CASH, TRANCODE_RETURN, TranKind::kEbtCashReturn, 'Z'},
    {CARD_CASH, TRANCODE_BALANCE, TranKind::kEbtBalance, 'Z'},
}};

// The kind of the request's TranCode in a family's table; 0 when absent or not in it.
template <std::size_t N>
int KindOfTranCode(const TextMap& items, const std::array<TranCodeKind, N>& table) {
  const auto it = items.find(TAG_TRAN_CODE);
  if (it == items.end()) return TranKind::kNone;
  for (const TranCodeKind& entry : table)
    if (entry.code == it->second) return entry.kind;
  return TranKind::kNone;
}

bool IsRestaurantOnly(int kind) {
  return kind == TranKind::kPreAuth || kind == TranKind::kPreAuthByRecordNo ||
         kind == TranKind::kPreAuthCapture || kind == TranKind::kPreAuthCaptureByRecordNo;
}

// Relies on the token kinds being numbered without a break; in the table of KindName they take 13
// to 24. A kind of another sort given a number in that range would be sent to the token checks.
bool IsTokenKind(int kind) {
  return kind >= TranKind::kSaleByRecordNo && kind <= TranKind::kReverseFsaSaleByRecordNo;
}

// The maximum lengths of the ids a multi-merchant request carries.
constexpr std::size_t kMaxMerchantId = 8;
constexpr std::size_t kMaxTerminalId = 15;
// Also the limit for Memo. Longer text is cut, not refused.
constexpr std::size_t kMaxOperatorText = 20;
constexpr std::size_t kInvoiceNoLength = 10;
constexpr std::size_t kRefNoLength = 16;
// The value of the token parameter that turns tokens off; other text counts as on.
const std::string kTokensOff = "0000";

}  // namespace

// Acceptance is read from TranKind, as the results of the family parsers are not used. A field
// check that passes must therefore set TranKind, and one that refuses must leave it at kNone.
void CTransaction::ParseRequest() {
  if (IntakeStatus != IntakeStatus::kAccepted) return;
  ParseTStream();
  if (TranKind == TranKind::kNone) IntakeStatus = IntakeStatus::kRefused;
}

void CTransaction::ParseTStream() {
  // Returns nothing, so a check in this void method can set its code and leave in one statement.
  const auto fail = [this](int code) { ResultCode = code; };
  // Replaces the code UnframeRequest left. Checks that fail overwrite it, and an accepted request
  // keeps it.
  ResultCode = kResultInvalidCommandFormat;
  // A working copy: items are removed or replaced on the way to the family parser, while
  // RequestText stays as deciphered.
  TextMap items = SplitKeyValues(kFs, RequestText);

  const auto tstream = items.find(TAG_TSTREAM);
  if (tstream == items.end()) return fail(kResultTStreamMissing);
  if (tstream->second != TSTREAM_TRANSACTION && tstream->second != TSTREAM_ADMIN)
    return fail(kFieldTStreamType);
  TStream = tstream->second;

  // Required even when the configured id is about to replace it.
  if (!HasItem(items, TAG_MERCHANT_ID)) return fail(kResultMerchantIdMissing);
  MerchantID = items[TAG_MERCHANT_ID];

  // Read per request, so a changed parameter takes effect with the next one.
  if (MerchantParameter(PARAM_MULTIPLE_MERCHANT_IDS) == "Y") {
    if (MerchantID.empty() || MerchantID.size() > kMaxMerchantId)
      return fail(kFieldMerchantId);
    const auto terminal = items.find(TAG_TERMINAL_ID);
    if (terminal == items.end() || terminal->second.empty() ||
        terminal->second.size() > kMaxTerminalId)
      return fail(kFieldTerminalId);
    TerminalID = terminal->second;
  } else {
    // Overwrites the id just taken from the request; its length was not checked, as it is not
    // used.
    MerchantID = MerchantParameter(PARAM_MERCHANT_ID);
    TerminalID = MerchantParameter(PARAM_TERMINAL_ID);
  }

  if (HasItem(items, TAG_OPERATOR_ID)) OperatorID = FirstChars(items[TAG_OPERATOR_ID], kMaxOperatorText);
  if (HasItem(items, TAG_MEMO)) Memo = FirstChars(items[TAG_MEMO], kMaxOperatorText);

  DuplicateOverride = LookupOrEmpty(items, TAG_DUPLICATE) == DUPLICATE_OVERRIDE;
  Contactless = LookupOrEmpty(items, TAG_ACCOUNT_SOURCE) == SOURCE_CONTACTLESS;
  PartialAuthAllowed = LookupOrEmpty(items, TAG_PARTIAL_AUTH) == PARTIAL_AUTH_ALLOW;

  // Admin requests are let through here because ParseAdmin has its own rule for TranType.
  if (TStream == TSTREAM_TRANSACTION && !HasItem(items, TAG_TRAN_TYPE))
    return fail(kFieldTransactionType);

  // With tokens off the RecordNo item stays for the token family to read.
  if (MerchantParameter(PARAM_TOKEN_TYPE_ID) != kTokensOff && HasItem(items, TAG_RECORD_NO)) {
    if (HasItem(items, TAG_FREQUENCY)) {
      // Tells a request for a new token from a token that is sent; RecordNo is stored for the
      // second alone.
      if (items[TAG_RECORD_NO] == RECORD_NO_REQUESTED) {
        TokenRequested = true;
      } else {
        TokenGiven = true;
        RecordNo = items[TAG_RECORD_NO];
      }
    } else {
      // A token kind now fails its check for the missing RecordNo, while a card kind carries on
      // without it.
      items.erase(TAG_RECORD_NO);
    }
  }

  if (TStream == TSTREAM_ADMIN) {
    ParseAdmin(items);
    return;
  }

  if (!HasItem(items, TAG_INVOICE_NO)) return fail(kResultInvoiceMissing);
  // The end of the number is kept: ABCDEFGHIJKL becomes CDEFGHIJKL.
  InvoiceNo = LastChars(items[TAG_INVOICE_NO], kInvoiceNoLength);
  if (!HasItem(items, TAG_REF_NO)) return fail(kResultRefNoMissing);
  RefNo = LastChars(items[TAG_REF_NO], kRefNoLength);
  ReplyRefNo = RefNo;

  // Must come before the family parsers, because it replaces the card items they read. On failure
  // it has already set the code, so nothing is added here.
  if (HasItem(items, TAG_ENCRYPTED_FORMAT) && !DecryptReaderBlock(items)) return;

  // The item is known to be present for this stream, so the lookup does not insert an empty one.
  const std::string& tranType = items[TAG_TRAN_TYPE];
  if (tranType == TRANTYPE_CREDIT)
    ParseCredit(items);
  else if (tranType == TRANTYPE_DEBIT)
    ParseDebit(items);
  else if (tranType == TRANTYPE_CHECK_AUTH)
    ParseCheckAuth(items);
  else if (tranType == TRANTYPE_ECHECK)
    ParseECheck(items);
  else if (tranType == TRANTYPE_EBT)
    ParseEbt(items);
  else
    Refuse(ResultCode, kFieldTransactionType);
}

bool CTransaction::ParseCredit(TextMap& items) {
  const int kind = KindOfTranCode(items, kCreditCodes);
  if (kind == TranKind::kNone) return Refuse(ResultCode, kFieldTranCode);
  // Tested before the token kinds branch off, so PreAuthByRecordNo and PreAuthCaptureByRecordNo
  // are held to the same rule.
  if (IsRestaurantOnly(kind) && !IsRestaurantMerchant())
    return Refuse(ResultCode, kResultRestaurantOnly);
  if (IsTokenKind(kind)) return ParseCreditByRecordNo(items, kind);
  return CheckCreditFields(items, kind);
}

bool CTransaction::ParseCreditByRecordNo(TextMap& items, int kind) {
  return CheckCreditTokenFields(items, kind);
}

bool CTransaction::ParseDebit(TextMap& items) {
  const int kind = KindOfTranCode(items, kDebitCodes);
  if (kind == TranKind::kNone) return Refuse(ResultCode, kFieldTranCode);
  return CheckDebitFields(items, kind);
}

bool CTransaction::ParseEbt(TextMap& items) {
  // Gives a missing TranCode priority over a bad card type, and makes sure the lookup in the loop
  // finds an existing item.
  if (!HasItem(items, TAG_TRAN_CODE)) return Refuse(ResultCode, kFieldTranCode);
  const std::string cardType = LookupOrEmpty(items, TAG_CARD_TYPE);
  if (cardType != CARD_FOODSTAMP && cardType != CARD_CASH) return Refuse(ResultCode, kFieldCardType);
  for (const EbtCodeKind& entry : kEbtCodes) {
    if (entry.cardType == cardType && entry.code == items[TAG_TRAN_CODE]) {
      // Set before the field check runs, so it is also set when that check refuses the request.
      AccountType = entry.accountType;
      return CheckEbtFields(items, entry.kind);
    }
  }
  // The card type is valid but has no such code, as with a voucher on a cash card.
  return Refuse(ResultCode, kFieldTranCode);
}

bool CTransaction::ParseCheckAuth(TextMap& items) {
  const int kind = KindOfTranCode(items, kCheckAuthCodes);
  if (kind == TranKind::kNone) return Refuse(ResultCode, kFieldTranCode);
  return CheckCheckAuthFields(items, kind);
}

bool CTransaction::ParseECheck(TextMap& items) {
  const int kind = KindOfTranCode(items, kECheckCodes);
  if (kind == TranKind::kNone) return Refuse(ResultCode, kFieldTranCode);
  return CheckECheckFields(items, kind);
}

bool CTransaction::ParseAdmin(TextMap& items) {
  const int kind = KindOfTranCode(items, kAdminCodes);
  if (kind == TranKind::kNone) return Refuse(ResultCode, kFieldTranCode);
  // A missing TranType counts as a wrong one. ServerVersion is exempt.
  if (kind != TranKind::kServerVersion &&
      LookupOrEmpty(items, TAG_TRAN_TYPE) != TRANTYPE_ADMINISTRATIVE)
    return Refuse(ResultCode, kFieldTranCode);
  return CheckAdminFields(items, kind);
}

// The TranCode text of a kind. It cannot be turned back into a kind, since Sale stands for 1, 25,
// 27, 29, 34 and 35.
std::string CTransaction::KindName(int kind) {
  // The position is the kind's number, so the order must follow TranKind. A new kind needs its
  // entry at that number and a larger array size; a number without a name holds nullptr.
  static const std::array<const std::string*, 41> kNames = {
      nullptr,
      &TRANCODE_SALE,
      &TRANCODE_RETURN,
      &TRANCODE_VOID_SALE,
      &TRANCODE_VOID_RETURN,
      &TRANCODE_VOICE_AUTH,
      &TRANCODE_PRE_AUTH,
      &TRANCODE_AUTH_ONLY,
      &TRANCODE_PRE_AUTH_CAPTURE,
      &TRANCODE_ZERO_AUTH,
      &TRANCODE_BALANCE,
      &TRANCODE_FSA_SALE,
      &TRANCODE_REVERSE_FSA_SALE,
      &TRANCODE_SALE_BY_RECORD_NO,
      &TRANCODE_RETURN_BY_RECORD_NO,
      &TRANCODE_VOID_SALE_BY_RECORD_NO,
      &TRANCODE_VOID_RETURN_BY_RECORD_NO,
      nullptr,  // 17
      &TRANCODE_PRE_AUTH_BY_RECORD_NO,
      &TRANCODE_AUTH_ONLY_BY_RECORD_NO,
      &TRANCODE_PRE_AUTH_CAPTURE_BY_RECORD_NO,
      &TRANCODE_ZERO_AUTH_BY_RECORD_NO,
      &TRANCODE_BALANCE_BY_RECORD_NO,
      &TRANCODE_FSA_SALE_BY_RECORD_NO,
      &TRANCODE_REVERSE_FSA_SALE_BY_RECORD_NO,
      &TRANCODE_SALE,  // 25 debit
      &TRANCODE_RETURN,
      &TRANCODE_SALE,  // 27 EBT
      &TRANCODE_RETURN,
      &TRANCODE_SALE,
      &TRANCODE_RETURN,
      &TRANCODE_VOUCHER,
      &TRANCODE_VOUCHER_RETURN,
      &TRANCODE_BALANCE,
      &TRANCODE_SALE,  // 34 check authorisation
      &TRANCODE_SALE,  // 35 electronic check
      &TRANCODE_VOID_SALE,
      &ADMIN_BATCH_SUMMARY,
      &ADMIN_BATCH_CLOSE,
      nullptr,  // 39 reversal
      &ADMIN_SERVER_VERSION,
  };
  // The range is tested before the array is indexed. Kinds 0, 17 and 39 have no name and give the
  // same text as a number outside the table.
  if (kind < 0 || kind >= static_cast<int>(kNames.size()) || kNames[kind] == nullptr)
    return "INVALID";
  return *kNames[kind];
}
