/*
 * Checks how a positional host reply ends up in a CTransaction and in the reply the client
 * receives. Most tests describe the host's answer in a HostReplyText, turn it into text with
 * Build, and pass it with a prepared record to the fixture's Parse, which runs ParseHostResponse
 * and decodes FramedReply. They then compare both the record's fields and the decoded values,
 * since either can be wrong alone. Short, cut or malformed replies are written as raw strings or
 * trimmed from a built one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "transaction/reply_test_env.h"
#include "transaction/transaction.h"

namespace {

using testsupport::PosReply;

// Cuts as well as pads, so the result is exactly width characters and a value that is too long
// cannot shift the fields behind it.
std::string Pad(const std::string& text, size_t width) {
  std::string padded = text.substr(0, width);
  padded.resize(width, ' ');
  return padded;
}

// A positional transaction reply as the processor host writes it.
struct HostReplyText {
  std::string code = "0";
  std::string refNo;
  std::string amount;
  std::string authCode;
  std::string card;
  std::vector<std::string> lines;
  std::string segment;

  std::string Build() const {
    std::string reply = Pad(code, 12) + Pad(refNo, 6) + Pad(amount, 9) + Pad(authCode, 6) + Pad(card, 25);
    // The padded fields end at 12 + 6 + 9 + 6 + 25 = 58. The blanks up to 69 put the line count
    // where the parser reads it.
    reply.resize(69, ' ');
    // The count must stay a single character, so a test may give at most nine lines; a second
    // digit would push the lines and the segment out of place.
    reply += std::to_string(lines.size());
    for (const std::string& line : lines) reply += Pad(line, 31);
    return reply + segment;
  }
};

// Segment "112": tag, three-digit total length, then tag, three-digit length and value for each.
std::string Segment(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [tag, value] : fields) {
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", value.size());
    body += tag + length + value;
  }
  char total[8];
  // The 6 covers the tag "112" and these three digits. Fields {"001", "1234"} and {"004", "M"}
  // make a body of 10 + 7 = 17, so the total is "023".
  std::snprintf(total, sizeof total, "%03zu", body.size() + 6);
  return "112" + std::string(total) + body;
}

class HostReplyTest : public ReplyTest {
 protected:
  // Gives a record that looks as if a request had already been accepted. The preset values matter:
  // ReplyRefNo "77" and Authorize "2500" show afterwards whether the parser replaced them or left
  // them alone, and the 16-digit AcctNo sets how much of the host's card field is compared.
  CTransaction Record(int paymentKind, int tranKind, const char* name) const {
    CTransaction t;
    t.IntakeStatus = IntakeStatus::kAccepted;
    t.TStream = "Transaction";
    t.PaymentKind = paymentKind;
    t.TranKind = tranKind;
    t.TranCodeName = name;
    t.KeyBlob = KeyBlobHex();
    t.UserTraceData = "lane 9";
    t.MerchantID = "887000003193";
    t.TerminalID = "001";
    t.AcctNo = "4111111111111111";
    t.ExpDate = "1249";
    t.CardType = "VISA";
    t.InvoiceNo = "77";
    t.RefNo = "77";
    t.ReplyRefNo = "77";
    t.Purchase = "2500";
    t.Authorize = "2500";
    return t;
  }
  CTransaction Sale() const { return Record(PaymentKind::kCredit, TranKind::kSale, "Sale"); }

  // Parses the reply into the record and reads the client's reply back on the POS side.
  PosReply Parse(CTransaction& t, const std::string& hostReply) const {
    t.HostReply = hostReply;
    t.ParseHostResponse();
    PosReply reply = Read(t.FramedReply);
    // These checks hold for approvals, declines and batch errors alike, so each test that uses
    // Parse covers them. They are expectations, not assertions, so the test goes on and still
    // reports its own failures.
    EXPECT_TRUE(reply.ok) << reply.error;
    EXPECT_TRUE(reply.enciphered);
    EXPECT_EQ(reply.Value("CmdResponse/ResponseOrigin"), "Processor");
    EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), "000000");
    EXPECT_EQ(reply.Value("CmdResponse/UserTraceData"), "lane 9");
    return reply;
  }
};

TEST_F(HostReplyTest, ApprovedSale) {
  HostReplyText host;
  host.refNo = "000321";
  host.authCode = "AUTH42";
  host.card = "4111111111111111";
  host.lines = {"APPROVAL AUTH42"};
  // One text line precedes the segment, so it starts at 70 + 31 = 101. Of "NNY" only the final "Y"
  // is expected as the AVS result.
  host.segment = Segment({{"003", "NNY"}, {"004", "M"}});
  CTransaction t = Sale();
  t.HasZip = true;
  t.HasCVV = true;
  // Set so that the test can show below that parsing an approval leaves ResultCode as it was.
  t.ResultCode = 0;
  const PosReply reply = Parse(t, host.Build());

  EXPECT_TRUE(t.Approved);
  EXPECT_TRUE(t.Captured);
  EXPECT_EQ(t.ResultCode, 0);
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Approved");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "APPROVED");
  EXPECT_EQ(reply.Value("TranResponse/AcctNo"), "XXXXXXXXXXXX1111");
  EXPECT_EQ(reply.Value("TranResponse/ExpDate"), "XXXX");
  EXPECT_EQ(reply.Value("TranResponse/AuthCode"), "AUTH42");
  EXPECT_EQ(reply.Value("TranResponse/CaptureStatus"), "Captured");
  EXPECT_EQ(reply.Value("TranResponse/RefNo"), "000321");
  EXPECT_EQ(reply.Value("TranResponse/AVSResult"), "Y");
  EXPECT_EQ(reply.Value("TranResponse/CVVResult"), "M");
  EXPECT_EQ(reply.Value("TranResponse/Amount/Authorize"), "25.00");
  // The segment has no tag "001" and TokenRequested is not set, so neither a balance nor a record
  // number may appear.
  EXPECT_FALSE(reply.Has("TranResponse/Amount/Balance"));
  EXPECT_FALSE(reply.Has("TranResponse/RecordNo"));
}

// The reply is one character long, so every positional read after the code comes back empty. An
// approval must still go through, and the empty reads must overwrite the preset reference number
// and the "client" AVS result.
TEST_F(HostReplyTest, ApprovalCodeAloneAndOtherApprovalCodes) {
  for (const char* code : {"0", "2", "3", "4"}) {
    SCOPED_TRACE(code);
    CTransaction t = Sale();
    t.HasZip = true;
    t.AVSResult = "client";
    const PosReply reply = Parse(t, code);
    EXPECT_TRUE(t.Approved);
    EXPECT_TRUE(t.Captured);
    EXPECT_EQ(t.TextResponse, "APPROVED");
    EXPECT_EQ(t.ReplyAuthCode, "");
    EXPECT_EQ(t.ReplyRefNo, "");
    EXPECT_EQ(t.AVSResult, "");
    EXPECT_EQ(t.HostBalance, "");
    EXPECT_FALSE(reply.Has("TranResponse/RefNo"));
    EXPECT_FALSE(reply.Has("TranResponse/AuthCode"));
  }
}

// The host's address and card-code results replace the request's only where they were asked for.
TEST_F(HostReplyTest, ResultsOnlyWhereAsked) {
  HostReplyText host;
  host.segment = Segment({{"003", "NNY"}, {"004", "M"}});
  CTransaction notAsked = Sale();
  notAsked.AVSResult = "A";
  notAsked.CVVResult = "P";
  Parse(notAsked, host.Build());
  EXPECT_TRUE(notAsked.Approved);
  EXPECT_EQ(notAsked.AVSResult, "A");
  EXPECT_EQ(notAsked.CVVResult, "P");

  CTransaction askedButAbsent = Sale();
  askedButAbsent.HasZip = askedButAbsent.HasCVV = true;
  askedButAbsent.AVSResult = "A";
  askedButAbsent.CVVResult = "P";
  // Built without a segment, so tags "003" and "004" are missing. As both results were asked for,
  // the old "A" and "P" must be cleared, not kept.
  const PosReply reply = Parse(askedButAbsent, HostReplyText{}.Build());
  EXPECT_EQ(askedButAbsent.AVSResult, "");
  EXPECT_EQ(askedButAbsent.CVVResult, "");
  EXPECT_FALSE(reply.Has("TranResponse/CVVResult"));
}

// On a decline the text comes from the 31 characters at position 70, whatever the line count says.
// That is why the last case works: position 69 holds "Z", which counts as no lines, yet "INSUF" is
// still reported. Replies that end before 70 give an empty text.
TEST_F(HostReplyTest, DeclinesAndTheirText) {
  const struct {
    const char* name;
    std::string reply;
    std::string text;
  } cases[] = {
      {"declined with a text line", [] {
         HostReplyText h;
         h.code = "1";
         h.authCode = "AUTH42";
         h.lines = {"DECLINED - CALL", "SECOND LINE"};
         return h.Build();
       }(),
       Pad("DECLINED - CALL", 31)},
      {"empty reply", "", ""},
      {"short reply", "D12345", ""},
      {"NUL characters become blanks", [] {
         HostReplyText h;
         h.code = "N";
         // The explicit length 7 keeps the embedded NUL; built from the literal alone, the string
         // would stop after "NO".
         h.lines = {std::string("NO\0GOOD", 7)};
         return h.Build();
       }(),
       Pad("NO GOOD", 31)},
      {"text line cut by the end", std::string(70, 'Z').replace(0, 1, "9") + "INSUF", "INSUF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction t = Sale();
    t.ResultCode = 0;
    const PosReply reply = Parse(t, c.reply);
    EXPECT_FALSE(t.Approved);
    EXPECT_FALSE(t.Captured);
    EXPECT_EQ(t.ResultCode, 0);
    EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Declined");
    EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), c.text);
    EXPECT_FALSE(reply.Has("TranResponse/CaptureStatus"));
    EXPECT_EQ(reply.Value("TranResponse/RefNo"), "77");  // the request's, preset by the intake
  }
}

// One "F" reply is parsed under four conditions. With partial approval allowed, "000001500" loses
// its leading zeros and becomes the new Authorize, shown as 15.00. An amount of zeros leaves 2500
// standing, a record that does not allow partial approval is declined, and an FSA sale is approved
// without the flag.
TEST_F(HostReplyTest, PartialApproval) {
  HostReplyText host;
  host.code = "F";
  host.refNo = "000555";
  host.amount = "000001500";
  host.authCode = "PART01";
  host.lines = {"PARTIAL APPROVAL"};
  host.segment = Segment({{"001", "000000875"}});

  CTransaction allowed = Sale();
  allowed.PartialAuthAllowed = true;
  PosReply reply = Parse(allowed, host.Build());
  EXPECT_TRUE(allowed.Approved);
  EXPECT_EQ(allowed.Authorize, "1500");
  EXPECT_EQ(allowed.HostBalance, "8.75");
  EXPECT_EQ(reply.Value("TranResponse/Amount/Authorize"), "15.00");
  EXPECT_EQ(reply.Value("TranResponse/Amount/Balance"), "8.75");

  // Copying the host keeps code "F" and all other fields, so the amount is the only difference
  // from the first reply.
  HostReplyText zero = host;
  zero.amount = "000000000";
  CTransaction unchanged = Sale();
  unchanged.PartialAuthAllowed = true;
  Parse(unchanged, zero.Build());
  EXPECT_TRUE(unchanged.Approved);
  EXPECT_EQ(unchanged.Authorize, "2500");

  CTransaction notAllowed = Sale();
  reply = Parse(notAllowed, host.Build());
  EXPECT_FALSE(notAllowed.Approved);
  EXPECT_EQ(notAllowed.Authorize, "2500");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), Pad("PARTIAL APPROVAL", 31));

  CTransaction fsa = Record(PaymentKind::kCredit, TranKind::kFsaSale, "FSASale");
  reply = Parse(fsa, host.Build());
  EXPECT_TRUE(fsa.Approved);
  EXPECT_EQ(fsa.Authorize, "1500");
  EXPECT_EQ(reply.Value("TranResponse/Amount/Balance"), "8.75");
}

// The first case fills the 25-character field with 16 token digits and nine "X"; cutting to the
// length of AcctNo must drop the "X" before the expiry date and card type are joined on.
TEST_F(HostReplyTest, Tokens) {
  const struct {
    const char* name;
    std::string card;
    std::string expected;
  } cases[] = {
      {"token returned", "9999000011112222XXXXXXXXX", "9999000011112222|1249|VISA|"},
      {"the card number itself", "4111111111111111", ""},
      {"reply ends before the card field", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostReplyText host;
    host.card = c.card;
    std::string text = host.Build();
    // The card field starts at 33, so this cut keeps everything before it and leaves the field
    // itself empty.
    if (c.card.empty()) text = text.substr(0, 33);
    CTransaction t = Sale();
    t.TokenRequested = true;
    const PosReply reply = Parse(t, text);
    EXPECT_EQ(t.ReplyRecordNo, c.expected);
    EXPECT_EQ(reply.Value("TranResponse/RecordNo"), c.expected);
    // A record number may be absent, as in the last two cases, but must not be written twice.
    EXPECT_LE(reply.Count("TranResponse/RecordNo"), 1);
  }

  // A token the client gave is echoed, whatever the host has in the card field.
  HostReplyText host;
  host.card = "9999000011112222";
  CTransaction given = Record(PaymentKind::kCredit, TranKind::kSaleByRecordNo, "SaleByRecordNo");
  // TokenRequested stays false here, so the parser does not touch ReplyRecordNo, and the record
  // number in the client's reply can only come from RecordNo.
  given.TokenGiven = true;
  given.RecordNo = "8888000011112222|1249|VISA|";
  const PosReply reply = Parse(given, host.Build());
  EXPECT_EQ(given.ReplyRecordNo, "");
  EXPECT_EQ(reply.Value("TranResponse/RecordNo"), "8888000011112222|1249|VISA|");
}

// In each row, own is the balance for the account type asked about, while food and cash are both
// looked up. The short form fills a line exactly: 8 + 9 + 1 + 4 + 9 = 31. In the malformed row the
// nine characters read are "0000012.3", which leaves "12.3", and that is refused for having one
// decimal.
TEST_F(HostReplyTest, EbtBalances) {
  const struct {
    const char* name;
    int kind;
    char accountType;
    std::string code;
    std::vector<std::string> lines;
    const char* own;
    const char* food;
    const char* cash;
  } cases[] = {
      {"food inquiry, long form", TranKind::kEbtBalance, 'Y', "0", {"BALANCE FOOD $000012.34"}, "12.34", "12.34", ""},
      {"cash inquiry, long forms on two lines", TranKind::kEbtBalance, 'Z', "0",
       {"BALANCE FOOD $000012.34", "BALANCE CASH $000005.00"}, "5.00", "12.34", "5.00"},
      {"food inquiry, short form", TranKind::kEbtBalance, 'Y', "0", {"BAL FD $000012.34 CS $000005.00"}, "12.34",
       "12.34", "5.00"},
      {"cash inquiry, short form", TranKind::kEbtBalance, 'Z', "0", {"BAL FD $000012.34 CS $000005.00"}, "5.00",
       "12.34", "5.00"},
      {"declined sale still gives balances", TranKind::kEbtFoodSale, 'Y', "1",
       {"INSUFFICIENT FUNDS", "BALANCE FOOD $000001.05"}, "1.05", "1.05", ""},
      {"amount that is not an amount text", TranKind::kEbtBalance, 'Y', "0", {"BALANCE FOOD $0000012.3"}, "", "", ""},
      {"no balance lines", TranKind::kEbtFoodSale, 'Y', "0", {"APPROVED"}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostReplyText host;
    host.code = c.code;
    host.lines = c.lines;
    CTransaction t = Record(PaymentKind::kEbt, c.kind, "Balance");
    t.CardType = c.accountType == 'Y' ? "Foodstamp" : "Cash";
    t.AccountType = c.accountType;
    const PosReply reply = Parse(t, host.Build());
    EXPECT_EQ(t.EbtBalance, c.own);
    EXPECT_EQ(t.FoodBalance, c.food);
    EXPECT_EQ(t.CashBalance, c.cash);
    EXPECT_EQ(reply.Value("TranResponse/Amount/Balance"), c.own);
    EXPECT_EQ(reply.Value("TranResponse/Amount/FoodBalance"), c.food);
    EXPECT_EQ(reply.Value("TranResponse/Amount/CashBalance"), c.cash);
  }
}

// Balance lines beyond the counted text lines are not read.
TEST_F(HostReplyTest, EbtBalancesOnlyFromTheCountedLines) {
  HostReplyText host;
  host.lines = {"APPROVED"};
  CTransaction t = Record(PaymentKind::kEbt, TranKind::kEbtBalance, "Balance");
  t.AccountType = 'Y';
  // The line count is 1, so only positions 70 to 100 are searched. The balance text begins at 101,
  // where a segment would stand.
  Parse(t, host.Build() + "BALANCE FOOD $000012.34");
  EXPECT_EQ(t.FoodBalance, "");
}

// A check authorization is approved but not captured. An electronic check starts out the same way
// and becomes captured only when tag "005" brings acquirer reference data.
TEST_F(HostReplyTest, ChecksAndElectronicChecks) {
  CTransaction check = Record(PaymentKind::kCheckAuth, TranKind::kCheckAuthSale, "Sale");
  PosReply reply = Parse(check, "0");
  EXPECT_TRUE(check.Approved);
  EXPECT_FALSE(check.Captured);
  EXPECT_EQ(reply.Value("TranResponse/CaptureStatus"), "NotCaptured");

  HostReplyText host;
  host.refNo = "000901";
  host.segment = Segment({{"005", "ACQ-REF-77"}, {"007", "CHECK INFO"}});
  CTransaction echeck = Record(PaymentKind::kECheck, TranKind::kECheckSale, "Sale");
  reply = Parse(echeck, host.Build());
  EXPECT_TRUE(echeck.Captured);
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "APPROVED");
  EXPECT_EQ(reply.Value("TranResponse/CaptureStatus"), "Captured");
  EXPECT_EQ(reply.Value("TranResponse/AcqRefData"), "ACQ-REF-77");
  EXPECT_EQ(reply.Value("TranResponse/ECheckInfo"), "CHECK INFO");

  // Dropping tag "005" is the only change: the approval stands, but capture is off and the text
  // tells the clerk to keep the check for deposit.
  host.segment = Segment({{"007", "CHECK INFO"}});
  CTransaction keep = Record(PaymentKind::kECheck, TranKind::kECheckSale, "Sale");
  reply = Parse(keep, host.Build());
  EXPECT_TRUE(keep.Approved);
  EXPECT_FALSE(keep.Captured);
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "APPROVED - KEEP FOR DEPOSIT");
  EXPECT_EQ(reply.Value("TranResponse/CaptureStatus"), "NotCaptured");
  EXPECT_FALSE(reply.Has("TranResponse/AcqRefData"));
  EXPECT_EQ(reply.Value("TranResponse/ECheckInfo"), "CHECK INFO");
}

TEST_F(HostReplyTest, Batches) {
  // Groups from position 37: code (4, blank-padded), count (5), amount in cents (8).
  const std::string head = Pad("5", 37);
  // "CC" and "ECA" are counted: 3 + 1 = 4 items and 1234 + 100 = 1334 cents, shown as 13.34. "XX"
  // is no counted code, and "EF" has only 12 of its 17 characters.
  const std::string groups = "CC  0000300001234" "XX  0000500009999" "ECA 0000100000100" "EF  00002000";
  CTransaction close = Record(PaymentKind::kBatch, TranKind::kBatchClose, "BatchClose");
  close.TStream = "Admin";
  close.OperatorID = "op1";
  PosReply reply = Parse(close, head + groups);
  EXPECT_TRUE(close.AdminSuccess);
  EXPECT_FALSE(close.Approved);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char dayOfYear[16];
  // tm_yday starts at 0 for January 1, while the batch number counts that day as 1.
  std::snprintf(dayOfYear, sizeof dayOfYear, "%03d", local.tm_yday + 1);
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Success");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "SUCCESS");
  EXPECT_EQ(reply.Value("BatchClose/BatchNo"), dayOfYear);
  EXPECT_EQ(reply.Value("BatchClose/BatchItemCount"), "4");  // the cut EF group is not counted
  EXPECT_EQ(reply.Value("BatchClose/NetBatchTotal"), "13.34");
  EXPECT_EQ(reply.Value("BatchClose/OperatorID"), "op1");

  CTransaction one = Record(PaymentKind::kBatch, TranKind::kBatchSummary, "BatchSummary");
  one.TStream = "Admin";
  // "DBX" begins with the counted code "DB" but must not match, because the whole trimmed code is
  // compared. Only the "CC" group remains: 12 items and 54321 cents.
  reply = Parse(one, head + "CC  0001200054321" "DBX 0000500009999");
  EXPECT_EQ(reply.Value("BatchSummary/BatchItemCount"), "12");
  EXPECT_EQ(reply.Value("BatchSummary/NetBatchTotal"), "543.21");

  CTransaction empty = Record(PaymentKind::kBatch, TranKind::kBatchClose, "BatchClose");
  empty.TStream = "Admin";
  // With nothing after the code there are no groups to walk, so the close succeeds with zero
  // totals.
  reply = Parse(empty, "5");
  EXPECT_EQ(reply.Value("BatchClose/BatchItemCount"), "0");
  EXPECT_EQ(reply.Value("BatchClose/NetBatchTotal"), "0.00");

  CTransaction failed = Record(PaymentKind::kBatch, TranKind::kBatchClose, "BatchClose");
  failed.TStream = "Admin";
  // The code and 12 blanks fill positions 0 to 12, so the message starts at 13, where the batch
  // text is read. "tail" lies past its 31 characters and must not show up.
  reply = Parse(failed, "E" + std::string(12, ' ') + Pad("BATCH OUT OF BALANCE", 31) + "tail");
  EXPECT_FALSE(failed.AdminSuccess);
  EXPECT_EQ(failed.AdminText, Pad("BATCH OUT OF BALANCE", 31));
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Error");
  EXPECT_EQ(reply.Value("CmdResponse/QrvXReturnCode"), "000000");
  EXPECT_FALSE(reply.Has("BatchClose/BatchNo"));
}

TEST_F(HostReplyTest, TaggedSegments) {
  const std::string base = HostReplyText{}.Build();  // no text lines: the segment starts at 70
  // The raw segments are sized by hand. "112020" leaves 14 characters for fields: seven for
  // "004001M" and seven of the nine that "001004123" has, so only "004" is stored. "112999" is
  // clipped to the text present, and there the second value has three of its four characters. In
  // "004-01M" the length reads as -1, which stops the scan before the later field.
  const struct {
    const char* name;
    std::string segment;
    TextMap tags;
  } cases[] = {
      {"two fields", Segment({{"001", "1234"}, {"004", "M"}}), {{"001", "1234"}, {"004", "M"}}},
      {"zero-length field has no entry", "112019" "003000" "004001M", {{"004", "M"}}},
      {"later equal tag replaces", Segment({{"004", "M"}, {"004", "N"}}), {{"004", "N"}}},
      {"value cut off by the segment length", "112020" "004001M" "001004123", {{"004", "M"}}},
      {"length claims more than the reply holds", "112999" "004001M" "001004123", {{"004", "M"}}},
      {"length claims more, last value complete", "112999" "004001M", {{"004", "M"}}},
      {"negative sub-field length ends the scan", "112026" "004-01M" "001004123", {}},
      {"segment length of six", "112006" "004001M", {}},
      {"segment length not a number", "112ABC" "004001M", {}},
      {"other segment tag", "113013" "004001M", {}},
      {"segment cut inside its length", "11", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction t;
    t.HostReply = base + c.segment;
    TextMap tags;
    // Called directly, without ParseHostResponse, so the map shows the scan's result alone and no
    // payment kind is needed.
    t.ParseTaggedSegment(70, tags);
    EXPECT_EQ(tags, c.tags);
  }
}

TEST_F(HostReplyTest, SegmentFollowsTheTextLines) {
  HostReplyText host;
  host.lines = {"LINE ONE", "LINE TWO"};
  host.segment = Segment({{"001", "4321"}});
  // Two lines put the segment at 70 + 2 * 31 = 132. The assertion stops the test if the builder's
  // layout moves, since the checks below would then mean little.
  ASSERT_EQ(host.Build().substr(132, 3), "112");
  CTransaction t = Record(PaymentKind::kCredit, TranKind::kBalance, "Balance");
  const PosReply reply = Parse(t, host.Build());
  EXPECT_EQ(t.HostBalance, "43.21");
  EXPECT_EQ(reply.Value("TranResponse/Amount/Balance"), "43.21");

  // A non-digit line count counts 0: the segment is looked for at 70.
  std::string text = host.Build();
  // With the count unreadable the parser looks at 70, finds the start of "LINE ONE" instead of
  // "112", and so reports no balance.
  text[69] = 'x';
  CTransaction other = Record(PaymentKind::kCredit, TranKind::kBalance, "Balance");
  Parse(other, text);
  EXPECT_EQ(other.HostBalance, "");
}

// Every cut of a full reply is parsed as far as it goes, for every payment kind.
TEST_F(HostReplyTest, AnyCutOfAReply) {
  HostReplyText host;
  host.refNo = "000321";
  host.amount = "000001500";
  host.authCode = "AUTH42";
  host.card = "9999000011112222";
  host.lines = {"BAL FD $000012.34 CS $000005.00", "BALANCE CASH $000005.00"};
  host.segment = Segment({{"001", "000875"}, {"003", "Y"}, {"004", "M"}, {"005", "ACQ"}, {"007", "INFO"}});
  const std::string full = host.Build();
  // The full reply is 183 characters, 132 up to the segment and 51 in it, so each pair of kind and
  // code runs 184 cuts, the empty one included. The FSA sale lets code "F" reach the approval path
  // without PartialAuthAllowed.
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
    for (const char* code : {"0", "F", "5", "1"}) {
      for (size_t length = 0; length <= full.size(); ++length) {
        CTransaction t = Record(kind, TranKind::kFsaSale, "FSASale");
        t.KeyBlob.clear();  // the clear 4020 reply: no cipher work for each cut
        t.TokenRequested = t.HasZip = t.HasCVV = true;
        t.AccountType = 'Y';
        std::string text = full.substr(0, length);
        // Swapping the first character tries another response code while all positions stay the
        // same; the empty cut has no character to swap.
        if (!text.empty()) text[0] = code[0];
        t.HostReply = text;
        t.ParseHostResponse();
        ASSERT_FALSE(t.FramedReply.empty());
        // The text is either one host line of up to 31 characters or a fixed phrase, the longest
        // being "APPROVED - KEEP FOR DEPOSIT" with 27.
        ASSERT_LE(t.TextResponse.size(), 31u);
        // The token is cut to the 16 digits of AcctNo, and "|1249|VISA|" adds 11.
        ASSERT_LE(t.ReplyRecordNo.size(), 16u + 11u);
      }
    }
  }
}

// Code "0" would approve a card sale, but kind 9 matches neither branch. The flags stay cleared,
// and a reply is still built, reading as declined with no text.
TEST_F(HostReplyTest, UnknownPaymentKindIsNotParsed) {
  CTransaction t = Record(9, TranKind::kSale, "Sale");
  const PosReply reply = Parse(t, "0");
  EXPECT_FALSE(t.Approved);
  EXPECT_EQ(reply.Value("CmdResponse/CmdStatus"), "Declined");
  EXPECT_EQ(reply.Value("CmdResponse/TextResponse"), "");
}

}  // namespace
