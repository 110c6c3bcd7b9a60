// Field checks of the debit, EBT, check authorisation, electronic check and administrative
// families.
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "transaction/request_items.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

constexpr std::size_t kMinTrack2 = 8;
constexpr std::size_t kMaxCashBackDigits = 5;  // 999.99
constexpr std::size_t kPinBlockLength = 16;
constexpr std::size_t kMinDervdKey = 16;
constexpr std::size_t kDervdKeyLength = 20;
// These two limits apply to the card text of an EBT request whether it was swiped or keyed; a
// track must also stay within kMaxTrack2.
constexpr std::size_t kMinEbtCardText = 8;
constexpr std::size_t kMaxEbtCardText = 130;
constexpr std::size_t kRefTextLength = 16;
constexpr std::size_t kStateCodeLength = 2;
constexpr std::size_t kMinLicence = 6;
constexpr std::size_t kMaxRawToad = 80;
constexpr std::size_t kMaxECheckLicence = 16;
constexpr std::size_t kMaxPhoneNo = 10;
// Used when a keyed EBT card comes without an expiry date.
const std::string kEbtNoExpiry = "1249";

// The PIN block and the key serial number of a PIN-entry family, the key filled to 20 with
// leading "F" characters.
bool ReadPinData(TextMap& items, std::string& pinBlock, std::string& dervdKey, int& resultCode) {
  if (!HasItem(items, TAG_PIN_BLOCK) || items[TAG_PIN_BLOCK].size() != kPinBlockLength)
    return Refuse(resultCode, kFieldPinBlock);
  pinBlock = items[TAG_PIN_BLOCK];
  const std::string key = LookupOrEmpty(items, TAG_DERVD_KEY);
  if (!HasItem(items, TAG_DERVD_KEY) || key.size() < kMinDervdKey || key.size() > kDervdKeyLength)
    return Refuse(resultCode, kFieldDervdKey);
  // A key of 16 characters gets four F's and one of 20 gets none. The length check above must come
  // first: the subtraction is unsigned and would wrap round for a longer key.
  dervdKey = std::string(kDervdKeyLength - key.size(), 'F') + key;
  return true;
}

// The optional reference and invoice numbers of the EBT and check families, which replace the
// values the common steps took.
void ReadRefTexts(const TextMap& items, std::string& refNo, std::string& invoiceNo) {
  // An absent item leaves the earlier value alone; a present one is cut to its first 16
  // characters.
  if (HasItem(items, TAG_REF_NO)) refNo = FirstChars(items.at(TAG_REF_NO), kRefTextLength);
  if (HasItem(items, TAG_INVOICE_NO)) invoiceNo = FirstChars(items.at(TAG_INVOICE_NO), kRefTextLength);
}

// The purchase of the check families, authorised as it stands, and their reference texts.
bool ReadCheckPurchase(const TextMap& items, CTransaction& t) {
  if (!ReadAmount(items, TAG_PURCHASE, true, t.Purchase)) return Refuse(t.ResultCode, kFieldPurchaseAmount);
  // These families have no cash back to add, so the purchase is the whole amount. A total that is
  // not above zero is refused under the authorisation amount's code, not the purchase's.
  t.Authorize = t.Purchase;
  if (LeadingDigits(t.Authorize) <= 0) return Refuse(t.ResultCode, kFieldAuthAmount);
  ReadRefTexts(items, t.RefNo, t.InvoiceNo);
  return true;
}

}  // namespace

// Last step of the debit, EBT and check families, reached only when every field has passed. A
// refused request may already have filled members such as Purchase, but these three are not set by
// its check.
bool CTransaction::AcceptKind(int kind, int paymentKind) {
  TranKind = kind;
  TranCodeName = KindName(kind);
  PaymentKind = paymentKind;
  return true;
}

