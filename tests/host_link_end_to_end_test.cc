// The host link end to end: POS clients, the POS server, the dispatcher and its request
// workers, the reversal worker, the secure transport service and the processor host.
#include <string>
#include <vector>

#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

using testsupport::Eventually;

TEST_F(HostLinkTest, EveryFamilyTravelsTheWholeRoadAndNoCardDataReachesTheLog) {
  StartService();
  StartInterfaces();
  const struct {
    const char* name;
    PosRequest request;
    const char* status;
  } cases[] = {
      {"credit sale", CreditSale(), "Approved"},  {"credit return", CreditReturn(), "Approved"},
      {"debit sale", DebitSale(), "Approved"},    {"EBT food sale", EbtFoodSale(), "Approved"},
      {"check", CheckAuth(), "Approved"},         {"e-check", ECheckSale(), "Approved"},
      {"batch summary", BatchSummary(), "Success"},
  };
  auto client = LoggedIn();
  for (const auto& c : cases) {
    const PosReply reply = Run(*client, c.request);
    ASSERT_TRUE(reply.ok) << c.name << ": " << reply.error;
    EXPECT_EQ(Code(reply), "000000") << c.name << "\n" << reply.document;
    EXPECT_EQ(Status(reply), c.status) << c.name << "\n" << reply.document;
  }
  EXPECT_TRUE(QueuesDrain());
  EXPECT_TRUE(LogHas("Connected to [127.0.0.1]."));
  EXPECT_TRUE(LogHas("SENDING to StelvarData -> [{Truncated}] for "));

  const std::string log = LogText();
  for (const std::string& secret : {std::string(kPan), std::string(kTrack), std::string("=") + kExpiry,
                                   std::string(kExpiry) + "=", std::string("1234567890ABCDEF")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(log.find(std::string("CVVData=") + kCvv), std::string::npos);
  EXPECT_EQ(log.find(kCvv), std::string::npos);
}

TEST_F(HostLinkTest, DiscoveryOrdersHostsByPingTime) {
  StartService({"--ping-delay-ms", "150", "--also", "127.0.0.2:0", "--also", "127.0.0.3:50"});
  StartInterfaces();
  std::string host;
  ASSERT_TRUE(g_HostList.GetCurrentHost(host));
  EXPECT_EQ(host, "127.0.0.2");
  ASSERT_TRUE(g_HostList.GetNextHost(host));
  EXPECT_EQ(host, "127.0.0.3");
  ASSERT_TRUE(g_HostList.GetNextHost(host));
  EXPECT_EQ(host, "127.0.0.1");
  ASSERT_TRUE(g_HostList.GetNextHost(host));  // back to the fastest
  EXPECT_EQ(Status(RunOne(CreditSale())), "Approved");
  EXPECT_TRUE(LogHas("Connected to [127.0.0.2]."));
}

// Built-in hosts: nothing listens on 127.0.0.9, and no discovery can replace the list.
class FailoverTest : public HostLinkTest {
 protected:
  void StartWithBuiltInHosts(const std::string& second, Params params = {}) {
    std::string error;
    ASSERT_TRUE(SaveSetting("transport.builtin_host1", "127.0.0.9", error));
    ASSERT_TRUE(SaveSetting("transport.builtin_host2", second, error));
    params.insert(params.end(), {{PARAM_NO_HOST_ON_STARTUP, "Y"}, {PARAM_PRIMARY_URL, "127.0.0.9"},
                                 {PARAM_SECONDARY_URL, "127.0.0.9"}});
    StartInterfaces(params);
  }
};

TEST_F(FailoverTest, NextHostTakesTheRequestWhenTheFirstRefuses) {
  StartService();
  StartWithBuiltInHosts("127.0.0.1");
  EXPECT_EQ(Status(RunOne(CreditSale())), "Approved");
  EXPECT_TRUE(LogHas("StelvarData/Datawire/Connect (Trying Next Host) ERROR-> ["));
  EXPECT_TRUE(LogHas("Connected to [127.0.0.1]."));
  // The host that worked stays current for later requests.
  std::string host;
  ASSERT_TRUE(g_HostList.GetCurrentHost(host));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_TRUE(QueuesDrain());
}

TEST_F(FailoverTest, NoHostConnectingFailsWithTheConnectErrorAndNoReversal) {
  StartService();
  StartWithBuiltInHosts("127.0.0.8");
  const PosReply reply = RunOne(CreditSale());
  EXPECT_EQ(Code(reply), "004003");
  EXPECT_FALSE(Text(reply).empty());
  EXPECT_TRUE(LogHas("StelvarData/Datawire/Connect ERROR-> ["));
  EXPECT_TRUE(LogHas("RESPONSE from Stelvar INTERFACE ->["));
  EXPECT_TRUE(QueuesDrain());
  EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
}

TEST_F(FailoverTest, CertificateCheckFollowsParameter15) {
  StartService({"--wrong-name"});
  StartWithBuiltInHosts("127.0.0.1", {{PARAM_VERIFY_SSL_CERTIFICATE, "N"}});
  EXPECT_EQ(Status(RunOne(CreditSale())), "Approved");
  StopInterfaces();

  StartWithBuiltInHosts("127.0.0.1", {{PARAM_VERIFY_SSL_CERTIFICATE, "Y"}});
  const PosReply refused = RunOne(CreditSale());
  EXPECT_EQ(Code(refused), "004003") << refused.document;
  EXPECT_TRUE(LogHas("VerifyServerCertificate - Failed - ["));
  EXPECT_TRUE(QueuesDrain());
  EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
}

TEST_F(HostLinkTest, RetryableErrorIsSentOnceMoreExceptForDebit) {
  StartService({"--fault", "transaction 1 returncode 202", "--fault", "transaction 3 returncode 201"});
  StartInterfaces();
  // Exchanges 1 (refused) and 2 (the retry): approved.
  EXPECT_EQ(Status(RunOne(CreditSale())), "Approved");
  EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
  // Exchange 3 refuses a debit sale with a reversing code; it is not sent again, and its
  // reversal is exchange 4.
  const int reversals = HostReversals();
  const PosReply debit = RunOne(DebitSale());
  EXPECT_EQ(Code(debit), "004003");
  EXPECT_EQ(Text(debit).rfind("DW:201 ", 0), 0u) << Text(debit);
  EXPECT_TRUE(LogHas("-- because of specific error from datawire."));
  EXPECT_TRUE(LogHas("Completed Reversal (on Attempt# 1)"));
  EXPECT_TRUE(Eventually([&] { return HostReversals() == reversals + 1; }));
  EXPECT_TRUE(QueuesDrain());
}

TEST_F(HostLinkTest, NoResponseIsReversedAndTheClientIsAnswered) {
  StartService({"--fault", "transaction 1 noanswer"});
  StartInterfaces();
  const int reversals = HostReversals();
  const PosReply reply = RunOne(CreditSale());
  EXPECT_EQ(Code(reply), "004003");
  EXPECT_TRUE(LogHas("-- because HostTimeoutOnResponse"));
  EXPECT_TRUE(LogHas("Completed Reversal (on Attempt# 1)"));
  EXPECT_TRUE(Eventually([&] { return HostReversals() == reversals + 1; }));
  EXPECT_TRUE(QueuesDrain());
}

// A reversal the host answered leaves the journal with its write-back, before the reversal
// worker next looks: a crash in between does not send it again after the restart.
TEST_F(HostLinkTest, AnAnsweredReversalLeavesTheJournalWithItsWriteBack) {
  StartService({"--fault", "transaction 1 noanswer"});
  StartInterfaces();
  reverser_.Stop();  // the test moves the reversal into the main queue and never finishes it
  EXPECT_EQ(Code(RunOne(CreditSale())), "004003");
  TransactionList pending;
  ASSERT_TRUE(Eventually([&] {
    g_PendingReversalQueue.Snapshot(pending);
    return pending.size() == 1;
  }));
  CTransaction reversal = pending[0];
  ASSERT_NE(reversal.JournalId, 0);
  g_PendingReversalQueue.Remove(reversal.QueueId);
  g_TransactionQueue.Add(reversal);
  CTransaction answered;
  ASSERT_TRUE(Eventually([&] {
    return g_TransactionQueue.FindCopy(reversal.QueueId, answered) && answered.QueueState == QueueState::kReplyReady;
  }, 15000));
  EXPECT_TRUE(Eventually([] { return CReversalJournal().Recover().reversals.empty(); }, 2000));
}

TEST_F(HostLinkTest, KindsThatMoveNoMoneyAreNeverReversed) {
  StartService({"--fault", "transaction * noanswer"});
  StartInterfaces();
  EXPECT_EQ(Code(RunOne(BatchSummary())), "004003");
  EXPECT_EQ(Code(RunOne(CheckAuth())), "004003");
  EXPECT_TRUE(QueuesDrain());
  EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
}

// Each reversing code of the service, given to a sale and to its retry (when it is retryable).
class ReversingCodeTest : public HostLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReversingCodeTest, SaleIsReversedForTheSpecificError) {
  const std::string code = std::to_string(GetParam());
  StartService({"--fault", "transaction 1 returncode " + code, "--fault", "transaction 2 returncode " + code});
  StartInterfaces();
  const int reversals = HostReversals();
  const PosReply reply = RunOne(CreditSale());
  EXPECT_EQ(Code(reply), "004003");
  EXPECT_EQ(Text(reply).rfind("DW:" + code + " ", 0), 0u) << Text(reply);
  EXPECT_TRUE(LogHas("-- because of specific error from datawire."));
  // The reversal's own first exchange may be refused too; it completes on a later attempt.
  EXPECT_TRUE(Eventually([&] { return HostReversals() == reversals + 1; }, 15000));
  EXPECT_TRUE(QueuesDrain());
}

INSTANTIATE_TEST_SUITE_P(Codes, ReversingCodeTest, ::testing::Values(8, 11, 201, 203, 204, 205, 206, 405, 505));

TEST_F(HostLinkTest, OtherServiceErrorsAreNotReversed) {
  StartService({"--fault", "transaction * returncode 12"});
  StartInterfaces();
  const PosReply reply = RunOne(CreditSale());
  EXPECT_EQ(Code(reply), "004003");
  EXPECT_EQ(Text(reply).rfind("DW:12 ", 0), 0u) << Text(reply);
  EXPECT_TRUE(QueuesDrain());
  EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
}

TEST_F(HostLinkTest, ClientAbortCancelsItsWaitingRecord) {
  StartService();
  // The records wait in the queue until the host interface starts.
  SetParams({{PARAM_PRIMARY_URL, "127.0.0.1"}, {PARAM_SECONDARY_URL, "127.0.0.1"}});
  for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
    port_ = posclient::PickFreePort();
    server_ = std::make_unique<CPosServer>(port_);
    if (server_->Start() != 0) server_.reset();
  }
  ASSERT_TRUE(server_);
  auto client = LoggedIn();
  auto other = LoggedIn();
  ASSERT_TRUE(client->SendRequest(CreditSale()));
  EXPECT_EQ(Text(client->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
  ASSERT_TRUE(other->SendRequest(CreditSale("3.00")));
  EXPECT_EQ(Text(other->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
  ASSERT_TRUE(client->SendRequest(CreditSale(), "", 'A'));
  ASSERT_TRUE(Eventually([] { return g_TransactionQueue.GetCount() == 3; }));

  ASSERT_TRUE(g_SecurityInterface.Initialize());
  ASSERT_TRUE(interface_.Start());
  const PosReply aborted = client->NextReply(kReplyWaitMs);
  EXPECT_EQ(Code(aborted), "001010");
  EXPECT_EQ(Text(aborted), "User Abort.");
  EXPECT_EQ(Status(other->NextReply(kReplyWaitMs)), "Approved");
  EXPECT_TRUE(QueuesDrain());
}

TEST_F(HostLinkTest, StopEndsBusyWorkersAndEveryClientIsAnswered) {
  StartService({"--fault", "transaction 1 delay 600000"});
  StartInterfaces();
  auto client = LoggedIn();
  ASSERT_TRUE(client->SendRequest(CreditSale()));
  EXPECT_EQ(Text(client->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
  ASSERT_TRUE(LogHas("SENDING to StelvarData -> [{Truncated}]"));

  // The window's stop order: the reversal worker first, so the reversal waits in its queue.
  reverser_.Stop();
  interface_.Stop();
  const PosReply reply = client->NextReply(kReplyWaitMs);
  EXPECT_EQ(Code(reply), "004003");
  // The request went out unanswered: reversed once the interfaces run again.
  EXPECT_TRUE(LogHas("-- because HostTimeoutOnResponse"));
  ASSERT_TRUE(reverser_.Start());
  ASSERT_TRUE(interface_.Start());
  EXPECT_TRUE(LogHas("Completed Reversal (on Attempt# 1)"));
  EXPECT_TRUE(QueuesDrain());
}

}  // namespace
}  // namespace hostlink_test
