// Field checks of the credit family: card kinds (card data, amounts, card checks) and token
// kinds (a token in place of card data), and the track 2 split shared with EBT.
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "transaction/request_items.h"
#include "transaction/result_codes.h"
#include "transaction/transaction.h"

namespace {

// The limit covers the keyed account number or the whole track text, "=" and expiry included, so a
// 7-character track is refused with the account number code.
constexpr std::size_t kMinCardText = 8;
constexpr std::size_t kCustomerCodeLength = 16;

// The required purchase and the optional gratuity.
bool ReadPurchaseAndGratuity(const TextMap& items, std::string& purchase, std::string& gratuity,
                             int& resultCode) {
  if (!ReadAmount(items, TAG_PURCHASE, true, purchase)) return Refuse(resultCode, kFieldPurchaseAmount);
  if (!ReadAmount(items, TAG_GRATUITY, false, gratuity)) return Refuse(resultCode, kFieldGratuityAmount);
  return true;
}

bool NeedsAuthCode(int kind) {
  // VoidReturn is not in the list: other kinds may carry an auth code, but pass without one.
  return kind == TranKind::kVoidSale || kind == TranKind::kVoiceAuth ||
         kind == TranKind::kPreAuthCapture || kind == TranKind::kReverseFsaSale;
}

}  // namespace

bool CTransaction::CheckCreditFields(TextMap& items, int kind) {
  TokenGiven = false;
  RecordNo.clear();

  // A track wins over keyed data: once it is present, the AcctNo, ExpDate, Zip and Address items
  // are not read.
  const bool manual = !HasItem(items, TAG_TRACK2);
  if (!manual && items[TAG_TRACK2].size() > kMaxTrack2) return Refuse(ResultCode, kFieldMagStripe);
  HasTrack2 = !manual;
  if (manual) {
    if (!HasItem(items, TAG_ACCT_NO)) return Refuse(ResultCode, kFieldAccountNumber);
    if (!HasItem(items, TAG_EXP_DATE) || items[TAG_EXP_DATE].size() != kExpDateLength)
      return Refuse(ResultCode, kFieldExpirationDate);
    if (HasItem(items, TAG_ZIP)) {
      Zip = items[TAG_ZIP];
      if (HasItem(items, TAG_ADDRESS)) Address = items[TAG_ADDRESS];
    }
    HasZip = !Zip.empty();
  }

  if (!ReadAmount(items, TAG_TAX, false, Tax)) return Refuse(ResultCode, kFieldTaxAmount);
  HasTax = HasItem(items, TAG_TAX);
  if (HasItem(items, TAG_CUSTOMER_CODE))
    CustomerCode = LastChars(items[TAG_CUSTOMER_CODE], kCustomerCodeLength);
  if (!ReadAmount(items, TAG_FSA_PRESCRIPTION, false, FSAPrescription))
    return Refuse(ResultCode, kFieldPrescriptionAmount);
  if (!ReadAmount(items, TAG_FSA_VISION, false, FSAVision)) return Refuse(ResultCode, kFieldVisionAmount);
  if (!ReadAmount(items, TAG_FSA_DENTAL, false, FSADental)) return Refuse(ResultCode, kFieldDentalAmount);
  if (!ReadAmount(items, TAG_FSA_CLINICAL, false, FSAClinical))
    return Refuse(ResultCode, kFieldClinicalAmount);

  const std::string cardText = manual ? items[TAG_ACCT_NO] : items[TAG_TRACK2];
  // Runs before Purchase, Gratuity and Authorize are read, so short card text is reported ahead of
  // a missing Purchase.
  if (cardText.size() < kMinCardText) return Refuse(ResultCode, kFieldAccountNumber);

  if (kind == TranKind::kPreAuth) {
    if (!ReadAmount(items, TAG_AUTHORIZE, true, Authorize)) return Refuse(ResultCode, kFieldAuthAmount);
    if (!ReadPurchaseAndGratuity(items, Purchase, Gratuity, ResultCode)) return false;
  } else if (kind == TranKind::kZeroAuth) {
    Authorize = "0";
    Purchase = "0";
    Gratuity.clear();
  } else if (kind == TranKind::kBalance) {
    // Locals take the amounts: a Balance must still carry a valid Purchase, but the record gets
    // "0" and no gratuity whatever was sent.
    std::string purchase, gratuity;
    if (!ReadPurchaseAndGratuity(items, purchase, gratuity, ResultCode)) return false;
    Purchase = "0";
    Authorize = "0";
    Gratuity.clear();
  } else {
    if (!ReadPurchaseAndGratuity(items, Purchase, Gratuity, ResultCode)) return false;
    Authorize = TotalCents(Purchase, Gratuity);
    // A restaurant may authorise more than the bill; an invalid amount is ignored.
    if (kind == TranKind::kSale && IsRestaurantMerchant()) {
      // Read into a local so that a failed read leaves the total in place: with 10.00 plus 2.00,
      // an Authorize of "15.0" still gives 1200.
      std::string authorize;
      if (HasItem(items, TAG_AUTHORIZE) && ReadAmount(items, TAG_AUTHORIZE, true, authorize))
        Authorize = authorize;
    }
  }
  // Tests the amount to authorise, not the purchase: 0.00 with a gratuity of 1.00 gives 100 and
  // passes. The two exempt kinds were set to "0" above.
  if (kind != TranKind::kZeroAuth && kind != TranKind::kBalance && LeadingDigits(Authorize) <= 0)
    return Refuse(ResultCode, kFieldAuthAmount);

  if (manual) {
    AcctNo = cardText;
    ExpDate = items[TAG_EXP_DATE];
  } else {
    SplitTrack2(cardText, true);
  }
  // Held in a local until the end: the card code test below needs it, and a refusal on the way
  // leaves the CardType member untouched.
  const std::string cardType = CardTypeFromPan(AcctNo);
  if (!IsLuhnValid(AcctNo)) return Refuse(ResultCode, kResultInvalidCheckDigit);

  // Comes after the Luhn test, so a VoidSale with a bad number and no auth code reports the check
  // digit.
  if (NeedsAuthCode(kind) && !HasItem(items, TAG_AUTH_CODE)) return Refuse(ResultCode, kFieldAuthCode);
  if (HasItem(items, TAG_AUTH_CODE)) AuthCode = FirstChars(items[TAG_AUTH_CODE], kAuthCodeLength);

  // A card code that is not accepted is dropped, not refused.
  if (HasItem(items, TAG_CVV_DATA) && IsCvvAccepted(cardType, items[TAG_CVV_DATA])) {
    CVVData = items[TAG_CVV_DATA];
    HasCVV = true;
  }
  if (HasItem(items, TAG_CVV_RESULT)) CVVResult = items[TAG_CVV_RESULT];
  if (HasItem(items, TAG_AVS_RESULT)) AVSResult = items[TAG_AVS_RESULT];

  CardType = cardType;
  return AcceptKind(kind, PaymentKind::kCredit);
}

