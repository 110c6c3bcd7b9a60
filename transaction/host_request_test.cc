// Host request messages against golden texts written by hand from the message layouts.
// In the golden texts "^" stands for FS and D for the fixed descriptor; length fields were
// counted by hand.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_folder.h"
#include "config/test_params.h"
#include "foundation/operator_alerts.h"
#include "transaction/result_codes.h"
#include "transaction/stan_file.h"
#include "transaction/transaction.h"

namespace {

// 36 characters, two blanks at the end included. With its FS and the eight characters of
// "111^045^" that makes the 45 seen in most "111" segments.
const std::string D = "0100300000000000000000000000MXW214  ";
// 37 characters. Cut after "=2512" it loses 16 of them, which tells a cut track from a whole one
// in the golden texts.
const std::string kTrack = "4111111111111111=25121010000012300000";
// DervdKey followed by PINBlock, joined as the builders send them in one field.
const std::string kPinData = "FFFF9876543210E00001" "1234567890ABCDEF";

// The assertion leaves only this helper when the write fails; the calling test is marked failed
// but runs on.
void WriteStanFile(const std::string& content) { ASSERT_TRUE(testsupport::SaveFileText(kStanFileName, content)); }

// Applied to expected texts, not to built ones. A golden text therefore cannot hold a literal "^".
std::string Fs(std::string text) {
  std::replace(text.begin(), text.end(), '^', '\x1c');
  return text;
}

// The two ids make nine characters together, which puts the transaction code at position 34: 20
// characters up to "HC42", then 4 + 9 + 1. Tests that need another position set their own ids.
CTransaction Record(int kind) {
  CTransaction t;
  t.TranKind = kind;
  t.MerchantID = "12345678";
  t.TerminalID = "9";
  return t;
}

// Purchase and Authorize are equal here; the credit body sends Authorize.
CTransaction KeyedCredit(int kind) {
  CTransaction t = Record(kind);
  t.AcctNo = "4111111111111111";
  t.ExpDate = "1225";
  t.Purchase = "1000";
  t.Authorize = "1000";
  return t;
}

// Keeps the keyed number and expiry, so the golden texts also show that a track takes their place.
CTransaction SwipedCredit(int kind) {
  CTransaction t = KeyedCredit(kind);
  t.Track2 = kTrack;
  t.HasTrack2 = true;
  return t;
}

// Each test gets its own folder and the same two parameters. Build goes through BuildHostRequest
// rather than a single builder, so STAN, reference and choice of builder are tested along with the
// text.
class HostRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the setup if no folder could be made, before the configuration directory is pointed at
    // it.
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.Path());
    // The token type id ends the "TAP" prefix and the totals password is the fourth field of a
    // batch body.
    SetParams({{PARAM_TOKEN_TYPE_ID, "7Q2K"}, {PARAM_TOTALS_PASSWORD, "135790"}});
  }

  // Builds with the given STAN: the counter file is set one below it.
  std::string Build(CTransaction& t, int stan) {
    // NextStan hands out the stored number plus one: for 42 the file holds 41.
    WriteStanFile(std::to_string(stan - 1) + "\r\n");
    // A refusal is recorded without stopping, and the comparison in the caller then shows the text
    // as well.
    EXPECT_TRUE(t.BuildHostRequest());
    return t.HostRequest;
  }

  testsupport::TempFolder folder_;
};

// --- credit ---------------------------------------------------------------------------------

struct CreditCase {
  // Becomes part of the test name, so it must be unique in the suite and made of letters and
  // digits.
  const char* name;
  // A function rather than a finished record: the transaction is made inside the running test,
  // after SetUp.
  std::function<CTransaction()> record;
  // Written with "^" for FS; the test converts it.
  std::string expected;
  // The reference expected in StanText after the build: the padded STAN, or the RefNo for kinds
  // that refer to an earlier transaction.
  std::string stanText;
};

// GoogleTest finds this by argument lookup and prints the name where it would otherwise dump the
// bytes of the struct.
void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

class CreditMessageTest : public HostRequestTest,
                          public ::testing::WithParamInterface<CreditCase> {};

// Stan is 42 in every case, also where the message carries a RefNo: the counter moves on whichever
// reference is sent.
TEST_P(CreditMessageTest, MatchesGoldenText) {
  CTransaction t = GetParam().record();
  EXPECT_EQ(Build(t, 42), Fs(GetParam().expected));
  EXPECT_EQ(t.StanText, GetParam().stanText);
  EXPECT_EQ(t.Stan, 42);
}