// Takes the track, then the amounts, then the PIN data; the first check that fails decides
// ResultCode. There is no keyed entry here: a debit request without Track2 is refused.
bool CTransaction::CheckDebitFields(TextMap& items, int kind) {
  const std::string track = LookupOrEmpty(items, TAG_TRACK2);
  if (!HasItem(items, TAG_TRACK2) || track.size() < kMinTrack2 || track.size() > kMaxTrack2)
    return Refuse(ResultCode, kFieldMagStripe);
  HasTrack2 = true;
  if (!ReadAmount(items, TAG_PURCHASE, true, Purchase)) return Refuse(ResultCode, kFieldPurchaseAmount);
  // The length limit is tested on the amount as read, in cents, so 99999 is the largest cash back
  // that passes.
  if (!ReadAmount(items, TAG_CASH_BACK, false, CashBack) || CashBack.size() > kMaxCashBackDigits)
    return Refuse(ResultCode, kFieldCashBackAmount);
  // Needs both amounts read first: a purchase of 2000 and cash back of 500 authorise 2500.
  Authorize = TotalCents(Purchase, CashBack);
  if (LeadingDigits(Authorize) <= 0) return Refuse(ResultCode, kFieldAuthAmount);
  if (!ReadPinData(items, PINBlock, DervdKey, ResultCode)) return false;

  const std::string selection = LookupOrEmpty(items, TAG_SELECTION);
  // Any other selection, a missing one included, gives 'F'.
  AccountType = selection == SELECTION_SAVINGS ? 'E' : selection == SELECTION_CHECKING ? 'D' : 'F';

  Track2 = track;
  // The account number is the part before the first =. A track without one leaves AcctNo as it
  // was.
  const std::size_t eq = track.find('=');
  if (eq != std::string::npos) AcctNo = track.substr(0, eq);

  CardType = CARD_DEBIT;
  // Before :: the compiler looks only for types and namespaces, so PaymentKind here is the list of
  // kinds and not the member of the same name.
  return AcceptKind(kind, PaymentKind::kDebit);
}

// Settles the card text first, then the amounts, then either voucher or PIN data, and fills the
// card members only after all of these have passed.
bool CTransaction::CheckEbtFields(TextMap& items, int kind) {
  // The track wins: when a request carries both Track2 and AcctNo, the keyed number and expiry
  // date are not looked at.
  const bool manual = !HasItem(items, TAG_TRACK2);
  if (!manual && items[TAG_TRACK2].size() > kMaxTrack2) return Refuse(ResultCode, kFieldMagStripe);
  HasTrack2 = !manual;
  std::string expiry = kEbtNoExpiry;
  if (manual) {
    if (!HasItem(items, TAG_ACCT_NO)) return Refuse(ResultCode, kFieldAccountNumber);
    if (HasItem(items, TAG_EXP_DATE)) {
      if (items[TAG_EXP_DATE].size() != kExpDateLength) return Refuse(ResultCode, kFieldExpirationDate);
      expiry = items[TAG_EXP_DATE];
    }
  }
  // One length check serves both sources, so a track that is too short is refused under the
  // account number's code, not the magnetic stripe's.
  const std::string cardText = manual ? items[TAG_ACCT_NO] : items[TAG_TRACK2];
  if (cardText.size() < kMinEbtCardText || cardText.size() > kMaxEbtCardText)
    return Refuse(ResultCode, kFieldAccountNumber);

  // A balance inquiry moves no money, so its amounts are neither required nor read.
  if (kind != TranKind::kEbtBalance) {
    if (!ReadAmount(items, TAG_PURCHASE, true, Purchase)) return Refuse(ResultCode, kFieldPurchaseAmount);
    // Only a cash sale may carry cash back. For the other kinds the mere presence of the item
    // refuses the request, whatever its amount.
    if (HasItem(items, TAG_CASH_BACK) &&
        (kind != TranKind::kEbtCashSale || !ReadAmount(items, TAG_CASH_BACK, true, CashBack)))
      return Refuse(ResultCode, kFieldCashBackAmount);
    Authorize = TotalCents(Purchase, CashBack);
    if (LeadingDigits(Authorize) <= 0) return Refuse(ResultCode, kFieldAuthAmount);
  }

  // Vouchers are backed by an authorisation code and a voucher number in place of a PIN; every
  // other kind, the balance included, must bring the PIN block and key.
  if (kind == TranKind::kEbtVoucher || kind == TranKind::kEbtVoucherReturn) {
    if (!HasItem(items, TAG_AUTH_CODE)) return Refuse(ResultCode, kFieldAuthCode);
    if (!HasItem(items, TAG_VOUCHER_NO)) return Refuse(ResultCode, kFieldVoucherNo);
    AuthCode = FirstChars(items[TAG_AUTH_CODE], kAuthCodeLength);
    VoucherNo = items[TAG_VOUCHER_NO];
  } else if (!ReadPinData(items, PINBlock, DervdKey, ResultCode)) {
    return false;
  }
  ReadRefTexts(items, RefNo, InvoiceNo);

  // A keyed card has its number and expiry date ready, while a swiped one still has to be split.
  if (manual) {
    AcctNo = cardText;
    ExpDate = expiry;
  } else {
    SplitTrack2(cardText, false);
  }

  CardType = items[TAG_CARD_TYPE];
  return AcceptKind(kind, PaymentKind::kEbt);
}

