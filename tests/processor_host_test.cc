// The processor host stand-in against the server's own host messages and reply parser: every
// family is built by the server, answered by the stand-in by its amount rules, and parsed back.
#include "standins/processor_host/processor_host.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_params.h"
#include "transaction/reply_test_env.h"
#include "transaction/transaction.h"

namespace {

using processorhost::HostEvent;
using processorhost::ProcessorHost;

class ProcessorHostTest : public ReplyTest {
 protected:
  void SetUp() override {
    ReplyTest::SetUp();
    SetParams({{PARAM_TOKEN_TYPE_ID, "7Q2K"}, {PARAM_TOTALS_PASSWORD, "135790"}});
  }

  // Amounts are cents as text, so "1000" is 10.00. The card fields are filled for every payment
  // kind, and a test adds what its own kind needs, such as a track or an account type.
  static CTransaction Record(int paymentKind, int tranKind, const std::string& cents) {
    CTransaction t;
    t.PaymentKind = paymentKind;
    t.TranKind = tranKind;
    t.KeyBlob = KeyBlobHex();
    t.MerchantID = "12345";
    t.TerminalID = "6789";
    t.AcctNo = "4111111111111111";
    t.ExpDate = "1225";
    t.CardType = "VISA";
    t.Purchase = cents;
    t.Authorize = cents;
    return t;
  }

  // Builds the host message, lets the host answer and parses the answer; false when none came.
  bool Exchange(CTransaction& t) {
    // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
    // returning bool.
    EXPECT_TRUE(t.BuildHostRequest());
    const std::optional<std::string> reply = host_.Answer(t.HostRequest);
    // Silence is a result of its own, unlike a decline: the record keeps its old HostReply and
    // nothing is parsed.
    if (!reply) return false;
    t.HostReply = *reply;
    t.ParseHostResponse();
    return true;
  }