// A length counts from its own segment code to the closing FS, and the first one from "100". For
// the keyed sale, "100^074^" is 8 characters and the body from "0^HC42" to the last "0^" is 66,
// together 74. When a case changes a field, its length moves by the same number: a whole track of
// 37 in place of number and expiry adds 16 and gives 90.
INSTANTIATE_TEST_SUITE_P(
    Credit, CreditMessageTest,
    ::testing::Values(
        CreditCase{"KeyedSale", [] { return KeyedCredit(TranKind::kSale); },
                   "ATL105^02^100^074^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"SwipedSale", [] { return SwipedCredit(TranKind::kSale); },
                   "ATL105^02^100^090^0^HC42123456789^0020^" + kTrack +
                       "^^01^^1000^^^000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"SwipedVoidSaleCutsTrackAndSendsRefNo",
                   [] {
                     CTransaction t = SwipedCredit(TranKind::kVoidSale);
                     // The reference loses two characters against a six-digit STAN and the
                     // AuthCode adds six, so the cut track, as long as number and expiry, gives 74
                     // - 2 + 6 = 78.
                     t.RefNo = "7788";
                     t.AuthCode = "A1B2C3";
                     return t;
                   },
                   "ATL105^02^100^078^0^HC42123456789^8020^4111111111111111=2512^^01^^1000^^^"
                   "7788^A1B2C3^^0^111^045^" + D + "^",
                   "7788"},
        CreditCase{"SwipedPreAuthCaptureCutsTrack",
                   [] {
                     // A capture is cut like a void but keeps code '0', unlike the void's '8'.
                     CTransaction t = SwipedCredit(TranKind::kPreAuthCapture);
                     t.RefNo = "3141";
                     t.AuthCode = "PA0001";
                     return t;
                   },
                   "ATL105^02^100^078^0^HC42123456789^0020^4111111111111111=2512^^01^^1000^^^"
                   "3141^PA0001^^0^111^045^" + D + "^",
                   "3141"},
        CreditCase{"SwipedReturnKeepsWholeTrack",
                   [] {
                     CTransaction t = SwipedCredit(TranKind::kReturn);
                     t.AuthCode = "A1B2C3";  // not sent for a return
                     // Turns the closing "0" of the body into "1".
                     t.PartialAuthAllowed = true;
                     return t;
                   },
                   "ATL105^02^100^090^0^HC42123456789^7020^" + kTrack +
                       "^^01^^1000^^^000042^^^1^111^045^" + D + "^",
                   "000042"},
        CreditCase{"TokenRequestedPrefixesAccount",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kSale);
                     // The 25 characters of the prefix join the account number in one field,
                     // taking the length from 74 to 99.
                     t.TokenRequested = true;
                     return t;
                   },
                   "ATL105^02^100^099^0^HC42123456789^0020^TAP0000424000000000007Q2K"
                   "4111111111111111^1225^^01^^1000^^^000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"TokenRequestedPrefixesTrack",
                   [] {
                     // An authorisation, so the code is '3'; the prefix stands before the whole
                     // track and 90 + 25 gives 115.
                     CTransaction t = SwipedCredit(TranKind::kAuthOnly);
                     t.TokenRequested = true;
                     return t;
                   },
                   "ATL105^02^100^115^0^HC42123456789^3020^TAP0000424000000000007Q2K" + kTrack +
                       "^^01^^1000^^^000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"TaxAndEverySubField",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kSale);
                     // Segment "104" stands before "111", and its length is 8 + 7 for "PO-778" + 4
                     // for "125" + 5 empty fields = 24.
                     t.HasTax = true;
                     t.Tax = "125";
                     t.CustomerCode = "PO-778";
                     t.HasZip = true;
                     t.Zip = "30301";
                     // Cut to 20 characters, which leaves "12 Peachtree Street " with its blank.
                     // The sub-field holds 9 + 20 = 29.
                     t.Address = "12 Peachtree Street NE Apt 4";
                     t.HasCVV = true;
                     t.CVVData = "123";
                     // The sub-fields add 35 for the address, 9 for the CVV and 9 for contactless
                     // to the 45 of the descriptor segment: 98.
                     t.Contactless = true;
                     t.PartialAuthAllowed = true;
                     return t;
                   },
                   "ATL105^02^100^074^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^^^1^104^024^PO-778^125^^^^^^111^098^00302930301    12 Peachtree "
                   "Street 004003123005003918" + D + "^",
                   "000042"},
        CreditCase{"FourDigitCvvAndLongZip",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kSale);
                     t.HasZip = true;
                     // The first nine characters are kept, so nothing is padded; with "1 Main" the
                     // sub-field length is 9 + 6 = 15.
                     t.Zip = "303011234XYZ";
                     t.Address = "1 Main";
                     t.HasCVV = true;
                     t.CVVData = "1234";
                     return t;
                   },
                   "ATL105^02^100^074^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^^^0^111^076^003015303011234" "1 Main004004" "1234" + D + "^",
                   "000042"},
        CreditCase{"CvvOfFiveDigitsAddsNothing",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kSale);
                     t.HasCVV = true;
                     // Outside the accepted three or four digits: the sub-field is missing and the
                     // length stays "045".
                     t.CVVData = "12345";
                     return t;
                   },
                   "ATL105^02^100^074^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"CvvWithLetterAddsNothing",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kSale);
                     t.HasCVV = true;
                     // The right length but not all digits, so it is left out as well.
                     t.CVVData = "12A";
                     return t;
                   },
                   "ATL105^02^100^074^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"VoiceAuthCarriesAuthCode",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kVoiceAuth);
                     t.AuthCode = "V00001";
                     t.RefNo = "1234";  // a voice authorisation sends the STAN
                     return t;
                   },
                   "ATL105^02^100^080^0^HC42123456789^0020^4111111111111111^1225^^01^^1000^^^"
                   "000042^V00001^^0^111^045^" + D + "^",
                   "000042"},
        CreditCase{"KeyedVoidReturnByRecordNo",
                   [] {
                     CTransaction t = KeyedCredit(TranKind::kVoidReturnByRecordNo);
                     t.RefNo = "REF9";
                     // AuthCode and RefNo cancel out in length: two more and two fewer than the
                     // keyed sale, so 74 again.
                     t.AuthCode = "U1";
                     return t;
                   },
                   "ATL105^02^100^074^0^HC42123456789^U020^4111111111111111^1225^^01^^1000^^^"
                   "REF9^U1^^0^111^045^" + D + "^",
                   "REF9"}),
    [](const ::testing::TestParamInfo<CreditCase>& info) { return std::string(info.param.name); });