// Accepts a check by its MICR data or, without a MICR item, by the writer's driver's licence.
// CheckEntryMode records the way taken: 0 for a reader, 1 for keyed MICR data, 2 for the licence.
bool CTransaction::CheckCheckAuthFields(TextMap& items, int kind) {
  if (HasItem(items, TAG_MICR)) {
    const std::string& micr = items[TAG_MICR];
    if (micr == SOURCE_READER)
      CheckEntryMode = 0;
    else if (micr == SOURCE_KEYED)
      CheckEntryMode = 1;
    else
      return Refuse(ResultCode, kFieldMicrInputType);
    // The order of these checks decides which field is reported when several are missing.
    if (!HasItem(items, TAG_ROUTING_NO)) return Refuse(ResultCode, kFieldRoutingNumber);
    if (!HasItem(items, TAG_ACCT_NO)) return Refuse(ResultCode, kFieldAccountNumber);
    if (!HasItem(items, TAG_SEQUENCE_NO)) return Refuse(ResultCode, kFieldSequenceNumber);
    RoutingNo = items[TAG_ROUTING_NO];
    AcctNo = items[TAG_ACCT_NO];
    SequenceNo = items[TAG_SEQUENCE_NO];
    // Optional here and cut to two characters; the licence branch below demands exactly two.
    if (HasItem(items, TAG_STATE_CODE)) StateCode = FirstChars(items[TAG_STATE_CODE], kStateCodeLength);
    // Only an explicit company check is kept as such; a missing or different card type counts as a
    // personal check.
    CardType = LookupOrEmpty(items, TAG_CARD_TYPE) == CARD_COMPANY_CHECK ? CARD_COMPANY_CHECK
                                                                         : CARD_PERSONAL_CHECK;
  } else {
    // Without MICR the driver's licence identifies the writer: from the track, or keyed.
    std::string licence;
    if (HasItem(items, TAG_TRACK2)) {
      // The licence is the part before the first =, so D1234567=99 gives D1234567. A track without
      // = is refused, not taken whole.
      const std::size_t eq = items[TAG_TRACK2].find('=');
      if (eq == std::string::npos) return Refuse(ResultCode, kFieldMagStripe);
      licence = items[TAG_TRACK2].substr(0, eq);
    } else {
      if (!HasItem(items, TAG_DRIVERS_LICENSE)) return Refuse(ResultCode, kFieldDriversLicense);
      licence = items[TAG_DRIVERS_LICENSE];
    }
    if (licence.size() < kMinLicence) return Refuse(ResultCode, kFieldDriversLicense);
    // On this path AcctNo holds the licence, not a bank account number.
    AcctNo = licence;
    DriversLicense = licence;
    if (!HasItem(items, TAG_STATE_CODE) || items[TAG_STATE_CODE].size() != kStateCodeLength)
      return Refuse(ResultCode, kFieldStateCode);
    StateCode = items[TAG_STATE_CODE];
    if (!HasItem(items, TAG_DATE_OF_BIRTH)) return Refuse(ResultCode, kFieldDateOfBirth);
    DateOfBirth = items[TAG_DATE_OF_BIRTH];
    if (HasItem(items, TAG_SEQUENCE_NO)) SequenceNo = items[TAG_SEQUENCE_NO];
    CheckEntryMode = 2;
    CardType = CARD_PERSONAL_CHECK;
  }

  // Runs after the identity checks, so a request wrong in both respects is refused for the
  // identity field.
  if (!ReadCheckPurchase(items, *this)) return false;
  return AcceptKind(kind, PaymentKind::kCheckAuth);
}