  // A new fixture object is made for each test, so the events start empty and their exact counts
  // can be checked.
  ProcessorHost host_;
};

TEST_F(ProcessorHostTest, CreditOutcomesFollowTheAmount) {
  CTransaction approved = Record(PaymentKind::kCredit, TranKind::kSale, "1000");
  ASSERT_TRUE(Exchange(approved));
  EXPECT_TRUE(approved.Approved);
  EXPECT_TRUE(approved.Captured);
  EXPECT_EQ(approved.TextResponse, "APPROVED");
  EXPECT_EQ(approved.ReplyAuthCode.size(), 6u);
  EXPECT_EQ(approved.ReplyRefNo.size(), 6u);

  CTransaction declined = Record(PaymentKind::kCredit, TranKind::kSale, "1013");
  ASSERT_TRUE(Exchange(declined));
  EXPECT_FALSE(declined.Approved);
  EXPECT_EQ(declined.TextResponse.substr(0, 8), "DECLINED");

  CTransaction partial = Record(PaymentKind::kCredit, TranKind::kSale, "1023");
  partial.PartialAuthAllowed = true;
  ASSERT_TRUE(Exchange(partial));
  EXPECT_TRUE(partial.Approved);
  // The parser replaces the requested 1023 in Authorize with the approved amount: half in whole
  // cents, the odd cent dropped.
  EXPECT_EQ(partial.Authorize, "511");

  // Without the client's leave a real host approves in full or declines, never partially.
  CTransaction notAllowed = Record(PaymentKind::kCredit, TranKind::kSale, "1023");
  ASSERT_TRUE(Exchange(notAllowed));
  EXPECT_TRUE(notAllowed.Approved);
  EXPECT_EQ(notAllowed.Authorize, "1023");

  CTransaction silent = Record(PaymentKind::kCredit, TranKind::kSale, "1099");
  EXPECT_FALSE(Exchange(silent));

  const std::vector<HostEvent> events = host_.Events();
  // Five exchanges leave three events, since neither the decline nor the unanswered sale is
  // recorded.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, "APPROVAL");
  // The ids are merchant and terminal run together: "12345" and "6789".
  EXPECT_EQ(events[0].ids, "123456789");
  EXPECT_EQ(events[0].reference, approved.StanText);
  EXPECT_EQ(events[0].cents, 1000);
  EXPECT_EQ(events[0].authCode, approved.ReplyAuthCode);
  EXPECT_EQ(events[1].kind, "PARTIAL");
  EXPECT_EQ(events[1].cents, 511);
  EXPECT_EQ(events[2].kind, "APPROVAL");
  // 1000 + 511 + 1023 = 2534: the partial approval counts with its approved amount, not the
  // requested one.
  EXPECT_EQ(host_.OpenApprovedCents(), 2534);
}

TEST_F(ProcessorHostTest, TokensBalancesAndVerificationResults) {
  CTransaction token = Record(PaymentKind::kCredit, TranKind::kSale, "500");
  token.TokenRequested = true;
  ASSERT_TRUE(Exchange(token));
  ASSERT_TRUE(token.Approved);
  EXPECT_EQ(token.ReplyRecordNo.substr(0, 3), "TKN");
  // The token text ends with the expiry date and card type of the sale that asked for it.
  EXPECT_TRUE(token.ReplyRecordNo.ends_with("|1225|VISA|"));

  // The token comes back as the client's RecordNo and is accepted.
  CTransaction byToken = Record(PaymentKind::kCredit, TranKind::kSaleByRecordNo, "500");
  byToken.RecordNo = token.ReplyRecordNo;
  byToken.TokenGiven = true;
  ASSERT_TRUE(Exchange(byToken));
  EXPECT_TRUE(byToken.Approved);

  CTransaction balance = Record(PaymentKind::kCredit, TranKind::kBalance, "");
  ASSERT_TRUE(Exchange(balance));
  // Balances come back with a decimal point, unlike the amounts, which are plain cents.
  EXPECT_EQ(balance.HostBalance, "250.00");

  CTransaction checked = Record(PaymentKind::kCredit, TranKind::kSale, "700");
  checked.HasZip = true;
  checked.Zip = "12345";
  checked.HasCVV = true;
  checked.CVVData = "123";
  ASSERT_TRUE(Exchange(checked));
  EXPECT_EQ(checked.AVSResult, "Y");
  EXPECT_EQ(checked.CVVResult, "M");

  CTransaction fsa = Record(PaymentKind::kCredit, TranKind::kFsaSale, "823");
  // The healthcare amount equals the whole purchase, and PartialAuthAllowed is left unset, unlike
  // in the credit test.
  fsa.FSAVision = "823";
  ASSERT_TRUE(Exchange(fsa));
  EXPECT_TRUE(fsa.Approved);  // partial, and a healthcare sale takes it
  EXPECT_EQ(fsa.Authorize, "411");
}

TEST_F(ProcessorHostTest, DebitEbtAndChecks) {
  CTransaction debit = Record(PaymentKind::kDebit, TranKind::kDebitSale, "2000");
  debit.Track2 = "4111111111111111=25121010000012300000";
  debit.HasTrack2 = true;
  debit.DervdKey = "FFFF9876543210E00001";
  debit.PINBlock = "1234567890ABCDEF";
  ASSERT_TRUE(Exchange(debit));
  EXPECT_TRUE(debit.Approved);

  CTransaction food = Record(PaymentKind::kEbt, TranKind::kEbtBalance, "");
  // The account type goes with the balance that is filled: 'Y' for food here, 'Z' for cash below.
  food.AccountType = 'Y';
  ASSERT_TRUE(Exchange(food));
  EXPECT_EQ(food.FoodBalance, "100.00");
  EXPECT_EQ(food.EbtBalance, "100.00");

  CTransaction cashDeclined = Record(PaymentKind::kEbt, TranKind::kEbtCashSale, "313");
  cashDeclined.AccountType = 'Z';
  ASSERT_TRUE(Exchange(cashDeclined));
  EXPECT_FALSE(cashDeclined.Approved);
  EXPECT_EQ(cashDeclined.CashBalance, "50.00");  // a decline still carries the balance

  CTransaction checkAuth = Record(PaymentKind::kCheckAuth, TranKind::kCheckAuthSale, "4000");
  checkAuth.RoutingNo = "011000015";
  ASSERT_TRUE(Exchange(checkAuth));
  EXPECT_TRUE(checkAuth.Approved);
  // A check authorization only approves; Captured stays false although the sale succeeded.
  EXPECT_FALSE(checkAuth.Captured);

  // Both amounts are approved and differ only in capture. For 4033 the text tells the merchant to
  // keep the check for deposit.
  for (const auto& [cents, captured] : {std::pair{"4000", true}, {"4033", false}}) {
    CTransaction echeck = Record(PaymentKind::kECheck, TranKind::kECheckSale, cents);
    echeck.RawTOAD = "T011000015A123456789O0101";
    ASSERT_TRUE(Exchange(echeck));
    EXPECT_TRUE(echeck.Approved);
    EXPECT_EQ(echeck.Captured, captured) << cents;
    EXPECT_EQ(echeck.TextResponse, captured ? "APPROVED" : "APPROVED - KEEP FOR DEPOSIT");
  }
}

TEST_F(ProcessorHostTest, ReversalsAndBatches) {
  CTransaction sale = Record(PaymentKind::kCredit, TranKind::kSale, "1500");
  sale.Track2 = "4111111111111111=25121010000012300000";
  sale.HasTrack2 = true;
  ASSERT_TRUE(Exchange(sale));
  // This debit carries no track or PIN data and is still approved, as the sum shows: 1500 + 700 =
  // 2200.
  CTransaction other = Record(PaymentKind::kDebit, TranKind::kDebitSale, "700");
  ASSERT_TRUE(Exchange(other));
  EXPECT_EQ(host_.OpenApprovedCents(), 2200);

  // The reversal keeps the sent message's reference; its track is cut and its length stale.
  CTransaction reversal = sale;
  // The copy carries the sale's StanText, by which the host finds the approval to take back. A
  // fresh Record would not have it.
  reversal.TranKind = TranKind::kReversal;
  reversal.HostReply.clear();
  ASSERT_TRUE(Exchange(reversal));
  EXPECT_TRUE(reversal.Approved);
  EXPECT_EQ(host_.Events().back().kind, "REVERSAL");
  EXPECT_EQ(host_.Events().back().reference, sale.StanText);
  EXPECT_EQ(host_.OpenApprovedCents(), 700);

  CTransaction summary = Record(PaymentKind::kBatch, TranKind::kBatchSummary, "");
  ASSERT_TRUE(Exchange(summary));
  EXPECT_TRUE(summary.AdminSuccess);
  // The reversed sale is left out of the batch, so one item of 700 cents remains.
  EXPECT_EQ(summary.ReplyBatchItemCount, "1");
  EXPECT_EQ(summary.NetBatchTotal, "7.00");

  CTransaction close = Record(PaymentKind::kBatch, TranKind::kBatchClose, "");
  ASSERT_TRUE(Exchange(close));
  // The close still reports the item it closes; only the summary after it finds the batch empty.
  EXPECT_EQ(close.ReplyBatchItemCount, "1");
  CTransaction afterClose = Record(PaymentKind::kBatch, TranKind::kBatchSummary, "");
  ASSERT_TRUE(Exchange(afterClose));
  EXPECT_EQ(afterClose.ReplyBatchItemCount, "0");

  // The exchanges above passed with the password from SetUp. The new value takes effect with the
  // next message built.
  SetParams({{PARAM_TOTALS_PASSWORD, "999999"}});
  CTransaction refused = Record(PaymentKind::kBatch, TranKind::kBatchSummary, "");
  // A refusal is still an answer, so Exchange returns true and the outcome is in AdminSuccess.
  ASSERT_TRUE(Exchange(refused));
  EXPECT_FALSE(refused.AdminSuccess);
  EXPECT_EQ(refused.AdminText.substr(0, 23), "INVALID TOTALS PASSWORD");
}

TEST_F(ProcessorHostTest, RecordFileAndTheTcpService) {
  const std::string file = "processor_record.txt";
  ProcessorHost recording(processorhost::ProcessorOptions{file, 0});
  // The server answers through the recording host, so that host is declared first and outlives it.
  processorhost::ProcessorHostServer server(recording.Answerer());
  ASSERT_TRUE(server.Ok());
  const processorhost::HostAnswerer remote = processorhost::RemoteProcessorHost("127.0.0.1", server.Port());

  CTransaction sale = Record(PaymentKind::kCredit, TranKind::kSale, "1200");
  // Exchange would ask host_ directly, so the message is built by hand and sent through the TCP
  // service.
  ASSERT_TRUE(sale.BuildHostRequest());
  const std::optional<std::string> reply = remote(sale.HostRequest);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[0], '0');
  CTransaction silent = Record(PaymentKind::kCredit, TranKind::kSale, "1299");
  ASSERT_TRUE(silent.BuildHostRequest());
  EXPECT_FALSE(remote(silent.HostRequest));
  // A host that cannot be reached looks the same to the caller as one that stays silent: no reply.
  EXPECT_FALSE(processorhost::RemoteProcessorHost("127.0.0.1", 1)(sale.HostRequest));

  const std::vector<HostEvent> read = processorhost::ReadRecordFile(file);
  // Only the approved sale is in the file; the unanswered one left no line.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].kind, "APPROVAL");
  EXPECT_EQ(read[0].reference, sale.StanText);
  EXPECT_EQ(read[0].tranCode, '0');
  EXPECT_EQ(read[0].cents, 1200);
  // The file and the host's own events must name the same approval code.
  EXPECT_EQ(read[0].authCode, recording.Events()[0].authCode);
}

TEST_F(ProcessorHostTest, AnythingElseGetsAFormatError) {
  for (const std::string& request : {std::string(""), std::string("garbage"), std::string(200, '\xFF')}) {
    const std::optional<std::string> reply = host_.Answer(request);
    ASSERT_TRUE(reply);
    // Input that is empty, too short or not text gets a reply starting with '6', not silence, and
    // leaves no event.
    EXPECT_EQ((*reply)[0], '6');
  }
  EXPECT_TRUE(host_.Events().empty());
}

}  // namespace