// A token given by the client supplies number and expiry, with use character '0' in the prefix
// instead of the '4' of a token request.
TEST_F(HostRequestTest, GivenTokenIsSentAndReplacesCardData) {
  CTransaction t = Record(TranKind::kBalanceByRecordNo);
  t.TokenGiven = true;
  // The third part is not sent; the builder reads the first two.
  t.RecordNo = "9876543210123456|1226|VISA";
  t.Authorize = "0";
  // Must be gone afterwards: the builder stores the token's number over it.
  t.AcctNo = "stale";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^096^0^HC42123456789^E020^TAP0000420000000000007Q2K9876543210123456^"
               "1226^^01^^0^^^000042^^^0^111^045^" + D + "^"));
  EXPECT_EQ(t.AcctNo, "9876543210123456");
  EXPECT_EQ(t.ExpDate, "1226");
}

// For a void StanText is the RefNo, so "R77" appears twice: inside the "TAP" prefix, which shrinks
// to 22 characters, and in the reference field.
TEST_F(HostRequestTest, GivenTokenOnVoidUsesClientReference) {
  CTransaction t = Record(TranKind::kVoidSaleByRecordNo);
  t.TokenGiven = true;
  t.RecordNo = "5454|0127";
  t.RefNo = "R77";
  t.AuthCode = "OK1234";
  t.Authorize = "2500";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^087^0^HC42123456789^8020^TAPR770000000000007Q2K5454^0127^^01^^"
               "2500^^^R77^OK1234^^0^111^045^" + D + "^"));
}

// --- healthcare -----------------------------------------------------------------------------

TEST_F(HostRequestTest, HealthcareSaleWithOneAmount) {
  CTransaction t = KeyedCredit(TranKind::kFsaSale);
  t.FSAVision = "500";
  // Shorter than the default "1000" by one character, so the body length is 73.
  t.Authorize = "500";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^03^100^073^0^HC42123456789^0020^4111111111111111^1225^^01^^500^^^000042^^"
               "^1^102^047^O02893O2100\\2500\\500\\894O2100\\2500\\500^111^052^" + D +
               "012001M^"));
}