// Takes only personal checks read by a reader. A missing card type passes as personal, but any
// other type is refused before the remaining items are looked at.
bool CTransaction::CheckECheckFields(TextMap& items, int kind) {
  if (HasItem(items, TAG_CARD_TYPE) && items[TAG_CARD_TYPE] != CARD_PERSONAL_CHECK)
    return Refuse(ResultCode, kFieldCardType);
  CardType = CARD_PERSONAL_CHECK;
  // A missing MICR item has a result code of its own, apart from that of a wrong source.
  if (!HasItem(items, TAG_MICR)) return Refuse(ResultCode, kResultMicrRequired);
  if (items[TAG_MICR] != SOURCE_READER) return Refuse(ResultCode, kFieldMicrInputType);
  // Set although no Track2 item is read, so HasTrack2 does not by itself mean that Track2 is
  // filled.
  HasTrack2 = true;
  CheckEntryMode = 0;
  if (!HasItem(items, TAG_RAW_TOAD) || items[TAG_RAW_TOAD].size() > kMaxRawToad)
    return Refuse(ResultCode, kFieldRawToad);
  RawTOAD = items[TAG_RAW_TOAD];

  // All three items must be present before any length is tested: a missing phone number is
  // reported ahead of a licence that is too long.
  if (!HasItem(items, TAG_DRIVERS_LICENSE)) return Refuse(ResultCode, kFieldDriversLicense);
  if (!HasItem(items, TAG_STATE_CODE)) return Refuse(ResultCode, kFieldStateCode);
  if (!HasItem(items, TAG_PHONE_NO)) return Refuse(ResultCode, kFieldPhoneNumber);
  const std::string& stateCode = items[TAG_STATE_CODE];
  // The item must be there but may be empty; otherwise it needs exactly two characters, so a
  // three-letter code is refused.
  if (!stateCode.empty() && stateCode.size() != kStateCodeLength) return Refuse(ResultCode, kFieldStateCode);
  StateCode = stateCode;
  // Only the upper limit is tested, unlike check authorisation, which asks for at least six
  // characters.
  if (items[TAG_DRIVERS_LICENSE].size() > kMaxECheckLicence) return Refuse(ResultCode, kFieldDriversLicense);
  DriversLicense = items[TAG_DRIVERS_LICENSE];
  if (items[TAG_PHONE_NO].size() > kMaxPhoneNo) return Refuse(ResultCode, kFieldPhoneNumber);
  PhoneNo = items[TAG_PHONE_NO];

  if (!ReadCheckPurchase(items, *this)) return false;
  return AcceptKind(kind, PaymentKind::kECheck);
}

// Kinds other than the batch close need no fields and are accepted at once.
bool CTransaction::CheckAdminFields(TextMap& items, int kind) {
  // The batch number and item count are checked, not kept: the host keeps the batch.
  if (kind == TranKind::kBatchClose) {
    // A missing item and an empty one are refused alike.
    if (LookupOrEmpty(items, TAG_BATCH_NO).empty()) return Refuse(ResultCode, kFieldBatchNumber);
    if (LookupOrEmpty(items, TAG_BATCH_ITEM_COUNT).empty()) return Refuse(ResultCode, kFieldBatchItemCount);
  }
  // Set here without AcceptKind, as an administrative request has no payment kind to pass;
  // PaymentKind stays as it was.
  TranKind = kind;
  TranCodeName = KindName(kind);
  return true;
}