// Reads no card items, and unlike the card path does not refuse a total of zero. A missing and an
// empty record number are treated alike, because LookupOrEmpty yields "" for both.
bool CTransaction::CheckCreditTokenFields(TextMap& items, int kind) {
  if (!ReadPurchaseAndGratuity(items, Purchase, Gratuity, ResultCode)) return false;
  Authorize = TotalCents(Purchase, Gratuity);
  AuthCode = FirstChars(LookupOrEmpty(items, TAG_AUTH_CODE), kAuthCodeLength);
  if (LookupOrEmpty(items, TAG_RECORD_NO).empty()) return Refuse(ResultCode, kFieldRecordNumber);
  RecordNo = items[TAG_RECORD_NO];

  // A token is "token|expiry|card type".
  FieldMap fields;
  SplitFields('|', RecordNo, fields);
  // Fields count from 1: "TOKEN|1225|VISA" gives "VISA". With only two parts the type is empty and
  // the request is still accepted.
  CardType = GetField(fields, 3);
  return AcceptKind(kind, PaymentKind::kCredit);
}

// Without "=", keepWholeTrack decides whether the track becomes AcctNo or AcctNo stays as it was.
// ExpDate is written only when more than four characters follow "=": "=25121" gives "12" + "25" =
// "1225", while "=2512" leaves ExpDate alone.
void CTransaction::SplitTrack2(const std::string& track, bool keepWholeTrack) {
  Track2 = track;
  const std::size_t eq = track.find('=');
  if (eq == std::string::npos) {
    if (keepWholeTrack) AcctNo = track;
    return;
  }
  AcctNo = track.substr(0, eq);
  // Four characters after "=" are YYMM; the record holds MMYY.
  if (track.size() - eq - 1 > 4) ExpDate = track.substr(eq + 3, 2) + track.substr(eq + 1, 2);
}