// The reversing kind without a record number: code '8', cut track, AuthCode, and the client's
// RefNo as reference.
TEST_F(HostRequestTest, HealthcareReversalWithSeveralAmounts) {
  CTransaction t = SwipedCredit(TranKind::kReverseFsaSale);
  t.RefNo = "5566";
  t.AuthCode = "XY12";
  // The amounts are set out of order on purpose: the message lists them by code, 890, 891, 892,
  // and then 894. Vision is not set and leaves no entry.
  t.FSAPrescription = "1500";
  t.FSAClinical = "2000";
  t.FSADental = "300";
  t.Authorize = "3800";
  // The CVV sub-field adds nine characters before the descriptor, 52 + 9 = 61.
  t.HasCVV = true;
  t.CVVData = "999";
  t.Contactless = true;  // no contactless sub-field in healthcare
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^03^100^076^0^HC42123456789^8020^4111111111111111=2512^^01^^3800^^^5566^XY12"
               "^^1^102^089^O04890O2100\\22000\\2000\\891O2100\\2300\\300\\892O2100\\21500\\1500"
               "\\894O2100\\23800\\3800^111^061^004003999" + D + "012001M^"));
  EXPECT_EQ(t.StanText, "5566");
}

// Same code '8' and AuthCode as the other reversing kind, but the track stays whole. No single
// amount is given, so the "894" total stands alone behind "O01".
TEST_F(HostRequestTest, HealthcareByRecordNoKeepsTrackWhole) {
  CTransaction t = SwipedCredit(TranKind::kReverseFsaSaleByRecordNo);
  t.RefNo = "66";
  t.AuthCode = "AB";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^03^100^088^0^HC42123456789^8020^" + kTrack + "^^01^^1000^^^66^AB^^1^102^"
               "031^O01894O2100\\21000\\1000^111^052^" + D + "012001M^"));
}

// --- debit and EBT --------------------------------------------------------------------------

TEST_F(HostRequestTest, DebitSaleAndReturn) {
  // Purchase and cash back go out as separate fields; the Authorize total set below is not in the
  // debit message.
  CTransaction sale = Record(TranKind::kDebitSale);
  sale.Track2 = "6011000990139424=2512101";
  sale.HasTrack2 = true;
  sale.DervdKey = "FFFF9876543210E00001";
  sale.PINBlock = "1234567890ABCDEF";
  sale.Purchase = "2000";
  sale.CashBack = "500";
  sale.Authorize = "2500";
  EXPECT_EQ(Build(sale, 42),
            Fs("ATL105^02^100^116^0^HC42123456789^0011^6011000990139424=2512101^" + kPinData +
               "^01^^2000^^500^000042^^^0^111^045^" + D + "^"));

  // The copy still holds the sale's message, which the new build replaces completely.
  CTransaction giveBack = sale;
  giveBack.TranKind = TranKind::kDebitReturn;
  // The field stays but is empty, so the length drops by the three characters of "500", from 116
  // to 113.
  giveBack.CashBack = "";
  giveBack.PartialAuthAllowed = true;
  EXPECT_EQ(Build(giveBack, 43),
            Fs("ATL105^02^100^113^0^HC42123456789^7011^6011000990139424=2512101^" + kPinData +
               "^01^^2000^^^000043^^^1^111^045^" + D + "^"));
}

TEST_F(HostRequestTest, EbtFoodStampSwiped) {
  CTransaction t = Record(TranKind::kEbtFoodSale);
  // 'Y' selects "073", which with the sale's '0' makes the code "0073".
  t.AccountType = 'Y';
  t.Track2 = "6001234567890123=2512";
  t.HasTrack2 = true;
  t.DervdKey = "FFFF9876543210E00001";
  t.PINBlock = "1234567890ABCDEF";
  t.Purchase = "1500";
  t.Authorize = "1500";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^110^0^HC42123456789^0073^6001234567890123=2512^" + kPinData +
               "^01^^1500^^^000042^^^0^111^045^" + D + "^"));
}

