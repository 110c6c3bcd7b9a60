// Request intake through ReceiveRequest: the frame, the checks every request shares, tokens and
// the reader-data step. Requests are built and enciphered from the POS side.
#include "testsupport/reader_block.h"
#include "transaction/request_intake_fixture.h"

namespace intake_test {
namespace {

using testsupport::AssembleRequestFrame;
using testsupport::kPosDc1;
using testsupport::kPosDc2;
using testsupport::kPosFs;
using testsupport::kPosStx;
using testsupport::ToHex;

// --- Frame

TEST_F(RequestIntakeTest, FramesThatAreRefusedGetTheirCodeAndEchoTheTraceData) {
  // A good payload and a good key blob, so a row built from them is refused for its mode or for
  // the one part it spoils.
  const std::string payload = EncipheredHex(CreditKeyedSale());
  const std::string blob = cipher_->KeyBlobHex();
  const struct {
    const char* name;
    // The text handed to ReceiveRequest. Rows that AssembleRequestFrame would put together
    // correctly are joined by hand, as "DC1 without a later DC2" is: its DC2 stands before DC1,
    // and TakeKeyBlob looks for DC2 from DC1 onwards.
    std::string frame;
    int code;
    // The expected UserTraceData: the text before the first FS, or the whole frame when it lacks
    // an FS or an STX. In the row with STX first, the FS is followed by one character, so the
    // length test ends the work with LANE, STX and 7 as the trace.
    std::string trace;
  } kCases[] = {
      {"no FS", "LANE7 no separator", kResultUnrecognizedFormat, "LANE7 no separator"},
      {"FS but no STX", std::string("LANE7") + kPosFs + "200", kResultUnrecognizedFormat,
       std::string("LANE7") + kPosFs + "200"},
      {"clear text", AssembleRequestFrame("LANE7", '0', payload, blob), kResultClearText, "LANE7"},
      {"old client", AssembleRequestFrame("LANE7", '1', payload, blob), kResultOldClient, "LANE7"},
      {"weak encryption", AssembleRequestFrame("LANE7", 'E', payload, blob), kResultWeakEncryption,
       "LANE7"},
      {"unknown mode", AssembleRequestFrame("LANE7", 'X', payload, blob), kResultUnrecognizedFormat,
       "LANE7"},
      {"FS then STX only", std::string("LANE7") + kPosFs + kPosStx, kResultUnrecognizedFormat, "LANE7"},
      {"STX before an FS that ends the text", std::string("LANE") + kPosStx + "7" + kPosFs + "2",
       kResultUnrecognizedFormat, std::string("LANE") + kPosStx + "7"},
      {"mode and STX only", std::string("LANE7") + kPosFs + '2' + kPosStx, kResultDecryptFailed, "LANE7"},
      {"no DC1", std::string("LANE7") + kPosFs + "200" + kPosStx + payload, kResultDecryptFailed, "LANE7"},
      {"DC1 without a later DC2",
       std::string("LANE7") + kPosFs + "200" + kPosStx + kPosDc2 + payload + kPosDc1 + blob,
       kResultDecryptFailed, "LANE7"},
      {"empty key blob", AssembleRequestFrame("LANE7", '2', payload, ""), kResultDecryptFailed,
       "LANE7"},
      {"odd key blob", AssembleRequestFrame("LANE7", '2', payload, blob + "0"),
       kResultDecryptFailed, "LANE7"},
      {"key blob not importable", AssembleRequestFrame("LANE7", '2', payload, "0102"),
       kResultDecryptFailed, "LANE7"},
      {"odd payload", AssembleRequestFrame("LANE7", '2', payload + "A", blob),
       kResultDecryptFailed, "LANE7"},
      {"empty payload", AssembleRequestFrame("LANE7", '2', "", blob), kResultDecryptFailed,
       "LANE7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CTransaction t = ReceiveFrame(c.frame);
    // UnframeRequest returns early for a missing separator or a short frame without setting
    // IntakeStatus, so those rows also need a new CTransaction to start out as kRefused.
    EXPECT_EQ(t.IntakeStatus, IntakeStatus::kRefused);
    EXPECT_EQ(t.ResultCode, c.code);
    EXPECT_EQ(t.UserTraceData, c.trace);
    // ParseRequest leaves at once unless the status is kAccepted, so a refused frame has no kind.
    EXPECT_EQ(t.TranKind, TranKind::kNone);
  }
}

// The request is a good one, so the mode letter alone stops it. Mode A returns before the key blob
// is taken, and ParseRequest does nothing because the status is not kAccepted. ResultCode is not
// checked, as it has no meaning for an abort.
TEST_F(RequestIntakeTest, AbortFrameIsNotParsed) {
  const CTransaction t = Receive(CreditKeyedSale(), 'A');
  EXPECT_EQ(t.IntakeStatus, IntakeStatus::kAbort);
  EXPECT_EQ(t.TranKind, TranKind::kNone);
  // The trace data is cut out before the mode is looked at, so an abort can be answered with it
  // too.
  EXPECT_EQ(t.UserTraceData, "LANE7");
}

TEST_F(RequestIntakeTest, EncipheredFramesAreDecipheredAndParsed) {
  // Both letters pass the same branch of UnframeRequest, so one set of expectations serves them.
  for (char mode : {'2', 'M'}) {
    SCOPED_TRACE(mode);
    const CTransaction t = Receive(CreditKeyedSale(), mode);
    EXPECT_EQ(t.IntakeStatus, IntakeStatus::kAccepted);
    // ParseTStream sets this code before its first check and a request that passes leaves it
    // there. It therefore does not tell success from failure; IntakeStatus does.
    EXPECT_EQ(t.ResultCode, kParsed);
    EXPECT_EQ(t.TranKind, TranKind::kSale);
    EXPECT_EQ(t.UserTraceData, "LANE7");
    // The blob stays in the transaction as the hex text that stood between DC1 and DC2, without
    // those two characters.
    EXPECT_EQ(t.KeyBlob, cipher_->KeyBlobHex());
    // After deciphering, RequestText holds the clear items and no longer the frame.
    EXPECT_EQ(t.GetRequestText(), CreditKeyedSale().Payload());
  }
}

// TakeKeyBlob erases DC1, blob and DC2 before the payload is read from behind STX. Here the block
// splits the payload after 10 hex digits, and erasing it joins the halves again. Reading the
// payload first would leave the block in the middle of the hex.
TEST_F(RequestIntakeTest, KeyBlockInsideThePayloadIsCutOutFirst) {
  const std::string payload = EncipheredHex(CreditKeyedSale());
  // Of "200" the unframing reads the 2 as the mode; the two characters after it are skipped,
  // because the payload starts behind STX.
  const std::string frame = std::string("LANE7") + kPosFs + "200" + kPosStx + payload.substr(0, 10) +
                            kPosDc1 + cipher_->KeyBlobHex() + kPosDc2 + payload.substr(10);
  const CTransaction t = ReceiveFrame(frame);
  EXPECT_EQ(t.IntakeStatus, IntakeStatus::kAccepted);
  EXPECT_EQ(t.TranKind, TranKind::kSale);
}

// The key block is erased from RequestText itself, while the clear text replaces RequestText after
// a success. A failure in between leaves the frame without its block: trace data, FS, 200, STX and
// the payload 0011.
TEST_F(RequestIntakeTest, FailedDecipheringKeepsTheFrameLessItsKeyBlock) {
  // The blob 0102 is well-formed hex of two bytes, so the frame passes the checks on the blob's
  // length and fails in the crypto service.
  const std::string frame = AssembleRequestFrame("LANE7", '2', "0011", "0102");
  const CTransaction t = ReceiveFrame(frame);
  EXPECT_EQ(t.ResultCode, kResultDecryptFailed);
  EXPECT_EQ(t.GetRequestText(), std::string("LANE7") + kPosFs + "200" + kPosStx + "0011");
}

// --- Checks every request shares

TEST_F(RequestIntakeTest, CommonChecksInTheirOrder) {
  // The category is compared as a number, so 1 here and 01 in the last row both count as a
  // restaurant.
  const Params restaurant = {{PARAM_MERCHANT_CATEGORY, "1"}};
  // Several rows break two rules at once, and the expected code shows which check runs first.
  // Without TStream and MerchantID the answer is kResultTStreamMissing; without RefNo and with
  // TranType Gift it is kResultRefNoMissing. Moving a check in ParseTStream changes the code such
  // a request gets.
  RunCases(CreditKeyedSale(),
           {
               {"accepted", {}, kParsed, TranKind::kSale},
               {"no TStream", {{"TStream", kGone}, {"MerchantID", kGone}}, kResultTStreamMissing},
               {"TStream in lower case", {{"TStream", "transaction"}}, kFieldTStreamType},
               {"no MerchantID", {{"MerchantID", kGone}, {"TranType", kGone}},
                kResultMerchantIdMissing},
               {"no TranType", {{"TranType", kGone}, {"InvoiceNo", kGone}}, kFieldTransactionType},
               {"no InvoiceNo", {{"InvoiceNo", kGone}, {"RefNo", kGone}}, kResultInvoiceMissing},
               {"no RefNo", {{"RefNo", kGone}, {"TranType", "Gift"}}, kResultRefNoMissing},
               {"unknown TranType", {{"TranType", "Gift"}}, kFieldTransactionType},
               {"no TranCode", {{"TranCode", kGone}}, kFieldTranCode},
               {"TranCode of no family kind", {{"TranCode", "CardLookupByRecordNo"}},
                kFieldTranCode},
               {"TranCode in lower case", {{"TranCode", "sale"}}, kFieldTranCode},
               {"PreAuth at retail", {{"TranCode", "PreAuth"}, {"Purchase", kGone}},
                kResultRestaurantOnly},
               {"PreAuthByRecordNo at retail", {{"TranCode", "PreAuthByRecordNo"}},
                kResultRestaurantOnly},
               {"PreAuthCapture at retail", {{"TranCode", "PreAuthCapture"}},
                kResultRestaurantOnly},
               {"PreAuthCaptureByRecordNo at retail", {{"TranCode", "PreAuthCaptureByRecordNo"}},
                kResultRestaurantOnly},
               {"PreAuth at a restaurant", {{"TranCode", "PreAuth"}, {"Authorize", "12.00"}},
                kParsed, TranKind::kPreAuth, restaurant},
               {"merchant category 01 is a restaurant",
                {{"TranCode", "PreAuth"}, {"Authorize", "12.00"}}, kParsed, TranKind::kPreAuth,
                {{PARAM_MERCHANT_CATEGORY, "01"}}},
           });
}

TEST_F(RequestIntakeTest, MerchantAndTerminalIds) {
  // Y makes ParseTStream take both ids from the request and check their lengths.
  const Params multi = {{PARAM_MULTIPLE_MERCHANT_IDS, "Y"}};
  const Params single = {{PARAM_MERCHANT_ID, "PARAM1"}, {PARAM_TERMINAL_ID, "PARAM2"}};
  // The base request has a valid TerminalID, so a row with an edited MerchantID fails for that
  // item alone. Lengths are tested on both sides of the limits: 8 passes and 9 is refused for the
  // merchant, 15 passes and 16 is refused for the terminal.
  RunCases(With(CreditKeyedSale(), {{"TerminalID", "T1"}}),
           {
               {"parameter 22 N: empty MerchantID", {{"MerchantID", ""}}, kParsed, TranKind::kSale,
                single},
               {"parameter 22 Y: empty MerchantID", {{"MerchantID", ""}}, kFieldMerchantId, 0,
                multi},
               {"parameter 22 Y: MerchantID of 9", {{"MerchantID", "123456789"}},
                kFieldMerchantId, 0, multi},
               {"parameter 22 Y: MerchantID of 8", {{"MerchantID", "12345678"}}, kParsed,
                TranKind::kSale, multi},
               {"parameter 22 Y: no TerminalID", {{"TerminalID", kGone}}, kFieldTerminalId, 0,
                multi},
               {"parameter 22 Y: empty TerminalID", {{"TerminalID", ""}}, kFieldTerminalId, 0,
                multi},
               {"parameter 22 Y: TerminalID of 16", {{"TerminalID", "1234567890123456"}},
                kFieldTerminalId, 0, multi},
               {"parameter 22 Y: TerminalID of 15", {{"TerminalID", "123456789012345"}}, kParsed,
                TranKind::kSale, multi},
           });

  // Without Y in parameter 22 the configured ids replace the ones sent, although MerchantID must
  // still be present in the request.
  SetParams({{PARAM_MERCHANT_ID, "PARAM1"}, {PARAM_TERMINAL_ID, "PARAM2"}});
  CTransaction t = Receive(With(CreditKeyedSale(), {{"MerchantID", "REQ1"}, {"TerminalID", "T1"}}));
  EXPECT_EQ(t.MerchantID, "PARAM1");
  EXPECT_EQ(t.TerminalID, "PARAM2");

  // A configured merchant id is set here as well, to show that the request's own id wins in this
  // mode.
  SetParams({{PARAM_MULTIPLE_MERCHANT_IDS, "Y"}, {PARAM_MERCHANT_ID, "PARAM1"}});
  t = Receive(With(CreditKeyedSale(), {{"MerchantID", "REQ1"}, {"TerminalID", "T1"}}));
  EXPECT_EQ(t.MerchantID, "REQ1");
  EXPECT_EQ(t.TerminalID, "T1");
}

// Covers the splitting of the payload into items and the cutting of long values. Operator text
// keeps its beginning, while invoice and reference numbers keep their end.
TEST_F(RequestIntakeTest, ItemsAreSplitAtTheirFirstEqualsAndTheLaterOneCounts) {
  PosRequest request = CreditKeyedSale();
  // An item without an equals sign must not stop the parse. InvoiceNo is appended, not set, so the
  // payload holds it twice and the later value has to win.
  request.AppendRaw("NoEqualsHere")
      .Set("Memo", "a=b=c")
      .Set("OperatorID", "OPERATOR-NAME-LONGER-THAN-20")
      .Append("InvoiceNo", "ABCDEFGHIJKL")
      .Set("RefNo", "12345678901234567890");
  const CTransaction t = Receive(request);
  // A refused request would leave later fields unset, so the test stops here instead of reporting
  // each of them.
  ASSERT_EQ(t.TranKind, TranKind::kSale);
  EXPECT_EQ(t.Memo, "a=b=c");
  EXPECT_EQ(t.OperatorID, "OPERATOR-NAME-LONGER");
  // The 12 characters ABCDEFGHIJKL lose their first two, as the last 10 are kept. The 20 digits of
  // RefNo lose their first four in the same way, as the last 16 are kept.
  EXPECT_EQ(t.InvoiceNo, "CDEFGHIJKL");
  EXPECT_EQ(t.RefNo, "5678901234567890");
  // The reply's copy is made after the cut, so both hold the same 16 digits.
  EXPECT_EQ(t.ReplyRefNo, t.RefNo);
}

// Any other value, even one that differs just in case, leaves the flag false and does not refuse
// the request.
TEST_F(RequestIntakeTest, RequestFlagsNeedTheirExactValue) {
  CTransaction t = Receive(With(CreditKeyedSale(), {{"Duplicate", "Override"},
                                                    {"AccountSource", "Contactless"},
                                                    {"PartialAuth", "Allow"}}));
  EXPECT_TRUE(t.DuplicateOverride);
  EXPECT_TRUE(t.Contactless);
  EXPECT_TRUE(t.PartialAuthAllowed);
  t = Receive(With(CreditKeyedSale(), {{"Duplicate", "override"},
                                       {"AccountSource", "Swiped"},
                                       {"PartialAuth", "Yes"}}));
  EXPECT_FALSE(t.DuplicateOverride);
  EXPECT_FALSE(t.Contactless);
  EXPECT_FALSE(t.PartialAuthAllowed);
}

// Admin requests branch off in ParseTStream before the invoice and reference checks, so the base
// request has neither item.
TEST_F(RequestIntakeTest, AdminRequests) {
  const PosRequest summary = {{"TStream", "Admin"},
                              {"TranType", "Administrative"},
                              {"TranCode", "BatchSummary"},
                              {"MerchantID", "M1"}};
  // A wrong or missing TranType is answered with kFieldTranCode here, not with
  // kFieldTransactionType as for the card families. ServerVersion is the one admin code that
  // passes without TranType.
  RunCases(summary,
           {
               {"summary needs no invoice or reference", {}, kParsed, TranKind::kBatchSummary},
               {"no TranCode", {{"TranCode", kGone}}, kFieldTranCode},
               {"TranCode outside the table", {{"TranCode", "DeleteHolds"}}, kFieldTranCode},
               {"close without TranType",
                {{"TranCode", "BatchClose"}, {"TranType", kGone}, {"BatchNo", "1"},
                 {"BatchItemCount", "2"}},
                kFieldTranCode},
               {"summary with TranType Credit", {{"TranType", "Credit"}}, kFieldTranCode},
               {"close without BatchNo", {{"TranCode", "BatchClose"}, {"BatchItemCount", "2"}},
                kFieldBatchNumber},
               {"close with empty BatchNo",
                {{"TranCode", "BatchClose"}, {"BatchNo", ""}, {"BatchItemCount", "2"}},
                kFieldBatchNumber},
               {"close without BatchItemCount", {{"TranCode", "BatchClose"}, {"BatchNo", "1"}},
                kFieldBatchItemCount},
               {"close", {{"TranCode", "BatchClose"}, {"BatchNo", "1"}, {"BatchItemCount", "2"}},
                kParsed, TranKind::kBatchClose},
               {"server version without TranType",
                {{"TranCode", "ServerVersion"}, {"TranType", kGone}}, kParsed,
                TranKind::kServerVersion},
           });
}

// --- Tokens (merchant parameter 11)

TEST_F(RequestIntakeTest, TokenRequestsFollowParameter11) {
  // ParseTStream treats a value other than 0000 as tokens on.
  const Params tokensOn = {{PARAM_TOKEN_TYPE_ID, "1234"}};
  const PosRequest byRecordNo =
      With(CreditKeyedSale(), {{"TranCode", "SaleByRecordNo"}, {"RecordNo", "TOKEN|1225|VISA"}});
  // With tokens on, a RecordNo without Frequency is erased from the items, so the token kind's
  // field check misses it and answers kFieldRecordNumber. With tokens off the item is left alone,
  // and the same request passes.
  RunCases(byRecordNo,
           {
               {"tokens off: RecordNo read by the token kind", {}, kParsed,
                TranKind::kSaleByRecordNo},
               {"tokens on without Frequency: RecordNo removed", {}, kFieldRecordNumber, 0,
                tokensOn},
               {"tokens on with Frequency", {{"Frequency", "OneTime"}}, kParsed,
                TranKind::kSaleByRecordNo, tokensOn},
               {"RecordNumberRequested without Frequency",
                {{"RecordNo", "RecordNumberRequested"}}, kFieldRecordNumber, 0, tokensOn},
           });

  SetParams(tokensOn);
  // The value of RecordNo decides between the two flags: a real token sets TokenGiven, the word
  // RecordNumberRequested sets TokenRequested.
  CTransaction t = Receive(With(byRecordNo, {{"Frequency", "Recurring"}}));
  EXPECT_TRUE(t.TokenGiven);
  EXPECT_FALSE(t.TokenRequested);
  EXPECT_EQ(t.RecordNo, "TOKEN|1225|VISA");

  t = Receive(With(CreditKeyedSale(), {{"RecordNo", "RecordNumberRequested"}, {"Frequency", "OneTime"}}));
  EXPECT_EQ(t.TranKind, TranKind::kSale);
  EXPECT_TRUE(t.TokenRequested);
  EXPECT_FALSE(t.TokenGiven);

  // Frequency is missing, so the request for a token is dropped silently and the card sale goes
  // on.
  t = Receive(With(CreditKeyedSale(), {{"RecordNo", "RecordNumberRequested"}}));
  EXPECT_FALSE(t.TokenRequested);
  EXPECT_FALSE(t.TokenGiven);

  // A card sale drops a given token: the card data is sent.
  t = Receive(With(CreditKeyedSale(), {{"RecordNo", "TOKEN|1225|VISA"}, {"Frequency", "OneTime"}}));
  EXPECT_EQ(t.TranKind, TranKind::kSale);
  EXPECT_FALSE(t.TokenGiven);
  // ParseTStream stores the token before the kind is known, so the card sale has to clear both the
  // flag and the text.
  EXPECT_EQ(t.RecordNo, "");
}

// --- Reader data (published DUKPT test key in the settings)

class ReaderDataTest : public RequestIntakeTest {
 protected:
  // Enciphers reader output under the test KSN and returns it as hex, the form the EncryptedBlock
  // item takes. A block under another base key needs the reader format that belongs to that key.
  static std::string Block(const std::string& clear, const std::string& bdkHex = kTestBdk) {
    std::string bdk, ksn;
    testsupport::FromHex(bdkHex, &bdk);
    testsupport::FromHex(kTestKsn, &ksn);
    return ToHex(testsupport::EncipherReaderData(bdk, ksn, clear));
  }
  // EncryptedKey carries the same KSN that Block enciphers with. The DUKPT key is derived from it,
  // so a different KSN here would not decipher the block.
  static PosRequest ReaderSale(const std::string& block) {
    return With(CreditKeyedSale(), {{"EncryptedFormat", "UniMagIIQrv"},
                                    {"EncryptedBlock", block},
                                    {"EncryptedKey", kTestKsn}});
  }
};

// Two tracks in one string: the first runs from % to ?, the second from ; to ?. The tests expect
// the second one, without its sentinels, as Track2.
const char kReaderClear[] = "%B4111111111111111^CARDHOLDER/TEST^2512101?;4111111111111111=25121010000?";

TEST_F(ReaderDataTest, ReaderBlockReplacesTheCardItems) {
  const struct {
    const char* format;
    const char* bdk;
    const char* clear;
  } kCases[] = {
      {"UniMagIIQrv", kTestBdk, kReaderClear},
      // Stray start sentinels inside the track are dropped.
      {"UniMagSecureMagQrv", kTestBdk, ";;4111111111111111=25121010000?"},
      {"InfiniteQrv", kInfiniteBdk, kReaderClear},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    // The request also sends the account number and track of another card, so the expectations
    // below fail if those items survive beside the block.
    const CTransaction t = Receive(With(ReaderSale(Block(c.clear, c.bdk)),
                                        {{"EncryptedFormat", c.format},
                                         {"AcctNo", "5500000000000004"},
                                         {"Track2", "5500000000000004=3001"}}));
    ASSERT_EQ(t.TranKind, TranKind::kSale);
    EXPECT_TRUE(t.HasTrack2);
    EXPECT_EQ(t.Track2, "4111111111111111=25121010000");
    EXPECT_EQ(t.AcctNo, "4111111111111111");
    // The track has year before month, 2512, and ExpDate holds month before year, 1225.
    EXPECT_EQ(t.ExpDate, "1225");
    EXPECT_EQ(t.CardType, "VISA");
  }
}

// The reader step lies between the reference check and the choice of family. A missing RefNo
// therefore wins over a bad format, and a bad format wins over the unknown TranType Gift.
TEST_F(ReaderDataTest, ReaderBlockChecksInTheirOrder) {
  // The row "counter 0" ends its KSN in E00000, whose low 21 bits, the DUKPT transaction counter,
  // are zero. The test KSN ends in E00001, which is counter 1.
  RunCases(ReaderSale(Block(kReaderClear)),
           {
               {"invoice and reference come first", {{"EncryptedFormat", "x"}, {"RefNo", kGone}},
                kResultRefNoMissing},
               {"unknown format", {{"EncryptedFormat", "uniMagIIQrv"}, {"EncryptedBlock", kGone},
                                   {"TranType", "Gift"}},
                kFieldEncryptedFormat},
               {"no block", {{"EncryptedBlock", kGone}, {"EncryptedKey", kGone}},
                kFieldEncryptedBlock},
               {"no key", {{"EncryptedKey", kGone}}, kFieldEncryptedKey},
               {"KSN of 19", {{"EncryptedKey", "FFFF9876543210E0000"}}, kFieldEncryptedKey},
               {"counter 0", {{"EncryptedKey", "FFFF9876543210E00000"}}, kFieldEncryptedKey},
               {"odd block", {{"EncryptedBlock", Block(kReaderClear) + "0"}}, kFieldEncryptedBlock},
               {"clear text without track: the request's own card items are gone too",
                {{"EncryptedBlock", Block("%B4111111111111111^X^2512?")}, {"Track2", kCreditTrack}},
                kFieldAccountNumber},
               {"track without end sentinel", {{"EncryptedBlock", Block(";4111111111111111=2512")}},
                kFieldAccountNumber},
               // The reader family's items say which card type; the track decides the card.
               {"debit reader block",
                {{"TranType", "Debit"}, {"PINBlock", "1234567890ABCDEF"},
                 {"DervdKey", "FFFF9876543210E00001"}},
                kParsed, TranKind::kDebitSale},
           });
}

}  // namespace
}  // namespace intake_test
