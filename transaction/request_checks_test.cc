// The field checks of each request family through ReceiveRequest (every check that can fail, in
// its order), what the accepted requests leave in the record, and the card checks.
#include "transaction/request_intake_fixture.h"

namespace intake_test {
namespace {

// The PreAuth and PreAuthCapture rows run under this category, and it is what lets a Sale use its
// own Authorize amount.
const Params kRestaurant = {{PARAM_MERCHANT_CATEGORY, "1"}};
// Long enough to be refused for its length alone. The length test precedes any look at the
// contents, so the missing "=" plays no part.
const std::string kTrack38(38, '1');

// --- Credit

TEST_F(RequestIntakeTest, CreditCardChecksInTheirOrder) {
  // Each row edits a valid keyed sale and names the expected code, then the kind if it is accepted
  // and any parameters. Many refusal rows carry a second, later fault: "bad Tax" also has a bad
  // FSAPrescription, so the row fails if the two checks change places. Amounts need two decimals,
  // which makes "1.0" a bad one. The Luhn row for VoidSale lacks an AuthCode too, which fixes the
  // check digit ahead of the auth code.
  RunCases(CreditKeyedSale(),
           {
               {"track of 38", {{"Track2", kTrack38}, {"AcctNo", kGone}}, kFieldMagStripe},
               {"keyed without AcctNo", {{"AcctNo", kGone}, {"ExpDate", kGone}}, kFieldAccountNumber},
               {"keyed without ExpDate", {{"ExpDate", kGone}, {"Tax", "1.0"}}, kFieldExpirationDate},
               {"ExpDate of 3", {{"ExpDate", "125"}}, kFieldExpirationDate},
               {"bad Tax", {{"Tax", "1.0"}, {"FSAPrescription", "x"}}, kFieldTaxAmount},
               {"bad FSAPrescription", {{"FSAPrescription", "1.0"}, {"FSAVision", "x"}},
                kFieldPrescriptionAmount},
               {"bad FSAVision", {{"FSAVision", "1.0"}, {"FSADental", "x"}}, kFieldVisionAmount},
               {"bad FSADental", {{"FSADental", "1.0"}, {"FSAClinical", "x"}}, kFieldDentalAmount},
               {"bad FSAClinical", {{"FSAClinical", "1.0"}, {"AcctNo", "4111111"}},
                kFieldClinicalAmount},
               {"card text of 7", {{"AcctNo", "4111111"}, {"Purchase", kGone}}, kFieldAccountNumber},
               {"no Purchase", {{"Purchase", kGone}, {"AcctNo", "4111111111111112"}},
                kFieldPurchaseAmount},
               {"Purchase with one decimal", {{"Purchase", "10.0"}}, kFieldPurchaseAmount},
               {"bad Gratuity", {{"Gratuity", "1"}}, kFieldGratuityAmount},
               {"zero amount", {{"Purchase", "0.00"}, {"AcctNo", "4111111111111112"}},
                kFieldAuthAmount},
               {"zero Purchase with Gratuity", {{"Purchase", "0.00"}, {"Gratuity", "1.00"}}, kParsed,
                TranKind::kSale},
               {"keyed number fails Luhn", {{"AcctNo", "4111111111111112"}, {"TranCode", "VoidSale"}},
                kResultInvalidCheckDigit},
               {"track number fails Luhn",
                {{"AcctNo", kGone}, {"ExpDate", kGone}, {"Track2", "4111111111111112=2512101"}},
                kResultInvalidCheckDigit},
               {"VoidSale without AuthCode", {{"TranCode", "VoidSale"}}, kFieldAuthCode},
               {"VoiceAuth without AuthCode", {{"TranCode", "VoiceAuth"}}, kFieldAuthCode},
               {"ReverseFSASale without AuthCode", {{"TranCode", "ReverseFSASale"}}, kFieldAuthCode},
               {"PreAuthCapture without AuthCode", {{"TranCode", "PreAuthCapture"}}, kFieldAuthCode,
                0, kRestaurant},
               {"swiped Sale", {{"AcctNo", kGone}, {"ExpDate", kGone}, {"Track2", kCreditTrack}},
                kParsed, TranKind::kSale},
               {"Return", {{"TranCode", "Return"}}, kParsed, TranKind::kReturn},
               {"VoidSale", {{"TranCode", "VoidSale"}, {"AuthCode", "A1"}}, kParsed,
                TranKind::kVoidSale},
               {"VoidReturn", {{"TranCode", "VoidReturn"}}, kParsed, TranKind::kVoidReturn},
               {"VoiceAuth", {{"TranCode", "VoiceAuth"}, {"AuthCode", "A1"}}, kParsed,
                TranKind::kVoiceAuth},
               {"AuthOnly", {{"TranCode", "AuthOnly"}}, kParsed, TranKind::kAuthOnly},
               {"PreAuthCapture", {{"TranCode", "PreAuthCapture"}, {"AuthCode", "A1"}}, kParsed,
                TranKind::kPreAuthCapture, kRestaurant},
               {"FSASale", {{"TranCode", "FSASale"}, {"FSAPrescription", "4.00"}}, kParsed,
                TranKind::kFsaSale},
               {"ReverseFSASale", {{"TranCode", "ReverseFSASale"}, {"AuthCode", "A1"}}, kParsed,
                TranKind::kReverseFsaSale},
               {"invalid CVV is dropped, not refused", {{"CVVData", "12A"}}, kParsed, TranKind::kSale},
           });
}

// PreAuth, ZeroAuth and Balance each treat the amounts differently, so the refusals come first as
// rows and the stored texts are then compared one request at a time.
TEST_F(RequestIntakeTest, CreditAmountsByKind) {
  // The first PreAuth row lacks both Authorize and Purchase and expects the Authorize code,
  // because that amount is read first. Balance refuses a missing Purchase but accepts 0.00, since
  // its zero total is exempt; PreAuth of zero is not exempt.
  RunCases(CreditKeyedSale(),
           {
               {"PreAuth without Authorize", {{"TranCode", "PreAuth"}, {"Purchase", kGone}},
                kFieldAuthAmount, 0, kRestaurant},
               {"PreAuth without Purchase", {{"TranCode", "PreAuth"}, {"Purchase", kGone}, {"Authorize", "5.00"}},
                kFieldPurchaseAmount, 0, kRestaurant},
               {"PreAuth with bad Gratuity",
                {{"TranCode", "PreAuth"}, {"Authorize", "5.00"}, {"Gratuity", "5"}},
                kFieldGratuityAmount, 0, kRestaurant},
               {"PreAuth of zero", {{"TranCode", "PreAuth"}, {"Authorize", "0.00"}}, kFieldAuthAmount,
                0, kRestaurant},
               {"ZeroAuth needs no amount", {{"TranCode", "ZeroAuth"}, {"Purchase", kGone}}, kParsed,
                TranKind::kZeroAuth},
               {"Balance without Purchase", {{"TranCode", "Balance"}, {"Purchase", kGone}},
                kFieldPurchaseAmount},
               {"Balance with bad Gratuity", {{"TranCode", "Balance"}, {"Gratuity", "x"}},
                kFieldGratuityAmount},
               {"Balance of zero", {{"TranCode", "Balance"}, {"Purchase", "0.00"}}, kParsed,
                TranKind::kBalance},
           });

  // The gratuity of 2.00 is valid, so the request passes, but none of it may reach the record.
  CTransaction t = Receive(With(CreditKeyedSale(), {{"TranCode", "Balance"}, {"Gratuity", "2.00"}}));
  EXPECT_EQ(t.Purchase, "0");
  EXPECT_EQ(t.Authorize, "0");
  EXPECT_EQ(t.Gratuity, "");

  // The purchase of 10.00 in the base request is overwritten as well, not just defaulted when
  // absent.
  t = Receive(With(CreditKeyedSale(), {{"TranCode", "ZeroAuth"}}));
  EXPECT_EQ(t.Purchase, "0");
  EXPECT_EQ(t.Authorize, "0");

  // Authorize is the total without leading zeros; cents texts keep theirs.
  t = Receive(With(CreditKeyedSale(), {{"Purchase", "0.05"}, {"Gratuity", "1.50"}}));
  // Dropping the point from "0.05" leaves "005". The total is computed as a number, 5 + 150, and
  // so comes out as "155" rather than "0155".
  EXPECT_EQ(t.Purchase, "005");
  EXPECT_EQ(t.Gratuity, "150");
  EXPECT_EQ(t.Authorize, "155");

  // Set before the request is received, because the merchant category is consulted while its
  // fields are checked.
  SetParams(kRestaurant);
  t = Receive(With(CreditKeyedSale(), {{"TranCode", "PreAuth"}, {"Authorize", "25.00"}, {"Gratuity", "1.00"}}));
  // The total of purchase and gratuity would be 1100; PreAuth keeps the amount it was sent
  // instead.
  EXPECT_EQ(t.Authorize, "2500");
  EXPECT_EQ(t.Purchase, "1000");
  EXPECT_EQ(t.Gratuity, "100");
}

// The restaurant exception must fall back to the plain total in two ways: when the amount is
// malformed and when the merchant is not a restaurant.
TEST_F(RequestIntakeTest, RestaurantSaleMayAuthoriseMoreThanTheBill) {
  // The base purchase is 10.00, so the bill with gratuity is 1200 cents. The Authorize given here
  // is replaced in every row below.
  const PosRequest sale = With(CreditKeyedSale(), {{"Gratuity", "2.00"}, {"Authorize", "15.00"}});
  const struct {
    const char* name;
    Params params;
    std::string authorize;
    std::string expected;
  } kCases[] = {
      {"restaurant", kRestaurant, "15.00", "1500"},
      {"restaurant, invalid Authorize ignored", kRestaurant, "15.0", "1200"},
      {"retail ignores Authorize", {}, "15.00", "1200"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set again on each pass: the retail row passes an empty set, and would wrongly get 1500 if
    // the restaurant category of the earlier rows were still in force.
    SetParams(c.params);
    const CTransaction t = Receive(With(sale, {{"Authorize", c.authorize}}));
    // A bad Authorize must not turn the sale into a refusal, so the kind is checked along with the
    // amount.
    EXPECT_EQ(t.TranKind, TranKind::kSale);
    EXPECT_EQ(t.Authorize, c.expected);
  }
}

// Follows the optional items of one keyed sale into the record, including the two that are cut to
// length, then shows which address items a keyed request and a swipe leave out.
TEST_F(RequestIntakeTest, CreditRecordFields) {
  CTransaction t = Receive(With(CreditKeyedSale(), {{"Zip", "12345"},
                                                    {"Address", "1 Main St"},
                                                    {"Tax", "1.25"},
                                                    {"CustomerCode", "CUSTOMER-CODE-0123456789"},
                                                    {"AuthCode", "ABCDEFGH"},
                                                    {"CVVData", "123"},
                                                    {"CVVResult", "M"},
                                                    {"AVSResult", "Y"}}));
  // An assertion rather than an expectation: if the request was refused, the field comparisons
  // below would only add noise.
  ASSERT_EQ(t.TranKind, TranKind::kSale);
  EXPECT_EQ(t.PaymentKind, PaymentKind::kCredit);
  EXPECT_EQ(t.AcctNo, "4111111111111111");
  // A keyed expiry is stored as sent, already in MMYY order; only the one on a track has its
  // halves swapped.
  EXPECT_EQ(t.ExpDate, "1225");
  EXPECT_FALSE(t.HasTrack2);
  EXPECT_EQ(t.CardType, "VISA");
  EXPECT_EQ(t.Zip, "12345");
  EXPECT_EQ(t.Address, "1 Main St");
  EXPECT_TRUE(t.HasZip);
  EXPECT_EQ(t.Tax, "125");
  EXPECT_TRUE(t.HasTax);
  // The code sent has 24 characters and the last 16 are kept, so the cut falls just before the
  // first hyphen.
  EXPECT_EQ(t.CustomerCode, "-CODE-0123456789");
  // The auth code is cut the other way: the first six of eight characters stay.
  EXPECT_EQ(t.AuthCode, "ABCDEF");
  EXPECT_EQ(t.CVVData, "123");
  EXPECT_TRUE(t.HasCVV);
  EXPECT_EQ(t.CVVResult, "M");
  EXPECT_EQ(t.AVSResult, "Y");

  // Address without Zip is not read; a swipe reads neither.
  t = Receive(With(CreditKeyedSale(), {{"Address", "1 Main St"}}));
  // Address is looked at only inside the branch that found a Zip.
  EXPECT_EQ(t.Address, "");
  EXPECT_FALSE(t.HasZip);
  t = Receive(With(CreditKeyedSale(), {{"AcctNo", kGone}, {"ExpDate", kGone}, {"Track2", kCreditTrack},
                                       {"Zip", "12345"}}));
  // The Zip item is present, but the swipe skips the whole keyed branch, so neither the text nor
  // its flag is set.
  EXPECT_EQ(t.Zip, "");
  EXPECT_FALSE(t.HasZip);
  EXPECT_TRUE(t.HasTrack2);
  EXPECT_EQ(t.Track2, kCreditTrack);
  EXPECT_EQ(t.AcctNo, "4111111111111111");
  // The same value as in the keyed request above, here put together from the year and month on the
  // track.
  EXPECT_EQ(t.ExpDate, "1225");
}

// Covers both sides of the "more than four characters" limit, a track with no separator, and a
// track whose number is empty.
TEST_F(RequestIntakeTest, CreditTrackSplit) {
  // In the last row "=" stands first, so the number is "" and fails the Luhn test. The text is
  // still 12 characters long, which gets it past the minimum card text length, and the expiry
  // "2512" has already been turned into "1225" by then.
  const struct {
    std::string track;
    int code;
    std::string acctNo;
    std::string expDate;
  } kCases[] = {
      {"4111111111111111=2512", kParsed, "4111111111111111", ""},  // only four after "="
      {"4111111111111111=25121", kParsed, "4111111111111111", "1225"},
      {"4111111111111111", kParsed, "4111111111111111", ""},  // the whole track is the number
      {"=25121010000", kResultInvalidCheckDigit, "", "1225"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.track);
    // Both keyed items are removed, so whatever the record holds as number and expiry was taken
    // from the track.
    const CTransaction t =
        Receive(With(CreditKeyedSale(), {{"AcctNo", kGone}, {"ExpDate", kGone}, {"Track2", c.track}}));
    EXPECT_EQ(t.ResultCode, c.code);
    // Holds for the refused row as well: the track is split before the Luhn test, and a refusal
    // does not undo the fields already written.
    EXPECT_EQ(t.Track2, c.track);
    EXPECT_EQ(t.AcctNo, c.acctNo);
    EXPECT_EQ(t.ExpDate, c.expDate);
  }
}

// What counts as an acceptable card code depends on the type worked out from the number, so the
// same text can pass for one card and be dropped for another.
TEST_F(RequestIntakeTest, CvvAcceptanceByCardType) {
  // The "VISA" number takes three digits or the words None and Illegible, but not four digits or a
  // letter. The "AMEX" number takes three or four digits and refuses None. The last number, of
  // type "M/C", shows two and five digits being dropped.
  const struct {
    const char* acctNo;  // passes Luhn
    const char* cvv;
    bool accepted;
  } kCases[] = {
      {"4111111111111111", "None", true},       {"4111111111111111", "Illegible", true},
      {"4111111111111111", "123", true},        {"4111111111111111", "1234", false},
      {"4111111111111111", "12A", false},       {"378282246310005", "123", true},
      {"378282246310005", "1234", true},        {"378282246310005", "None", false},
      {"5500000000000004", "12", false},        {"5500000000000004", "12345", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.acctNo) + " " + c.cvv);
    const CTransaction t = Receive(With(CreditKeyedSale(), {{"AcctNo", c.acctNo}, {"CVVData", c.cvv}}));
    // Must hold for the rejected codes too, since a bad card code never stops the sale.
    ASSERT_EQ(t.TranKind, TranKind::kSale);
    EXPECT_EQ(t.HasCVV, c.accepted);
    // A dropped code leaves no trace: the field stays empty instead of keeping the rejected text.
    EXPECT_EQ(t.CVVData, c.accepted ? c.cvv : "");
  }
}

// The token kinds have fewer checks than the card kinds, and the rows also pin what is
// deliberately let through, such as a zero amount.
TEST_F(RequestIntakeTest, CreditTokenChecksInTheirOrder) {
  // The two amount rows also lack the RecordNo, which fixes the amounts ahead of the record
  // number. An absent and an empty RecordNo give the same code. ZeroAuth and Balance have no
  // branch of their own here: they pass through the same amount checks as a sale.
  RunCases(With(CreditKeyedSale(), {{"TranCode", "SaleByRecordNo"},
                                    {"AcctNo", kGone},
                                    {"ExpDate", kGone},
                                    {"RecordNo", "TOKEN|1225|VISA"}}),
           {
               {"no Purchase", {{"Purchase", kGone}, {"RecordNo", kGone}}, kFieldPurchaseAmount},
               {"bad Gratuity", {{"Gratuity", "1.0"}, {"RecordNo", kGone}}, kFieldGratuityAmount},
               {"no RecordNo", {{"RecordNo", kGone}}, kFieldRecordNumber},
               {"empty RecordNo", {{"RecordNo", ""}}, kFieldRecordNumber},
               {"zero amount is not refused", {{"Purchase", "0.00"}}, kParsed, TranKind::kSaleByRecordNo},
               {"Return", {{"TranCode", "ReturnByRecordNo"}}, kParsed, TranKind::kReturnByRecordNo},
               {"VoidSale", {{"TranCode", "VoidSaleByRecordNo"}}, kParsed, TranKind::kVoidSaleByRecordNo},
               {"VoidReturn", {{"TranCode", "VoidReturnByRecordNo"}}, kParsed,
                TranKind::kVoidReturnByRecordNo},
               {"PreAuth", {{"TranCode", "PreAuthByRecordNo"}}, kParsed, TranKind::kPreAuthByRecordNo,
                kRestaurant},
               {"AuthOnly", {{"TranCode", "AuthOnlyByRecordNo"}}, kParsed, TranKind::kAuthOnlyByRecordNo},
               {"PreAuthCapture", {{"TranCode", "PreAuthCaptureByRecordNo"}}, kParsed,
                TranKind::kPreAuthCaptureByRecordNo, kRestaurant},
               {"ZeroAuth", {{"TranCode", "ZeroAuthByRecordNo"}}, kParsed, TranKind::kZeroAuthByRecordNo},
               {"Balance", {{"TranCode", "BalanceByRecordNo"}}, kParsed, TranKind::kBalanceByRecordNo},
               {"FSASale", {{"TranCode", "FSASaleByRecordNo"}}, kParsed, TranKind::kFsaSaleByRecordNo},
               {"ReverseFSASale", {{"TranCode", "ReverseFSASaleByRecordNo"}}, kParsed,
                TranKind::kReverseFsaSaleByRecordNo},
           });

  // The account number fails Luhn and the token names a type that does not match it. The request
  // must be accepted all the same, which proves that the number is ignored.
  const PosRequest token = With(CreditKeyedSale(), {{"TranCode", "SaleByRecordNo"},
                                                    {"AcctNo", "4111111111111112"},
                                                    {"Gratuity", "1.00"},
                                                    {"AuthCode", "ABCDEFGH"},
                                                    {"RecordNo", "TOKEN|1225|AMEX"}});
  CTransaction t = Receive(token);
  EXPECT_EQ(t.CardType, "AMEX");
  // The total of 10.00 and 1.00, computed as for a card sale.
  EXPECT_EQ(t.Authorize, "1100");
  EXPECT_EQ(t.AuthCode, "ABCDEF");
  EXPECT_EQ(t.RecordNo, "TOKEN|1225|AMEX");
  EXPECT_EQ(t.AcctNo, "");  // no card data is read
  // With only two parts there is no third field to read, so the type is empty and the kind is
  // still set.
  t = Receive(With(token, {{"RecordNo", "TOKEN|1225"}}));
  EXPECT_EQ(t.TranKind, TranKind::kSaleByRecordNo);
  EXPECT_EQ(t.CardType, "");
}

// --- Debit

PosRequest DebitSale() {
  // A complete, acceptable sale from which the rows remove or replace items. The PINBlock has 16
  // characters and the DervdKey 20, the longest length accepted here.
  return {{"TStream", "Transaction"}, {"TranType", "Debit"},       {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},       {"RefNo", "REF1"},
          {"Track2", kCreditTrack},   {"Purchase", "10.00"},       {"PINBlock", "1234567890ABCDEF"},
          {"DervdKey", "FFFF9876543210E00001"}};
}

// Debit is swipe only, so faults in the card text give the stripe code, where the credit checks
// report a short track as an account number fault.
TEST_F(RequestIntakeTest, DebitChecksInTheirOrder) {
  // CashBack has an upper limit between 999.99, accepted, and 1000.00, refused. The zero test
  // looks at the total, so 0.00 with CashBack of 5.00 passes. That row's neighbour lacks a
  // PINBlock as well, which puts the amount test ahead of the PIN. A DervdKey of 15 or of 21
  // characters is refused.
  RunCases(DebitSale(),
           {
               {"TranCode outside the table", {{"TranCode", "VoidSale"}}, kFieldTranCode},
               {"no track", {{"Track2", kGone}, {"Purchase", kGone}}, kFieldMagStripe},
               {"track of 7", {{"Track2", "1234567"}}, kFieldMagStripe},
               {"track of 38", {{"Track2", kTrack38}}, kFieldMagStripe},
               {"no Purchase", {{"Purchase", kGone}, {"CashBack", "x"}}, kFieldPurchaseAmount},
               {"bad CashBack", {{"CashBack", "5.0"}}, kFieldCashBackAmount},
               {"CashBack of 1000.00", {{"CashBack", "1000.00"}}, kFieldCashBackAmount},
               {"CashBack of 999.99", {{"CashBack", "999.99"}}, kParsed, TranKind::kDebitSale},
               {"zero amount", {{"Purchase", "0.00"}, {"PINBlock", kGone}}, kFieldAuthAmount},
               {"zero Purchase with CashBack", {{"Purchase", "0.00"}, {"CashBack", "5.00"}}, kParsed,
                TranKind::kDebitSale},
               {"no PINBlock", {{"PINBlock", kGone}, {"DervdKey", kGone}}, kFieldPinBlock},
               {"PINBlock of 15", {{"PINBlock", "1234567890ABCDE"}}, kFieldPinBlock},
               {"no DervdKey", {{"DervdKey", kGone}}, kFieldDervdKey},
               {"DervdKey of 15", {{"DervdKey", "9876543210E0000"}}, kFieldDervdKey},
               {"DervdKey of 21", {{"DervdKey", "FFFFF9876543210E00001"}}, kFieldDervdKey},
               {"track without =", {{"Track2", "4111111111111111"}}, kParsed, TranKind::kDebitSale},
               {"Return", {{"TranCode", "Return"}}, kParsed, TranKind::kDebitReturn},
           });
}

// Checks the values debit derives itself: the total with cash back, the padded key and the account
// type letter.
TEST_F(RequestIntakeTest, DebitRecordFields) {
  CTransaction t = Receive(With(DebitSale(), {{"CashBack", "20.00"}, {"DervdKey", "9876543210E00001"}}));
  ASSERT_EQ(t.TranKind, TranKind::kDebitSale);
  EXPECT_EQ(t.PaymentKind, PaymentKind::kDebit);
  EXPECT_EQ(t.CardType, "Debit");
  // Cash back counts towards the amount to authorise: 1000 + 2000 = 3000.
  EXPECT_EQ(t.Authorize, "3000");
  EXPECT_EQ(t.CashBack, "2000");
  // The request carried 16 characters; four "F" are put in front to make the stored length 20.
  EXPECT_EQ(t.DervdKey, "FFFF9876543210E00001");
  EXPECT_EQ(t.PINBlock, "1234567890ABCDEF");
  EXPECT_TRUE(t.HasTrack2);
  EXPECT_EQ(t.Track2, kCreditTrack);
  EXPECT_EQ(t.AcctNo, "4111111111111111");
  // The track does carry an expiry, yet the debit record leaves it empty, unlike credit and EBT.
  EXPECT_EQ(t.ExpDate, "");

  t = Receive(With(DebitSale(), {{"Track2", "4111111111111111"}}));
  // Credit would take the whole track as the number here. Debit accepts the request but leaves
  // AcctNo empty, so code that needs a number cannot rely on it being filled.
  EXPECT_EQ(t.AcctNo, "");

  // The match is exact: "checking" in lower case ends up with the same letter as no Selection at
  // all. The absent case is an empty optional, which removes or omits the item.
  const struct {
    std::optional<std::string> selection;
    char accountType;
  } kSelections[] = {{"Savings", 'E'}, {"Checking", 'D'}, {"checking", 'F'}, {std::nullopt, 'F'}};
  for (const auto& s : kSelections) {
    t = Receive(With(DebitSale(), {{"Selection", s.selection}}));
    // The kind of selection is printed on failure, with a substitute text because the absent case
    // has no string to show.
    EXPECT_EQ(t.AccountType, s.accountType) << s.selection.value_or("(absent)");
  }
}

// --- EBT

PosRequest EbtFoodSale() {
  // Built on the debit sale, so a change to its track, purchase or PIN items also changes the EBT
  // tests.
  return With(DebitSale(), {{"TranType", "EBT"}, {"CardType", "Foodstamp"}});
}

// The rules depend on the pair of card type and TranCode, so rows for food and cash stand side by
// side.
TEST_F(RequestIntakeTest, EbtChecksInTheirOrder) {
  // Turns the swiped base into a keyed request. No ExpDate is given, which EBT accepts.
  const Edits keyed = {{"Track2", kGone}, {"AcctNo", "6001234567890123"}};
  // Takes the first list by value, so the shared one stays unchanged. The additions go last, and
  // rows that name AcctNo a second time need the later edit to win.
  auto plus = [](Edits edits, const Edits& more) {
    edits.insert(edits.end(), more.begin(), more.end());
    return edits;
  };
  // CashBack passes only for a cash Sale: a food Sale and a cash Return both refuse it. Vouchers
  // need an AuthCode and a VoucherNo in place of a PIN, while Balance needs the PIN but no
  // Purchase. The card text may have up to 130 characters. That row of sixes would fail a Luhn
  // test, its sum being 65 x 9 = 585, so its acceptance also shows that EBT does not apply one.
  RunCases(EbtFoodSale(),
           {
               {"no TranCode", {{"TranCode", kGone}, {"CardType", kGone}}, kFieldTranCode},
               {"no CardType", {{"CardType", kGone}, {"TranCode", "Voucher"}}, kFieldCardType},
               {"CardType Credit", {{"CardType", "Credit"}}, kFieldCardType},
               {"cash Voucher", {{"CardType", "Cash"}, {"TranCode", "Voucher"}}, kFieldTranCode},
               {"track of 38", {{"Track2", kTrack38}}, kFieldMagStripe},
               {"keyed without AcctNo", {{"Track2", kGone}}, kFieldAccountNumber},
               {"keyed ExpDate of 3", plus(keyed, {{"ExpDate", "125"}}), kFieldExpirationDate},
               {"card text of 7", {{"Track2", "1234567"}}, kFieldAccountNumber},
               {"card text of 131", plus(keyed, {{"AcctNo", std::string(131, '6')}}),
                kFieldAccountNumber},
               {"card text of 130", plus(keyed, {{"AcctNo", std::string(130, '6')}}), kParsed,
                TranKind::kEbtFoodSale},
               {"no Purchase", {{"Purchase", kGone}}, kFieldPurchaseAmount},
               {"food Sale with CashBack", {{"CashBack", "5.00"}}, kFieldCashBackAmount},
               {"cash Sale with CashBack", {{"CardType", "Cash"}, {"CashBack", "5.00"}}, kParsed,
                TranKind::kEbtCashSale},
               {"cash Sale with bad CashBack", {{"CardType", "Cash"}, {"CashBack", "5"}},
                kFieldCashBackAmount},
               {"cash Return with CashBack",
                {{"CardType", "Cash"}, {"TranCode", "Return"}, {"CashBack", "5.00"}},
                kFieldCashBackAmount},
               {"zero amount", {{"Purchase", "0.00"}}, kFieldAuthAmount},
               {"Voucher without AuthCode", {{"TranCode", "Voucher"}, {"VoucherNo", "V1"}},
                kFieldAuthCode},
               {"Voucher without VoucherNo", {{"TranCode", "Voucher"}, {"AuthCode", "A1"}},
                kFieldVoucherNo},
               {"Voucher needs no PIN",
                {{"TranCode", "Voucher"}, {"AuthCode", "A1"}, {"VoucherNo", "V1"},
                 {"PINBlock", kGone}},
                kParsed, TranKind::kEbtVoucher},
               {"VoucherReturn",
                {{"TranCode", "VoucherReturn"}, {"AuthCode", "A1"}, {"VoucherNo", "V1"}}, kParsed,
                TranKind::kEbtVoucherReturn},
               {"no PINBlock", {{"PINBlock", kGone}}, kFieldPinBlock},
               {"DervdKey of 21", {{"DervdKey", "FFFFF9876543210E00001"}}, kFieldDervdKey},
               {"food Return", {{"TranCode", "Return"}}, kParsed, TranKind::kEbtFoodReturn},
               {"cash Return", {{"CardType", "Cash"}, {"TranCode", "Return"}}, kParsed,
                TranKind::kEbtCashReturn},
               {"food Balance needs no amount", {{"TranCode", "Balance"}, {"Purchase", kGone}},
                kParsed, TranKind::kEbtBalance},
               {"cash Balance", {{"CardType", "Cash"}, {"TranCode", "Balance"}}, kParsed,
                TranKind::kEbtBalance},
               {"Balance still needs the PIN", {{"TranCode", "Balance"}, {"PINBlock", kGone}},
                kFieldPinBlock},
           });
}

// Compares a keyed food sale, a swiped cash sale and a track without "=", which fill the number
// and expiry in three different ways.
TEST_F(RequestIntakeTest, EbtRecordFields) {
  CTransaction t = Receive(With(EbtFoodSale(), {{"Track2", kGone},
                                                {"AcctNo", "6001234567890123"},
                                                {"RefNo", "12345678901234567890"},
                                                {"InvoiceNo", "ABCDEFGHIJKLMNOPQRST"}}));
  ASSERT_EQ(t.TranKind, TranKind::kEbtFoodSale);
  EXPECT_EQ(t.PaymentKind, PaymentKind::kEbt);
  EXPECT_EQ(t.AccountType, 'Y');
  EXPECT_EQ(t.CardType, "Foodstamp");
  EXPECT_EQ(t.AcctNo, "6001234567890123");
  // No expiry was sent; a keyed EBT request gets this fixed value instead of an empty field.
  EXPECT_EQ(t.ExpDate, "1249");
  // Both reference texts had 20 characters and are cut to the first 16 rather than refused.
  EXPECT_EQ(t.RefNo, "1234567890123456");
  EXPECT_EQ(t.InvoiceNo, "ABCDEFGHIJKLMNOP");

  t = Receive(With(EbtFoodSale(), {{"CardType", "Cash"}, {"CashBack", "5.00"}}));
  EXPECT_EQ(t.AccountType, 'Z');
  EXPECT_EQ(t.CardType, "Cash");
  // The purchase of 10.00 plus cash back of 5.00.
  EXPECT_EQ(t.Authorize, "1500");
  EXPECT_EQ(t.AcctNo, "4111111111111111");
  // Taken from the track, with year and month swapped as for credit, although debit leaves it
  // empty for the same track.
  EXPECT_EQ(t.ExpDate, "1225");

  // A track without "=" carries no number of its own.
  t = Receive(With(EbtFoodSale(), {{"Track2", "6001234567890123"}}));
  // Accepted even though no account number could be found; the full text remains available in
  // Track2.
  EXPECT_EQ(t.TranKind, TranKind::kEbtFoodSale);
  EXPECT_EQ(t.AcctNo, "");
  EXPECT_EQ(t.Track2, "6001234567890123");
}

// --- Check authorisation

PosRequest CheckAuthByMicr() {
  // Identifies the payer by the check itself: AcctNo is here the account on the check, not a card
  // number.
  return {{"TStream", "Transaction"}, {"TranType", "CheckAuth"}, {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},      {"RefNo", "REF1"},
          {"MICR", "Reader"},         {"RoutingNo", "011000015"}, {"AcctNo", "123456789"},
          {"SequenceNo", "1001"},     {"Purchase", "10.00"}};
}

PosRequest CheckAuthByLicence() {
  // Taking away the MICR item is what selects the licence checks; the other MICR items go too, so
  // that none of them can be mistaken for licence data.
  return With(CheckAuthByMicr(), {{"MICR", kGone},
                                  {"RoutingNo", kGone},
                                  {"AcctNo", kGone},
                                  {"SequenceNo", kGone},
                                  {"DriversLicense", "D1234567"},
                                  {"StateCode", "CA"},
                                  {"DateOfBirth", "19700101"}});
}

// The MICR value is matched exactly, so "reader" is refused although "Reader" is accepted.
TEST_F(RequestIntakeTest, CheckAuthByMicrChecksInTheirOrder) {
  // Most refusal rows also remove the next item in line, which ties each code to its place in the
  // order. The row named "read" has no edits and shows that the base request itself is accepted.
  RunCases(CheckAuthByMicr(),
           {
               {"TranCode outside the table", {{"TranCode", "Return"}}, kFieldTranCode},
               {"MICR neither Reader nor Keyed", {{"MICR", "reader"}, {"RoutingNo", kGone}},
                kFieldMicrInputType},
               {"no RoutingNo", {{"RoutingNo", kGone}, {"AcctNo", kGone}}, kFieldRoutingNumber},
               {"no AcctNo", {{"AcctNo", kGone}, {"SequenceNo", kGone}}, kFieldAccountNumber},
               {"no SequenceNo", {{"SequenceNo", kGone}, {"Purchase", kGone}}, kFieldSequenceNumber},
               {"no Purchase", {{"Purchase", kGone}}, kFieldPurchaseAmount},
               {"zero amount", {{"Purchase", "0.00"}}, kFieldAuthAmount},
               {"read", {}, kParsed, TranKind::kCheckAuthSale},
               {"keyed", {{"MICR", "Keyed"}}, kParsed, TranKind::kCheckAuthSale},
           });
}

// The licence can come from its own item or from a track, and a track takes precedence even when
// it is the worse of the two.
TEST_F(RequestIntakeTest, CheckAuthByLicenceChecksInTheirOrder) {
  // The row "track licence of 5" still has a valid DriversLicense item and is refused for the
  // track text before "=". A track without "=" is refused too rather than falling back to the
  // item. Six characters are enough: "D12345" passes with no item present. A StateCode of three
  // characters is refused here.
  RunCases(CheckAuthByLicence(),
           {
               {"no licence", {{"DriversLicense", kGone}, {"StateCode", kGone}}, kFieldDriversLicense},
               {"licence of 5", {{"DriversLicense", "D1234"}}, kFieldDriversLicense},
               {"track without =", {{"Track2", "D1234567"}}, kFieldMagStripe},
               {"track licence of 5", {{"Track2", "D1234=700101"}}, kFieldDriversLicense},
               {"track licence of 6", {{"Track2", "D12345=700101"}, {"DriversLicense", kGone}},
                kParsed, TranKind::kCheckAuthSale},
               {"no StateCode", {{"StateCode", kGone}, {"DateOfBirth", kGone}}, kFieldStateCode},
               {"StateCode of 3", {{"StateCode", "CAL"}}, kFieldStateCode},
               {"no DateOfBirth", {{"DateOfBirth", kGone}, {"Purchase", kGone}}, kFieldDateOfBirth},
               {"no Purchase", {{"Purchase", kGone}}, kFieldPurchaseAmount},
               {"licence", {}, kParsed, TranKind::kCheckAuthSale},
           });
}

// Shows how the way the check was identified decides the entry mode, the card type and what is
// stored as the account number.
TEST_F(RequestIntakeTest, CheckAuthRecordFields) {
  // Entry mode is 0 for a read MICR, 1 for a keyed one and 2 for a licence. With a MICR the state
  // is optional and "CAX" is cut to "CA", not refused. A licence request always becomes a personal
  // check in these rows, even when a company check was asked for.
  const struct {
    const char* name;
    PosRequest request;
    int entryMode;
    std::string cardType;
    std::string acctNo;
    std::string stateCode;
  } kCases[] = {
      {"read MICR", With(CheckAuthByMicr(), {{"StateCode", "CAX"}}), 0, "PersonalCheck", "123456789",
       "CA"},
      {"keyed MICR, company check", With(CheckAuthByMicr(), {{"MICR", "Keyed"}, {"CardType", "CompanyCheck"}}),
       1, "CompanyCheck", "123456789", ""},
      {"licence, company check asked", With(CheckAuthByLicence(), {{"CardType", "CompanyCheck"}}), 2,
       "PersonalCheck", "D1234567", "CA"},
      {"licence from the track",
       With(CheckAuthByLicence(), {{"Track2", "CA1234567=700101"}, {"DriversLicense", "IGNORED"}}), 2,
       "PersonalCheck", "CA1234567", "CA"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A RefNo of 20 characters is added to every row, so the cut to 16 is checked for each entry
    // mode.
    const CTransaction t = Receive(With(c.request, {{"RefNo", "12345678901234567890"}}));
    ASSERT_EQ(t.TranKind, TranKind::kCheckAuthSale);
    EXPECT_EQ(t.PaymentKind, PaymentKind::kCheckAuth);
    EXPECT_EQ(t.CheckEntryMode, c.entryMode);
    EXPECT_EQ(t.CardType, c.cardType);
    EXPECT_EQ(t.AcctNo, c.acctNo);
    EXPECT_EQ(t.StateCode, c.stateCode);
    EXPECT_EQ(t.Authorize, "1000");
    EXPECT_EQ(t.RefNo, "1234567890123456");
    if (c.entryMode == 2) {
      // The licence is stored twice, as account number and as licence. In the track row both hold
      // "CA1234567", so the DriversLicense item "IGNORED" has left nothing behind.
      EXPECT_EQ(t.DriversLicense, c.acctNo);
      EXPECT_EQ(t.DateOfBirth, "19700101");
    } else {
      EXPECT_EQ(t.RoutingNo, "011000015");
      EXPECT_EQ(t.SequenceNo, "1001");
    }
  }
}

// --- Electronic check

PosRequest ECheckSale() {
  // CardType is left out on purpose of the base items, and the record is later expected to hold
  // "PersonalCheck" all the same.
  return {{"TStream", "Transaction"}, {"TranType", "ECheck"},    {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},     {"RefNo", "REF1"},
          {"MICR", "Reader"},         {"RawTOAD", "T011000015T123456789O1001"},
          {"DriversLicense", "D1234567"}, {"StateCode", "CA"},   {"PhoneNo", "5551234567"},
          {"Purchase", "10.00"}};
}

// Presence and length of the licence, state and phone are checked in two separate rounds, and the
// rows are paired to hold that order.
TEST_F(RequestIntakeTest, ECheckChecksInTheirOrder) {
  // "no PhoneNo" also has a StateCode of one character and expects the phone code, so all three
  // items must be present before any length is looked at. The lengths then go state, licence,
  // phone: a one-character state beats a licence of 17, which in turn beats a phone of 11. An
  // empty StateCode counts as present and passes. A missing MICR has a result code of its own,
  // apart from the one for a keyed MICR.
  RunCases(ECheckSale(),
           {
               {"TranCode outside the table", {{"TranCode", "Return"}}, kFieldTranCode},
               {"company check", {{"CardType", "CompanyCheck"}, {"MICR", kGone}}, kFieldCardType},
               {"no MICR", {{"MICR", kGone}, {"RawTOAD", kGone}}, kResultMicrRequired},
               {"keyed MICR", {{"MICR", "Keyed"}, {"RawTOAD", kGone}}, kFieldMicrInputType},
               {"no RawTOAD", {{"RawTOAD", kGone}, {"DriversLicense", kGone}}, kFieldRawToad},
               {"RawTOAD of 81", {{"RawTOAD", std::string(81, 'T')}}, kFieldRawToad},
               {"no DriversLicense", {{"DriversLicense", kGone}, {"StateCode", kGone}},
                kFieldDriversLicense},
               {"no StateCode", {{"StateCode", kGone}, {"PhoneNo", kGone}}, kFieldStateCode},
               {"no PhoneNo", {{"PhoneNo", kGone}, {"StateCode", "C"}}, kFieldPhoneNumber},
               {"StateCode of 1", {{"StateCode", "C"}, {"DriversLicense", std::string(17, 'D')}},
                kFieldStateCode},
               {"licence of 17", {{"DriversLicense", std::string(17, 'D')}, {"PhoneNo", "55512345678"}},
                kFieldDriversLicense},
               {"PhoneNo of 11", {{"PhoneNo", "55512345678"}, {"Purchase", kGone}}, kFieldPhoneNumber},
               {"no Purchase", {{"Purchase", kGone}}, kFieldPurchaseAmount},
               {"zero amount", {{"Purchase", "0.00"}}, kFieldAuthAmount},
               {"empty StateCode", {{"StateCode", ""}}, kParsed, TranKind::kECheckSale},
               {"personal check named", {{"CardType", "PersonalCheck"}}, kParsed, TranKind::kECheckSale},
               {"VoidSale", {{"TranCode", "VoidSale"}}, kParsed, TranKind::kECheckVoidSale},
           });

  const CTransaction t = Receive(ECheckSale());
  EXPECT_EQ(t.PaymentKind, PaymentKind::kECheck);
  EXPECT_EQ(t.CardType, "PersonalCheck");
  EXPECT_EQ(t.CheckEntryMode, 0);
  // Set although the request has no Track2 item, so for this payment kind the flag does not mean
  // that Track2 holds text.
  EXPECT_TRUE(t.HasTrack2);
  EXPECT_EQ(t.RawTOAD, "T011000015T123456789O1001");
  EXPECT_EQ(t.DriversLicense, "D1234567");
  EXPECT_EQ(t.StateCode, "CA");
  EXPECT_EQ(t.PhoneNo, "5551234567");
  EXPECT_EQ(t.Authorize, "1000");
}

// --- Card checks and kind names

TEST(CardChecksTest, CardTypeFromPan) {
  // Prefix and length both count. The "M/C" range runs from 2221 to 2720 and ends at 2721, but
  // 2221 with 15 digits is "OTHER"; any of the 5 prefixes tried passes with 16 digits. "VISA"
  // accepts 13, 16 and 19 digits, not 15. The 35 prefixes count from 3528 to 3589, and 6011 fits
  // 16 or 19 digits but not 15 or 20. Most rows sit just inside or just outside such a limit.
  const struct {
    std::string pan;
    const char* type;
  } kCases[] = {
      {"2221000000000009", "M/C"},   {"2720990000000000", "M/C"},   {"2720999999999999", "M/C"},
      {"2721000000000000", "OTHER"}, {"2220990000000000", "OTHER"}, {"222100000000000", "OTHER"},
      {"378282246310005", "AMEX"},   {"341111111111111", "AMEX"},   {"351111111111111", "OTHER"},
      {"36111111111111", "DCVR"},    {"37111111111111", "OTHER"},   {"3000111111111111", "DCVR"},
      {"3528111111111111", "DCVR"},  {"3590111111111111", "OTHER"}, {"3800111111111111", "DCVR"},
      {"3999111111111111", "DCVR"},  {"3799111111111111", "OTHER"}, {"3099111111111111", "DCVR"},
      {"3589111111111111", "DCVR"},  {"3527111111111111", "OTHER"},
      {"3100111111111111", "OTHER"}, {"4111111111111", "VISA"},     {"4111111111111111", "VISA"},
      {"4111111111111111111", "VISA"}, {"411111111111111", "OTHER"}, {"5011111111111111", "M/C"},
      {"5911111111111111", "M/C"},   {"551111111111111", "OTHER"},  {"6011000000000004", "DCVR"},
      {"601100000000000", "OTHER"},  {"6011000000000000004", "DCVR"}, {"60110000000000000040", "OTHER"},
      {"6221260000000000", "DCVR"},  {"6221250000000000", "OTHER"}, {"6229250000000000", "DCVR"},
      {"6240000000000000", "DCVR"},  {"6282000000000000", "DCVR"},  {"6290000000000000", "OTHER"},
      {"6400000000000000", "DCVR"},  {"6599990000000000", "DCVR"},  {"6600000000000000", "OTHER"},
      {"", "OTHER"},                 {"1111111111111111", "OTHER"}, {"9111111111111111", "OTHER"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CTransaction::CardTypeFromPan(c.pan), c.type) << c.pan;
}

// The number is tested on its own here, without any length rule, so very short texts can be valid.
TEST(CardChecksTest, IsLuhnValid) {
  // "18" passes because 8 plus the doubled 1 gives 10. The two 11-digit numbers differ only in the
  // last digit, with sums of 70 and 67. An empty text is refused although its sum would be 0, and
  // the credit checks depend on that for a track that begins with "=".
  const struct {
    const char* pan;
    bool valid;
  } kCases[] = {
      {"4111111111111111", true}, {"4111111111111112", false}, {"378282246310005", true},
      {"6011000000000004", true}, {"79927398713", true},       {"79927398710", false},
      {"0", true},                {"", false},                 {"18", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(CTransaction::IsLuhnValid(c.pan), c.valid) << c.pan;
}

// A name does not lead back to one kind: 1, 25, 27, 29, 34 and 35 are all "Sale", so the number
// has to be kept where the payment family matters.
TEST(CardChecksTest, KindNames) {
  // Uses plain numbers instead of the constants, so renumbering a kind shows up here. Besides 0
  // and -1, the rows cover gaps inside the range, 17 and 39, and 41 just after the last name
  // tested; each must give "INVALID".
  const struct {
    int kind;
    const char* name;
  } kCases[] = {
      {0, "INVALID"},  {1, "Sale"},   {12, "ReverseFSASale"}, {13, "SaleByRecordNo"}, {17, "INVALID"},
      {18, "PreAuthByRecordNo"}, {24, "ReverseFSASaleByRecordNo"}, {25, "Sale"}, {26, "Return"},
      {27, "Sale"},    {29, "Sale"},  {31, "Voucher"}, {32, "VoucherReturn"}, {33, "Balance"},
      {34, "Sale"},    {35, "Sale"},  {36, "VoidSale"}, {37, "BatchSummary"}, {38, "BatchClose"},
      {39, "INVALID"}, {40, "ServerVersion"}, {41, "INVALID"}, {-1, "INVALID"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CTransaction::KindName(c.kind), c.name) << c.kind;
}

}  // namespace
}  // namespace intake_test