TEST_F(HostRequestTest, EbtCashKeyedWithCashBack) {
  CTransaction t = Record(TranKind::kEbtCashSale);
  // Anything but 'Y' gives "074".
  t.AccountType = 'Z';
  // Without a track, number and expiry take two fields before the PIN data.
  t.AcctNo = "6001234567890123";
  t.ExpDate = "1249";
  t.DervdKey = "FFFF9876543210E00001";
  t.PINBlock = "1234567890ABCDEF";
  t.Purchase = "2000";
  t.CashBack = "1000";
  t.Authorize = "3000";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^114^0^HC42123456789^0074^6001234567890123^1249^" + kPinData +
               "^01^^2000^^1000^000042^^^0^111^045^" + D + "^"));
}

// No PIN data is set, so an empty field stands between the expiry and "01". The AuthCode is sent
// because this is a voucher.
TEST_F(HostRequestTest, EbtVoucherCarriesVoucherSegment) {
  CTransaction t = Record(TranKind::kEbtVoucher);
  t.AccountType = 'Y';
  t.AcctNo = "6001234567890123";
  t.ExpDate = "1249";
  t.Purchase = "1500";
  t.Authorize = "1500";
  t.AuthCode = "VC1234";
  // Both this and the operator id are longer than ten characters and are cut, giving the segment
  // length 8 + 11 + 11 + 2 = 32.
  t.VoucherNo = "VOUCHER12345";
  t.OperatorID = "OPERATOR-NINE";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^03^100^080^0^HC42123456789^0073^6001234567890123^1249^^01^^1500^^^000042^"
               "VC1234^^0^103^032^OPERATOR-N^VOUCHER123^^^111^045^" + D + "^"));
}

// Covers the two codes besides a sale's '0': 'E' for a balance and '7' for a return.
TEST_F(HostRequestTest, EbtBalanceAndVoucherReturnCodes) {
  CTransaction balance = Record(TranKind::kEbtBalance);
  balance.AccountType = 'Z';
  balance.Track2 = "6001234567890123=2512";
  balance.HasTrack2 = true;
  // With no amounts and no PIN data set, those fields are empty but all their separators remain.
  EXPECT_EQ(Build(balance, 42),
            Fs("ATL105^02^100^070^0^HC42123456789^E074^6001234567890123=2512^^01^^^^^000042^^^0^"
               "111^045^" + D + "^"));

  // With operator and voucher number unset, segment "103" is still sent and holds four empty
  // fields: 8 + 4 = 12.
  CTransaction giveBack = balance;
  giveBack.TranKind = TranKind::kEbtVoucherReturn;
  giveBack.AccountType = 'Y';
  giveBack.AuthCode = "VR";
  EXPECT_EQ(Build(giveBack, 42),
            Fs("ATL105^03^100^072^0^HC42123456789^7073^6001234567890123=2512^^01^^^^^000042^VR^^"
               "0^103^012^^^^^111^045^" + D + "^"));
}

// --- checks ---------------------------------------------------------------------------------

class CheckMessageTest : public HostRequestTest {
 protected:
  // Both electronic kinds start from this record; the tests change just what a void or another
  // writer needs.
  static CTransaction ECheck(int kind) {
    CTransaction t = Record(kind);
    // 26 characters, one more than the body takes, so body and segment "110" differ in the last
    // digit.
    t.RawTOAD = "t061000052t1234567890o1001";
    t.DriversLicense = "D1234567";
    t.StateCode = "GA";
    t.DateOfBirth = "1980013";  // seven characters: not sent
    t.CardType = "PersonalCheck";
    t.SequenceNo = "1001";
    t.PhoneNo = "4045551212";
    // Segment "113" carries the first six characters, "CASHIE".
    t.OperatorID = "CASHIER7";
    t.Authorize = "4500";
    // The check builder does not look at the track flag, so it must leave no trace in the message.
    t.HasTrack2 = true;
    return t;
  }
};

// With entry mode 0 routing and account number form one field. The sequence number, state and card
// type are set but not sent, because segment "110" is left out.
TEST_F(CheckMessageTest, CheckAuthorisationByMicr) {
  CTransaction t = Record(TranKind::kCheckAuthSale);
  t.CheckEntryMode = 0;
  t.RoutingNo = "061000052";
  t.AcctNo = "1234567890";
  t.SequenceNo = "1001";
  t.StateCode = "GA";
  t.CardType = "CompanyCheck";
  t.Authorize = "4500";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^071^0^HC42123456789^0042^0610000521234567890^^^^^4500^^^000042^^^"
               "0^111^045^" + D + "^"));
}

