/*
 * Checks the replies that a CTransaction record gives its client, by building them and reading
 * them back as the POS side does. The fixture tests start from the approved credit sale of
 * ApprovedSale and change just the fields under test. The frame then goes through Read, or through
 * ReadPosReply where a clear reply is expected, and comes back as a PosReply that holds the
 * document and its path and value pairs. Building a reply also changes the record (its status, its
 * FramedReply, its reply codes), so a test either takes a fresh record or relies on that change on
 * purpose.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "testsupport/log_folder.h"
#include "transaction/cmd_response.h"
#include "transaction/reply_test_env.h"
#include "transaction/transaction.h"

namespace {

using testsupport::PosReply;

// Both helpers are const and hand out or work on copies, so no record state passes from one test
// or table row to the next.
class ClientReplyTest : public ReplyTest {
 protected:
  // An approved credit Sale as the host reply parser leaves it.
  CTransaction ApprovedSale() const {
    CTransaction t;
    t.IntakeStatus = IntakeStatus::kAccepted;
    t.TStream = "Transaction";
    t.TranKind = TranKind::kSale;
    t.TranCodeName = "Sale";
    t.PaymentKind = PaymentKind::kCredit;
    // An accepted record needs a usable key blob for its enciphered reply; without one
    // BuildResponse falls back to the clear 4020 error.
    t.KeyBlob = KeyBlobHex();
    t.UserTraceData = "lane 3";
    t.ClientAddress = "127.0.0.1:0042";
    t.MerchantID = "887000003193";
    t.TerminalID = "002";
    t.AcctNo = "4111111111111111";
    t.ExpDate = "1249";
    t.CardType = "VISA";
    t.InvoiceNo = "1001";
    t.OperatorID = "op7";
    // The markup characters show that values reach the document unescaped.
    t.Memo = "a<b&c";
    // Amounts are held as digits without a decimal point, and the reply puts it in: "1234" is
    // shown as 12.34. The three agree with each other, 1234 + 100 = 1334.
    t.Purchase = "1234";
    t.Gratuity = "100";
    t.Authorize = "1334";
    t.Approved = true;
    t.Captured = true;
    t.TextResponse = "APPROVED";
    t.ReplyAuthCode = "A1B2C3";
    t.ReplyRefNo = "000123";
    return t;
  }

  // The TranResponse paths of the record's reply, read back on the POS side.
  std::vector<std::string> TranPaths(CTransaction t) const {
    // The record is taken by value because BuildResponse writes to it; the caller's record stays
    // as it was.
    const PosReply reply = Read(t.BuildResponse(""));
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(reply.ok) << reply.error;
    std::vector<std::string> paths;
    // Searching at position 0 accepts the prefix only at the start of the path. The prefix is 13
    // characters long, so "TranResponse/Amount/Purchase" becomes "Amount/Purchase". Document order
    // and repeated paths are kept, and the cases below rely on both.
    for (const std::string& path : reply.Paths())
      if (path.rfind("TranResponse/", 0) == 0) paths.push_back(path.substr(13));
    return paths;
  }
};

// Pins the order, the indentation and the line ends of the whole document, with the account masked
// to its last four digits, the expiry date masked fully and the amounts in decimal form.
TEST_F(ClientReplyTest, ApprovedSaleDocumentLineForLine) {
  CTransaction t = ApprovedSale();
  // For an accepted record the document comes from the fields, so the text passed in must not show
  // up in the reply.
  const std::string frame = t.BuildResponse("not used");
  // The frame is returned and also kept in the record, and a successful build leaves the status as
  // it was.
  EXPECT_EQ(frame, t.FramedReply);
  EXPECT_EQ(t.IntakeStatus, IntakeStatus::kAccepted);
  const PosReply reply = Read(frame);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.enciphered);
  EXPECT_EQ(reply.document,
            "<?xml version=\"1.0\"?>\r\n"
            "<RStream>\r\n"
            "\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Processor</ResponseOrigin>\r\n"
            "\t\t<QrvXReturnCode>000000</QrvXReturnCode>\r\n"
            "\t\t<CmdStatus>Approved</CmdStatus>\r\n"
            "\t\t<TextResponse>APPROVED</TextResponse>\r\n"
            "\t\t<UserTraceData>lane 3</UserTraceData>\r\n"
            "\t</CmdResponse>\r\n"
            "\t<TranResponse>\r\n"
            "\t\t<MerchantID>887000003193</MerchantID>\r\n"
            "\t\t<TerminalID>002</TerminalID>\r\n"
            "\t\t<AcctNo>XXXXXXXXXXXX1111</AcctNo>\r\n"
            "\t\t<ExpDate>XXXX</ExpDate>\r\n"
            "\t\t<CardType>VISA</CardType>\r\n"
            "\t\t<TranCode>Sale</TranCode>\r\n"
            "\t\t<AuthCode>A1B2C3</AuthCode>\r\n"
            "\t\t<CaptureStatus>Captured</CaptureStatus>\r\n"
            "\t\t<RefNo>000123</RefNo>\r\n"
            "\t\t<InvoiceNo>1001</InvoiceNo>\r\n"
            "\t\t<OperatorID>op7</OperatorID>\r\n"
            "\t\t<Memo>a<b&c</Memo>\r\n"
            "\t\t<Amount>\r\n"
            "\t\t\t<Purchase>12.34</Purchase>\r\n"
            "\t\t\t<Gratuity>1.00</Gratuity>\r\n"
            "\t\t\t<Authorize>13.34</Authorize>\r\n"
            "\t\t</Amount>\r\n"
            "\t</TranResponse>\r\n"
            "</RStream>\r\n");
}

// Each row changes one thing or a few on the approved sale and lists the full set of TranResponse
// paths expected, so a line that is missing, extra or out of place fails the row.
TEST_F(ClientReplyTest, LinesAppearOnlyUnderTheirConditions) {
  // These seven lines open the TranResponse in every row, whatever the kind of transaction or its
  // outcome.
  const std::vector<std::string> head = {"MerchantID", "TerminalID", "AcctNo", "ExpDate", "CardType", "TranCode",
                                         "AuthCode"};
  // Puts a full path list together in document order: the head, the middle lines, the amounts with
  // their "Amount/" prefix, then the lines that follow the Amount element. For instance
  // with({"RefNo"}, {"Purchase"}) gives the seven head paths, then RefNo and Amount/Purchase.
  auto with = [&](std::vector<std::string> middle, std::vector<std::string> amounts,
                  std::vector<std::string> tail = {}) {
    std::vector<std::string> paths = head;
    paths.insert(paths.end(), middle.begin(), middle.end());
    for (const std::string& a : amounts) paths.push_back("Amount/" + a);
    paths.insert(paths.end(), tail.begin(), tail.end());
    return paths;
  };
  const std::vector<std::string> ops = {"InvoiceNo", "OperatorID", "Memo"};
  // Returns a joined copy; the first list is taken by value, so ops and credit can be used again
  // in the next row.
  auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The amount lines of a credit reply. The EBT and debit rows show CashBack in place of Gratuity.
  const std::vector<std::string> credit = {"Purchase", "Gratuity", "Authorize"};

  // The first five rows have no CaptureStatus although Captured stays true: a declined sale,
  // PreAuth, AuthOnly, ZeroAuth and Balance leave the line out.
  const struct {
    const char* name;
    std::function<void(CTransaction&)> change;
    std::vector<std::string> paths;
  } cases[] = {
      {"declined sale", [](CTransaction& t) { t.Approved = false; },
       with(plus({"RefNo"}, ops), credit)},
      {"approved PreAuth", [](CTransaction& t) { t.TranKind = TranKind::kPreAuth; },
       with(plus({"RefNo"}, ops), credit)},
      {"approved AuthOnly", [](CTransaction& t) { t.TranKind = TranKind::kAuthOnly; },
       with(plus({"RefNo"}, ops), credit)},
      {"approved ZeroAuth", [](CTransaction& t) { t.TranKind = TranKind::kZeroAuth; },
       with(plus({"RefNo"}, ops), credit)},
      {"approved credit Balance with host balance",
       [](CTransaction& t) {
         t.TranKind = TranKind::kBalance;
         // A Balance transaction shows the host balance without PartialAuthAllowed; the plain sale
         // further down does not.
         t.HostBalance = "25.00";
       },
       with(plus({"RefNo"}, ops), {"Purchase", "Gratuity", "Authorize", "Balance"})},
      {"voucher shows its number",
       [](CTransaction& t) {
         t.TranKind = TranKind::kEbtVoucher;
         t.PaymentKind = PaymentKind::kEbt;
         // The number is shown for the voucher kind only; the next row sets the same one on an EBT
         // cash sale and expects no VoucherNo line.
         t.VoucherNo = "V123";
       },
       with(plus({"VoucherNo", "CaptureStatus", "RefNo"}, ops), {"Purchase", "Authorize", "CashBack"})},
      {"EBT sale hides a voucher number, shows cash back and balances",
       [](CTransaction& t) {
         t.TranKind = TranKind::kEbtCashSale;
         t.PaymentKind = PaymentKind::kEbt;
         t.VoucherNo = "V123";
         t.CashBack = "500";
         // Three separate fields give three lines, in the order Balance, FoodBalance, CashBalance;
         // EbtBalance is the one shown as plain Balance.
         t.EbtBalance = "5.00";
         t.FoodBalance = "12.34";
         t.CashBalance = "5.00";
       },
       with(plus({"CaptureStatus", "RefNo"}, ops),
            {"Purchase", "Authorize", "CashBack", "Balance", "FoodBalance", "CashBalance"})},
      {"credit hides cash back and an EBT balance",
       [](CTransaction& t) {
         // Both fields are filled, yet the credit payment kind keeps them out of the reply.
         t.CashBack = "500";
         t.EbtBalance = "5.00";
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), credit)},
      {"debit with both balances",
       [](CTransaction& t) {
         t.TranKind = TranKind::kDebitSale;
         t.PaymentKind = PaymentKind::kDebit;
         t.CashBack = "500";
         t.EbtBalance = "1.00";
         // This flag lets the host balance through on a sale. Together with EbtBalance it gives
         // two Balance lines, so the path is expected twice.
         t.PartialAuthAllowed = true;
         t.HostBalance = "2.00";
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), {"Purchase", "Authorize", "CashBack", "Balance", "Balance"})},
      {"sale hides a host balance unless partial approval is allowed",
       [](CTransaction& t) { t.HostBalance = "2.00"; },
       with(plus({"CaptureStatus", "RefNo"}, ops), credit)},
      {"FSASale shows the host balance",
       [](CTransaction& t) {
         t.TranKind = TranKind::kFsaSale;
         // The FSA sale needs no PartialAuthAllowed to show this balance.
         t.HostBalance = "2.00";
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), {"Purchase", "Gratuity", "Authorize", "Balance"})},
      {"results, check data and a returned token",
       [](CTransaction& t) {
         // The AVS and CVV results belong between InvoiceNo and OperatorID, which is why this row
         // splits the ops list instead of using it whole.
         t.AVSResult = "Y";
         t.CVVResult = "M";
         t.ReplyAcqRefData = "ACQ";
         t.ECheckInfo = "INFO";
         // With a token requested, RecordNo comes from ReplyRecordNo, and it stands after the
         // Amount element.
         t.TokenRequested = true;
         t.ReplyRecordNo = "tok|1249|VISA|";
       },
       with(plus({"CaptureStatus", "RefNo", "InvoiceNo", "AVSResult", "CVVResult"}, {"OperatorID", "Memo"}), credit,
            {"AcqRefData", "ECheckInfo", "RecordNo"})},
      {"token given is echoed", [](CTransaction& t) { t.RecordNo = "tok|1249|VISA|"; },
       with(plus({"CaptureStatus", "RefNo"}, ops), credit, {"RecordNo"})},
      {"returned token without a request shows no RecordNo",
       [](CTransaction& t) {
         // A returned token that was not asked for suppresses the line altogether; the token given
         // is not echoed in its place.
         t.RecordNo = "given";
         t.ReplyRecordNo = "tok|1249|VISA|";
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), credit)},
      {"credit amounts not given still have their lines",
       [](CTransaction& t) {
         // Empty amounts affect the values and not the lines: a credit reply keeps all three.
         t.Purchase.clear();
         t.Gratuity.clear();
         t.Authorize.clear();
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), credit)},
      {"debit without cash back still has its line",
       [](CTransaction& t) {
         t.TranKind = TranKind::kDebitSale;
         t.PaymentKind = PaymentKind::kDebit;
       },
       with(plus({"CaptureStatus", "RefNo"}, ops), {"Purchase", "Authorize", "CashBack"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction t = ApprovedSale();
    // The change goes onto a fresh approved sale, so the rows do not depend on their order.
    c.change(t);
    EXPECT_EQ(TranPaths(t), c.paths);
  }
}

// The table above compares paths only; here the values behind the repeated Balance line and the
// RecordNo line are checked.
TEST_F(ClientReplyTest, BalancesAndTokenValues) {
  CTransaction t = ApprovedSale();
  t.TranKind = TranKind::kDebitSale;
  t.PaymentKind = PaymentKind::kDebit;
  // A single digit is padded on the left, so "5" is read as five hundredths and shown as 0.05.
  t.CashBack = "5";
  t.EbtBalance = "1.00";
  t.PartialAuthAllowed = true;
  t.HostBalance = "2.00";
  t.TokenRequested = true;
  t.ReplyRecordNo = "tok|1249|VISA|";
  const PosReply reply = Read(t.BuildResponse(""));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.Value("TranResponse/Amount/CashBack"), "0.05");
  // Both balances share one path, so the elements are walked in document order to see which value
  // comes first.
  std::vector<std::string> balances;
  for (const auto& [path, value] : reply.elements)
    if (path == "TranResponse/Amount/Balance") balances.push_back(value);
  EXPECT_EQ(balances, (std::vector<std::string>{"1.00", "2.00"}));  // the EBT balance first
  EXPECT_EQ(reply.Value("TranResponse/RecordNo"), "tok|1249|VISA|");
}

// An amount that is empty in the record is shown as 0.00 and not as an empty element, for the
// credit gratuity and the debit cash back alike.
TEST_F(ClientReplyTest, AmountsNotGivenShowZero) {
  CTransaction credit = ApprovedSale();
  credit.Gratuity.clear();
  EXPECT_EQ(Read(credit.BuildResponse("")).Value("TranResponse/Amount/Gratuity"), "0.00");
  CTransaction debit = ApprovedSale();
  debit.TranKind = TranKind::kDebitSale;
  debit.PaymentKind = PaymentKind::kDebit;
  EXPECT_EQ(Read(debit.BuildResponse("")).Value("TranResponse/Amount/CashBack"), "0.00");
}

// The other word of the CaptureStatus line. The record is still approved here, so capture and
// approval are told apart.
TEST_F(ClientReplyTest, CaptureStatusWords) {
  CTransaction t = ApprovedSale();
  t.TranKind = TranKind::kCheckAuthSale;
  t.PaymentKind = PaymentKind::kCheckAuth;
  t.Captured = false;
  EXPECT_EQ(Read(t.BuildResponse("")).Value("TranResponse/CaptureStatus"), "NotCaptured");
}

TEST_F(ClientReplyTest, ClientCodesStandInForMissingHostCodes) {
  const struct {
    int kind;
    const char* hostAuth;
    const char* hostRef;
    const char* auth;
    const char* ref;
  } cases[] = {
      {TranKind::kVoidSale, "", "000123", "CLAUTH", "000123"},
      {TranKind::kReturn, "      ", "000123", "CLAUTH", "000123"},
      {TranKind::kVoiceAuth, "", "000123", "CLAUTH", "000123"},
      {TranKind::kPreAuthCapture, "HOST01", "000123", "HOST01", "000123"},
      {TranKind::kReverseFsaSale, " ", "  ", "CLAUTH", "CLREF"},
      {TranKind::kSale, "      ", "", "      ", ""},
      {TranKind::kVoidReturn, "", "", "", ""},
  };
  // In the ReverseFsaSale row both host codes are blank, one space and two spaces, and the reply
  // shows CLAUTH and CLREF. The Return row has a blank auth code only, so its host reference
  // 000123 is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CTransaction t = ApprovedSale();
    t.TranKind = c.kind;
    t.AuthCode = "CLAUTH";
    t.RefNo = "CLREF";
    t.ReplyAuthCode = c.hostAuth;
    t.ReplyRefNo = c.hostRef;
    const PosReply reply = Read(t.BuildResponse(""));
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.Value("TranResponse/AuthCode"), c.auth);
    EXPECT_EQ(reply.Value("TranResponse/RefNo"), c.ref);
    EXPECT_EQ(t.ReplyAuthCode, c.auth);
  }
}

// With TStream set to Admin, the reply takes its status and text from AdminSuccess and AdminText,
// and an element named after the transaction kind replaces TranResponse. The one record is changed
// step by step, so later checks rely on values set earlier, such as batch number 123.
TEST_F(ClientReplyTest, AdminReplies) {
  CTransaction t = ApprovedSale();
  t.TStream = "Admin";
  t.TranKind = TranKind::kBatchClose;
  t.PaymentKind = PaymentKind::kBatch;
  t.AdminSuccess = true;
  t.AdminText = "SUCCESS";
  t.ReplyBatchNo = "123";
  t.ReplyBatchItemCount = "4";
  t.NetBatchTotal = "13.34";
  PosReply reply = Read(t.BuildResponse(""));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Success");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "SUCCESS");
  EXPECT_EQ(reply.Paths(),
            (std::vector<std::string>{"CmdResponse/ResponseOrigin", "CmdResponse/QrvXReturnCode",
                                      "CmdResponse/CmdStatus", "CmdResponse/TextResponse",
                                      "CmdResponse/UserTraceData", "BatchClose/MerchantID", "BatchClose/TerminalID",
                                      "BatchClose/OperatorID", "BatchClose/BatchNo", "BatchClose/BatchItemCount",
                                      "BatchClose/NetBatchTotal"}));
  EXPECT_EQ(reply.Value("BatchClose/NetBatchTotal"), "13.34");

  // A failed admin request still goes through the normal reply path: the status word is Error, but
  // the return code stays 000000 and the batch lines are still there. The emptied operator ID
  // drops its line.
  t.TranKind = TranKind::kBatchSummary;
  t.AdminSuccess = false;
  t.AdminText = "NO BATCH";
  t.OperatorID.clear();
  reply = Read(t.BuildResponse(""));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Error");
  EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), "000000");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "NO BATCH");
  EXPECT_FALSE(reply.Has("BatchSummary/OperatorID"));
  EXPECT_EQ(reply.Value("BatchSummary/BatchNo"), "123");

  // BuildAdminResponse returns just the inner lines, without the enclosing element. The batch
  // fields are still filled from the steps above, yet this kind does not show them.
  t.TranKind = TranKind::kServerVersion;
  t.OperatorID = "op7";
  EXPECT_EQ(t.BuildAdminResponse(),
            "\t\t<MerchantID>887000003193</MerchantID>\r\n"
            "\t\t<TerminalID>002</TerminalID>\r\n"
            "\t\t<OperatorID>op7</OperatorID>\r\n");
}

// The three blobs are an empty one, one of odd length, and one of even length that is still
// refused. The client must get an answer it can read without a key, so the error goes in the
// clear.
TEST_F(ClientReplyTest, UnusableKeyBlobGivesTheClear4020Reply) {
  for (const char* blob : {"", "ABC", "00112233"}) {
    SCOPED_TRACE(blob);
    CTransaction t = ApprovedSale();
    t.KeyBlob = blob;
    const PosReply reply = testsupport::ReadPosReply(t.BuildResponse(""), "");
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_FALSE(reply.enciphered);
    // The fallback also marks the record as refused, although it came in as accepted.
    EXPECT_EQ(t.IntakeStatus, IntakeStatus::kRefused);
    EXPECT_EQ(reply.Value("CmdResponse/ResponseOrigin"), "Server");
    EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), "004020");
    EXPECT_EQ(reply.Value("CmdResponse/TextResponse"),
              "Internal Server Error! Could Not Encrypt Response CALL PROVIDER.");
    // The trace data survives into the error reply, so the client can still match it to its
    // request, while the transaction's own fields are left out.
    EXPECT_EQ(reply.Value("CmdResponse/UserTraceData"), "lane 3");
    EXPECT_FALSE(reply.Has("TranResponse/AcctNo"));
  }
}

// A refused record gets the text passed in as a clear frame. An aborted one builds nothing and
// returns the frame it already holds.
TEST_F(ClientReplyTest, BuildResponseByIntakeStatus) {
  CTransaction t = ApprovedSale();
  t.IntakeStatus = IntakeStatus::kRefused;
  EXPECT_EQ(t.BuildResponse("ABC"), std::string("\x1c" "000\x02" "ABC\x03"));

  t.IntakeStatus = IntakeStatus::kAbort;
  t.FramedReply = "previous";
  EXPECT_EQ(t.BuildResponse("ABC"), "previous");
}

// A duplicate reply is built only for an accepted and approved record. Otherwise the method
// returns false, and for the declined sale the earlier frame is shown to stay in place.
TEST_F(ClientReplyTest, DuplicateReplies) {
  CTransaction declined = ApprovedSale();
  declined.Approved = false;
  declined.FramedReply = "previous";
  EXPECT_FALSE(declined.BuildDuplicateResponse());
  EXPECT_EQ(declined.FramedReply, "previous");

  CTransaction refused = ApprovedSale();
  refused.IntakeStatus = IntakeStatus::kRefused;
  EXPECT_FALSE(refused.BuildDuplicateResponse());

  CTransaction stored = ApprovedSale();
  ASSERT_TRUE(stored.BuildDuplicateResponse());
  const PosReply reply = Read(stored.FramedReply);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.enciphered);
  // The duplicate must carry the same document as the first reply. The documents are compared
  // after deciphering, not the frames.
  EXPECT_EQ(reply.document, Read(ApprovedSale().BuildResponse("")).document);

  // Without a key the method still returns true: true says that a reply was built, which here is
  // the clear 4020 error.
  CTransaction noKey = ApprovedSale();
  noKey.KeyBlob.clear();
  EXPECT_TRUE(noKey.BuildDuplicateResponse());
  EXPECT_EQ(noKey.IntakeStatus, IntakeStatus::kRefused);
  EXPECT_EQ(testsupport::ReadPosReply(noKey.FramedReply, "").Value("CmdResponse/QrvXReturnCode"), "004020");
}

// The result is hex text, two digits for each cipher byte.
TEST_F(ClientReplyTest, EncryptResponseNeedsAnEvenKeyBlob) {
  CTransaction t = ApprovedSale();
  std::string hex;
  ASSERT_TRUE(t.EncryptResponse(hex, "hello"));
  std::string cipher;
  ASSERT_TRUE(testsupport::FromHex(hex, &cipher));
  // Decoding and encoding again must give the same text, which also pins the case of the hex
  // digits.
  EXPECT_EQ(hex, testsupport::ToHex(cipher));  // upper case
  // Dropping one digit leaves an odd length, which is refused before an empty blob is tried.
  t.KeyBlob.pop_back();
  EXPECT_FALSE(t.EncryptResponse(hex, "hello"));
  t.KeyBlob.clear();
  EXPECT_FALSE(t.EncryptResponse(hex, "hello"));
}

// The account keeps its last four characters, so "12345" becomes "X2345" and anything up to four
// characters is left whole. The expiry date is replaced fully. Both keep the input's length, and
// empty input stays empty.
TEST(MaskTest, AccountAndExpiry) {
  const struct {
    const char* in;
    const char* account;
    const char* expiry;
  } cases[] = {
      {"", "", ""},
      {"1", "1", "X"},
      {"1249", "1249", "XXXX"},
      {"12345", "X2345", "XXXXX"},
      {"4111111111111111", "XXXXXXXXXXXX1111", "XXXXXXXXXXXXXXXX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CTransaction::MaskAccount(c.in), c.account);
    EXPECT_EQ(CTransaction::MaskExpDate(c.in), c.expiry);
  }
}

// Both replies are logged under their own texts, and the logged copy keeps a token's expiry
// date out of the log.
TEST_F(ClientReplyTest, LoggedRepliesMaskTokens) {
  // An existing folder is fine: create_directory then returns false without raising an error.
  std::filesystem::create_directory("QUORVEL_LOGS");

  CTransaction t = ApprovedSale();
  t.TokenRequested = true;
  t.ReplyRecordNo = "9999000011112222|0731|VISA|";
  // The address serves as a marker by which this reply is found in the log; the duplicate below
  // gets its own.
  t.ClientAddress = "token-log-check";
  const PosReply reply = Read(t.BuildResponse(""));
  // Masking applies to the logged copy only; the client must get the token unchanged, or it could
  // not use it again.
  EXPECT_EQ(reply.Value("TranResponse/RecordNo"), "9999000011112222|0731|VISA|");
  CTransaction stored = ApprovedSale();
  stored.RecordNo = "8888000011112222|0731|VISA|";
  stored.ClientAddress = "duplicate-log-check";
  ASSERT_TRUE(stored.BuildDuplicateResponse());

  EXPECT_TRUE(testsupport::LogHas("] for duplicate-log-check"));
  const std::string log = testsupport::ReadLogFolder();
  ASSERT_NE(log.find("] for token-log-check"), std::string::npos);
  ASSERT_NE(log.find("] for duplicate-log-check"), std::string::npos);
  EXPECT_NE(log.find("Response Built [<?xml"), std::string::npos);
  EXPECT_NE(log.find("Duplicate Response Built [<?xml"), std::string::npos);
  // Letters and digits become X one for one and the bars stay, so 9999000011112222|0731|VISA| is
  // logged as sixteen, four and four X.
  EXPECT_NE(log.find("<RecordNo>XXXXXXXXXXXXXXXX|XXXX|XXXX|</RecordNo>"), std::string::npos);
  // Both tokens carry 0731 while the sale's own expiry date is 1249, so this one search covers the
  // two logged replies.
  EXPECT_EQ(log.find("0731"), std::string::npos);
  EXPECT_NE(log.find("<AcctNo>XXXXXXXXXXXX1111</AcctNo>"), std::string::npos);
}

}  // namespace