// Entry mode 2 puts the licence in the account field and adds segment "110", whose first field is
// empty because RawTOAD belongs to electronic checks.
TEST_F(CheckMessageTest, CheckAuthorisationByLicence) {
  CTransaction t = Record(TranKind::kCheckAuthSale);
  t.CheckEntryMode = 2;
  t.DriversLicense = "D1234567";
  t.AcctNo = "D1234567";
  t.StateCode = "GA";
  t.DateOfBirth = "19800131";
  // Sent as "P"; any other card type is sent as "C".
  t.CardType = "PersonalCheck";
  t.PhoneNo = "4045551212";  // only an electronic check sends it
  t.Authorize = "4500";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^02^100^060^0^HC42123456789^0042^D1234567^^^^^4500^^^000042^^^0^110^036^^"
               "D1234567^GA^19800131^P^^^^^111^045^" + D + "^"));
}

// The short date of birth leaves an empty field between "GA" and "P". Segment order is "110",
// "111", "113".
TEST_F(CheckMessageTest, ElectronicCheckSale) {
  CTransaction t = ECheck(TranKind::kECheckSale);
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^04^100^077^0^HC42123456789^0046^t061000052t1234567890o100^^^^^4500^^^"
               "000042^^^0^110^068^t061000052t1234567890o1001^D1234567^GA^^P^1001^4045551212^^^"
               "111^057^002^003^ECA^" + D + "^113^019^CASHIE^^^^^"));
}

// Against the sale, the code becomes "8046", the RefNo replaces the STAN and the AuthCode is
// filled: 77 - 2 + 6 = 81.
TEST_F(CheckMessageTest, ElectronicCheckVoid) {
  CTransaction t = ECheck(TranKind::kECheckVoidSale);
  t.RefNo = "9911";
  t.AuthCode = "EC0001";
  // Eight characters this time, so the date is sent and segment "110" grows from 68 to 76.
  t.DateOfBirth = "19800131";
  t.CardType = "CompanyCheck";
  EXPECT_EQ(Build(t, 42),
            Fs("ATL105^04^100^081^0^HC42123456789^8046^t061000052t1234567890o100^^^^^4500^^^9911^"
               "EC0001^^0^110^076^t061000052t1234567890o1001^D1234567^GA^19800131^C^1001^"
               "4045551212^^^111^057^002^003^ECA^" + D + "^113^019^CASHIE^^^^^"));
  EXPECT_EQ(t.StanText, "9911");
}

// --- batch ----------------------------------------------------------------------------------

TEST_F(HostRequestTest, BatchSummaryAndClose) {
  const struct {
    int kind;
    const char* code;
  } cases[] = {{TranKind::kBatchSummary, "333333"}, {TranKind::kBatchClose, "222222"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    CTransaction t = Record(c.kind);
    // Set to another kind first, so that the check below proves the builder changed it.
    t.PaymentKind = PaymentKind::kCredit;
    EXPECT_EQ(Build(t, 42), Fs("ATL105^01^105^081^0^HC42123456789^990^7346^135790^" +
                               std::string(c.code) + "^6274^58190734^58190734^000042^840^0^"));
    EXPECT_EQ(t.PaymentKind, PaymentKind::kBatch);
  }
}

// --- reversal rewrite -----------------------------------------------------------------------

// What AddReversal makes of a sent record.
CTransaction AsReversal(CTransaction t) {
  // The kind has to be saved before the next line overwrites it. Message and StanText are copied
  // with the record, and the rewrite depends on both.
  t.OriginalKind = t.TranKind;
  t.TranKind = TranKind::kReversal;
  return t;
}

// The rewrite looks at the character now in the message: '3' becomes 'S', and on the second pass
// 'S' is no longer '3' and becomes 'Z'.
TEST_F(HostRequestTest, ReversalOfAuthorisationSendsSThenZ) {
  CTransaction auth = KeyedCredit(TranKind::kPreAuth);
  ASSERT_EQ(Build(auth, 42),
            Fs("ATL105^02^100^074^0^HC42123456789^3020^4111111111111111^1225^^01^^1000^^^000042^"
               "^^0^111^045^" + D + "^"));

  CTransaction reversal = AsReversal(auth);
  // The reversal takes a STAN of its own for the record, while the message and StanText keep
  // 000042 of the authorisation.
  EXPECT_EQ(Build(reversal, 50),
            Fs("ATL105^02^100^074^0^HC42123456789^S020^4111111111111111^1225^^01^^1000^^^000042^"
               "^^0^111^045^" + D + "^"));
  EXPECT_EQ(reversal.Stan, 50);
  EXPECT_EQ(reversal.StanText, "000042");
  EXPECT_EQ(reversal.PaymentKind, PaymentKind::kReversal);

  // A failed reversal queued again is rewritten from the message it carries.
  EXPECT_EQ(Build(reversal, 51),
            Fs("ATL105^02^100^074^0^HC42123456789^Z020^4111111111111111^1225^^01^^1000^^^000042^"
               "^^0^111^045^" + D + "^"));
  EXPECT_EQ(reversal.StanText, "000042");
}

// Sixteen characters leave the track but the length field stays "090", since the message is edited
// in place and not framed again.
TEST_F(HostRequestTest, ReversalOfSwipedSaleCutsTrackAndKeepsLength) {
  CTransaction sale = SwipedCredit(TranKind::kSale);
  Build(sale, 42);
  CTransaction reversal = AsReversal(sale);
  const std::string expected =
      Fs("ATL105^02^100^090^0^HC42123456789^Z020^4111111111111111=2512^^01^^1000^^^000042^^^0^"
         "111^045^" + D + "^");
  EXPECT_EQ(Build(reversal, 43), expected);
  // The code is already 'Z', and exactly four characters follow "=", so the cut returns early.
  EXPECT_EQ(Build(reversal, 44), expected);  // nothing more to rewrite
}

// Position 34 holds the code only when the ids are nine characters together: shorter ids put
// it in the account number, longer ones in the terminal id, and the code would go out unchanged.
TEST_F(HostRequestTest, ReversalFindsCodeWhateverTheIdLengths) {
  // The code is found by skipping six separators. Seven id characters put it at 20 + 4 + 7 + 1 =
  // 32, and the 23 of the second case at 48.
  const struct {
    const char* merchant;
    const char* terminal;
    const char* sent;
    const char* rewritten;
  } cases[] = {
      {"4455", "001",
       "ATL105^02^100^072^0^HC424455001^3020^4111111111111111^1225^^01^^1000^^^000042^^^0^",
       "ATL105^02^100^072^0^HC424455001^S020^4111111111111111^1225^^01^^1000^^^000042^^^0^"},
      {"MERCH001", "TERMINAL0000042",
       "ATL105^02^100^088^0^HC42MERCH001TERMINAL0000042^3020^4111111111111111^1225^^01^^1000^^^"
       "000042^^^0^",
       "ATL105^02^100^088^0^HC42MERCH001TERMINAL0000042^S020^4111111111111111^1225^^01^^1000^^^"
       "000042^^^0^"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    // An authorisation, so that the rewrite to 'S' shows the right character was read as well as
    // written.
    CTransaction auth = KeyedCredit(TranKind::kAuthOnly);
    auth.MerchantID = c.merchant;
    auth.TerminalID = c.terminal;
    // Descriptor segment common to both cases; the rewrite leaves it alone.
    const std::string segment = Fs("111^045^" + D + "^");
    // Confirms the sent text first, so a failure in the rewrite is not mistaken for one in the
    // credit builder.
    ASSERT_EQ(Build(auth, 42), Fs(c.sent) + segment);
    CTransaction reversal = AsReversal(auth);
    EXPECT_EQ(Build(reversal, 43), Fs(c.rewritten) + segment);
  }
}

// Messages of 42 characters or fewer are replaced by 33 times "Z"; from 43 on they are edited. In
// the last case no FS follows the "=", so the end of the track is unknown: it stays whole and just
// the code changes.
TEST_F(HostRequestTest, ReversalOfShortOrForeignMessages) {
  const struct {
    const char* name;
    std::string sent;
    std::string rewritten;
  } cases[] = {
      {"empty", "", std::string(33, 'Z')},
      {"forty", std::string(40, 'A'), std::string(33, 'Z')},
      {"forty-two", std::string(42, 'A'), std::string(33, 'Z')},
      // No field to find: the usual position of the code.
      {"forty-three", std::string(43, '3'),
       std::string(34, '3') + "S" + std::string(8, '3')},
      {"track without FS after it",
       "ATL105^02^100^060^0^HC42123456789^0020^4111=25121010000",
       "ATL105^02^100^060^0^HC42123456789^Z020^4111=25121010000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction t = Record(TranKind::kReversal);
    // Message and reference are set directly, as a record that was already sent would carry them.
    t.HostRequest = Fs(c.sent);
    t.StanText = "000007";
    EXPECT_EQ(Build(t, 42), Fs(c.rewritten));
    EXPECT_EQ(t.PaymentKind, PaymentKind::kReversal);
    // The reference survives even when the message itself is replaced.
    EXPECT_EQ(t.StanText, "000007");
  }
}

// --- STAN -----------------------------------------------------------------------------------

// With no STAN that can be kept nothing is built and the operator is told once until a STAN can
// be kept again; a reversal still goes out, with the number of the message it reverses.
TEST_F(HostRequestTest, NoStanThatCanBeKeptRefusesTheMessageButNotAReversal) {
  // Empties the list, so alerts raised before this point do not count below.
  TakeOperatorAlerts();
  CTransaction sale = KeyedCredit(TranKind::kSale);
  // A successful build comes first: it clears the alert state and leaves a sent message with STAN
  // 42 to reverse later.
  ASSERT_NE(Build(sale, 42).find(Fs("^000042^")), std::string::npos);
  // The mark file goes and the counter is made unreadable, which leaves no number to continue
  // from.
  std::remove(kStanMarkFileName);
  WriteStanFile("garbled\r\n");

  // Two refusals in a row, so that the single alert below shows the second one was kept quiet.
  for (int attempt = 0; attempt < 2; ++attempt) {
    CTransaction refused = KeyedCredit(TranKind::kSale);
    EXPECT_FALSE(refused.BuildHostRequest());
    EXPECT_EQ(refused.ResultCode, kResultDatabaseError);
    // The refusal comes before any builder runs, so the message stays as it was in a new record,
    // and so does Stan.
    EXPECT_EQ(refused.HostRequest, "");
    EXPECT_EQ(refused.Stan, 0);
  }
  const std::vector<std::string> told = TakeOperatorAlerts();
  ASSERT_EQ(told.size(), 1u);
  // The alert names the counter file by its full path and gives the reason, with the line end
  // shown as visible escapes.
  EXPECT_NE(told[0].find("Host requests refused (Database Error.): no trace number (STAN) can be kept in " +
                         folder_.File(kStanFileName) +
                         ": Rizizovnized Stan File holds no valid number [garbled\\r\\n]..."),
            std::string::npos)
      << told[0];

  // No STAN is available here either. The record keeps the 42 copied from the sale, and the
  // rewrite goes ahead.
  CTransaction reversal = AsReversal(sale);
  EXPECT_TRUE(reversal.BuildHostRequest());
  EXPECT_EQ(reversal.Stan, 42);
  EXPECT_EQ(reversal.StanText, "000042");

  // With both files gone numbering starts at 1. This success also clears the alert key, which the
  // last check relies on.
  std::remove(kStanFileName);  // a fresh start
  CTransaction next = KeyedCredit(TranKind::kSale);
  EXPECT_TRUE(next.BuildHostRequest());
  EXPECT_EQ(next.Stan, 1);
  // An empty counter file is refused like a garbled one, unlike a missing one; the mark file is
  // removed again so it cannot help.
  WriteStanFile("");
  std::remove(kStanMarkFileName);
  EXPECT_FALSE(KeyedCredit(TranKind::kSale).BuildHostRequest());
  EXPECT_EQ(TakeOperatorAlerts().size(), 1u) << "told again once the condition came back";
}

// After 999999, the highest value six digits can hold, comes 1 and not 0.
TEST_F(HostRequestTest, ConsecutiveMessagesTakeConsecutiveStansAndWrap) {
  WriteStanFile("999998\r\n");
  CTransaction first = KeyedCredit(TranKind::kSale);
  CTransaction second = KeyedCredit(TranKind::kSale);
  // The records build one after the other without resetting the file, so the second depends on
  // what the first stored.
  ASSERT_TRUE(first.BuildHostRequest());
  ASSERT_TRUE(second.BuildHostRequest());
  EXPECT_EQ(first.Stan, 999999);
  EXPECT_EQ(first.StanText, "999999");
  EXPECT_EQ(second.Stan, 1);
  // Padding to six digits keeps the reference field the same width after the wrap.
  EXPECT_EQ(second.StanText, "000001");
  EXPECT_NE(second.HostRequest.find(Fs("^000001^")), std::string::npos);
}

}  // namespace
