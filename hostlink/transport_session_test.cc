// The transport session against transport service stand-ins on loopback TLS: sending a
// record's host request, pings, and service discovery into the host list.
#include "hostlink/transport_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "config/tls_channel.h"
#include "foundation/log_writer.h"
#include "hostlink/datawire_client.h"
#include "hostlink/transport_fixture.h"
#include "testsupport/open_descriptors.h"
#include "transaction/transaction.h"

namespace {

// Nothing listens on these addresses: a connect to them is refused at once.
constexpr const char* kDeadPrimary = "127.0.0.8";
constexpr const char* kDeadSecondary = "127.0.0.9";

// Kept apart from the message so that the log check can search for exactly these digits.
const std::string kPan = "4111111111111111";

// The literals are split after \x1C because a hex escape takes in the hex digits that follow it:
// "\x1C" joined to "02" in one literal would be read as a single, longer escape.
std::string CreditSaleMessage(const std::string& cents) {
  return "ATL105\x1C" "02\x1C" "100\x1C" "000\x1C" "0\x1C" "HC42123456789\x1C" "0020\x1C" + kPan +
         "\x1C" "1225\x1C\x1C" "01\x1C\x1C" + cents + "\x1C\x1C\x1C" "000042\x1C\x1C\x1C" "0\x1C";
}

// Walks the process-wide list from its current host until the first name comes round again, so it
// relies on the names being distinct. A list without a current host gives an empty vector.
std::vector<std::string> HostListNames() {
  std::vector<std::string> names;
  std::string first;
  if (!g_HostList.GetCurrentHost(first)) return names;
  names.push_back(first);
  std::string next;
  while (g_HostList.GetNextHost(next) && next != first) names.push_back(next);
  g_HostList.GetNextHost(next);  // back on the first
  return names;
}

// The log is written in text mode: each LF reaches the disk as CR LF.
std::string OnDisk(const std::string& text) {
  std::string out;
  // A text that already ends in CR LF gets a second CR: "x\r\n" is searched for as "x\r\r\n". The
  // discovery attempt texts end that way.
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

int CountKind(const transportservice::TransportService& host, transportservice::ExchangeKind kind) {
  int count = 0;
  for (const auto& request : host.Requests()) count += request.kind == kind ? 1 : 0;
  return count;
}

class TransportSessionTest : public TransportFixture {
 protected:
  // The error text a connect to the host leaves.
  static std::string ConnectFailureText(const std::string& host) {
    // Expected texts come from a real failed connect to the same address, so the tests do not
    // depend on how the system words the error.
    CDatawireClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
    client.SetHostName(host);
    EXPECT_FALSE(client.Connect());
    return client.GetLastErrorText();
  }

  // Waits until the log writer has written everything logged so far.
  static std::string FlushedLog() {
    // Without the marker, a check that something is absent from the log could pass only because
    // the line had not been written yet.
    WriteLog(GetLogger(), "%s", "end of test marker");
    EXPECT_TRUE(testsupport::LogHas("end of test marker"));
    return LogText();
  }
};

TEST_F(TransportSessionTest, SendRequestHandsBackThePayloadOrTheFailure) {
  const struct {
    const char* name;
    int kind;
    std::string stanText;
    std::string cents;
    std::string fault;
    bool ok;
    // Requests the host must receive for the case, a retry included.
    size_t exchanges;
    // -1 is the value a new session starts with, so it stands for a send that recorded no failure.
    int errorCode;
    std::string errorText;
    bool hostError;
    // Expected only where no reply comes at all; a reply with an error code still counts as a
    // response.
    bool outstanding;
  } cases[] = {
      {"credit sale", TranKind::kSale, "000042", "1000", "", true, 1, -1, "", false, false},
      {"reference that is no number", TranKind::kVoidSale, "AB12", "1000", "", true, 1, -1, "", false, false},
      {"credit sale retried", TranKind::kSale, "000042", "1000", "returncode 205", true, 2, -1, "", false, false},
      {"debit sale not retried", TranKind::kDebitSale, "000042", "1000", "returncode 205", false, 1, 205,
       "DW:205 No Response (Datawire)", true, false},
      {"debit return not retried", TranKind::kDebitReturn, "000042", "1000", "returncode 205", false, 1, 205,
       "DW:205 No Response (Datawire)", true, false},
      {"no processor answer", TranKind::kSale, "000042", "1099", "", false, 2, 205, "DW:205 No Response (Datawire)",
       true, false},
      {"no answer at all", TranKind::kSale, "000042", "1000", "noanswer", false, 1, 3010,
       "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)", false, true},
  };
  auto& host = StartHost("127.0.0.1");
  // Fault lines pick a transaction by its number, counted over the whole test, so this runs on
  // across the cases. The first two cases use 1 and 2, so the third faults transaction 3 and its
  // retry, number 4, gets through; the fourth case then faults number 5.
  int exchange = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.empty()) AddFault("transaction " + std::to_string(exchange + 1) + " " + c.fault);
    const size_t before = host.Requests().size();
    CTransaction record;
    record.TranKind = c.kind;
    record.StanText = c.stanText;
    record.HostRequest = CreditSaleMessage(c.cents);
    auto client = Connected();
    CTransportSession session;
    const auto send = [&] { return session.SendRequest(*client, record); };
    // Only the read-timeout case runs sped up, which cuts its wait from 35 s to about 1 s. At that
    // speed the other cases could run out of time on a busy machine.
    EXPECT_EQ(c.errorCode == kTlsReadTimeout ? TimingOut(send) : send(), c.ok);
    const CTransportResult result = session.GetResult();
    // Measured as a difference because the host keeps the requests of the earlier cases too.
    const size_t made = host.Requests().size() - before;
    exchange += static_cast<int>(made);
    EXPECT_EQ(made, c.exchanges);
    // Compared with what the processor host really answered, which shows that the payload comes
    // through the transport unchanged.
    EXPECT_EQ(result.Payload, c.ok ? LastProcessorReply() : "");
    EXPECT_EQ(result.ErrorCode, c.errorCode);
    EXPECT_EQ(result.ErrorText, c.errorText);
    EXPECT_EQ(result.HostError, c.hostError);
    // Read after SendRequest has disconnected the client: the caller must still be able to learn
    // whether a reply was left open.
    EXPECT_EQ(client->IsResponseOutstanding(), c.outstanding);
    EXPECT_FALSE(client->IsConnected());
    // The number is padded to seven digits in front of V000500, so 42 gives 0000042V000500, while
    // "AB12" has no leading number and gives seven zeros. back() is the latest request, which is
    // the retry where there was one.
    const std::string ref = LeadingNumber(c.stanText) == 0 ? "0000000V000500" : "0000042V000500";
    EXPECT_NE(host.Requests().back().text.find("<ClientRef>" + ref + "</ClientRef>"), std::string::npos);
  }
  // The host link's lines keep the card out.
  EXPECT_EQ(FlushedLog().find(kPan), std::string::npos);
}

TEST_F(TransportSessionTest, SalesPingsAndFailedConnectsLeaveNoDescriptorBehind) {
  StartHost("127.0.0.1");
  // One round takes the paths that open or try to open a connection: a sale, a ping that is
  // answered, a ping that is refused and a bare connect that is refused.
  const auto run = [] {
    CTransaction record;
    record.TranKind = TranKind::kSale;
    record.StanText = "000042";
    record.HostRequest = CreditSaleMessage("1000");
    auto client = Connected();
    CTransportSession sale;
    EXPECT_TRUE(sale.SendRequest(*client, record)) << sale.GetResult().ErrorText;
    CTransportSession ping;
    EXPECT_GE(ping.PingServer("127.0.0.1"), 0);
    EXPECT_LT(ping.PingServer(kDeadPrimary), 0);
    // Called for the refused connect it makes; the text is not needed.
    ConnectFailureText(kDeadSecondary);
  };
  run();  // the log file and the stand-in's own are open from now on
  const int before = testsupport::OpenDescriptors(getpid());
  // Three more rounds, so a descriptor left open by each round would put the count above the one
  // taken before.
  for (int i = 0; i < 3; ++i) run();
  // The stand-in closes its ends of the connections on threads of its own. The warm-up's last
  // ones may still be closing when the count is taken: fewer than before is no leak.
  EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::OpenDescriptors(getpid()) <= before; }))
      << testsupport::OpenDescriptors(getpid()) << " open, " << before << " before";
}

TEST_F(TransportSessionTest, PingAnswersTheRoundTripPlusTheServiceTime) {
  StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) { o.pingTimeMs = 250; });
  StartHost("127.0.0.2");
  StartHost("127.0.0.3", [](transportservice::ServiceOptions& o) { o.pingTimeMs = INT_MAX; });
  AddFault("ping 2 status Failed");

  CTransportSession session;
  const int time = session.PingServer("127.0.0.1");
  EXPECT_GE(time, 250);
  // The lower bound is the reported time alone; the 5 s on top leave room for a slow round trip.
  EXPECT_LT(time, 250 + 5000);
  // A ping that is answered writes nothing to the result, so the starting code is still there.
  EXPECT_EQ(session.GetResult().ErrorCode, -1);

  CTransportSession failed;
  EXPECT_EQ(failed.PingServer("127.0.0.2"), -1);
  EXPECT_EQ(failed.GetResult().ErrorCode, 50057);
  EXPECT_EQ(failed.GetResult().ErrorText, "DW:50057 Failed Request error From Datawire");
  // Here the service did answer, with an error, unlike the refused connect further down, where the
  // flag must be false.
  EXPECT_TRUE(failed.GetResult().HostError);

  // The largest time the service may report still counts as an answer.
  CTransportSession slowest;
  EXPECT_EQ(slowest.PingServer("127.0.0.3"), INT_MAX);

  CTransportSession unreachable;
  EXPECT_EQ(unreachable.PingServer(kDeadPrimary), -1);
  const CTransportResult result = unreachable.GetResult();
  // PingServer stores the client's text as it is, without the attempt prefix that discovery adds.
  EXPECT_EQ(result.ErrorText, ConnectFailureText(kDeadPrimary));
  EXPECT_FALSE(result.HostError);
  const std::string log = FlushedLog();
  EXPECT_NE(log.find("[PingServer] Stelvar Data/Datawire/Connect ERROR-> [" + result.ErrorText + "]"),
            std::string::npos);
  // Exchange failures are the caller's to log.
  EXPECT_EQ(log.find("DW:50057"), std::string::npos);
}

TEST_F(TransportSessionTest, DiscoveryOrdersTheHostsByPingTime) {
  auto& discovery = StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) {
    // The second URL names no host. The usable ones on both sides of it must still be pinged.
    o.urls = {"https://127.0.0.2/sd", "https:///sd", "https://127.0.0.3/sd", "https://127.0.0.4/sd"};
  });
  std::vector<transportservice::TransportService*> hosts;
  // These are times the service reports, not time it takes. They lie 2 s apart so that differences
  // in the real round trips do not change the order: 6000, 2000 and 4000 must come out as .3, .4,
  // .2.
  for (const auto& [address, time] : {std::pair{"127.0.0.2", 6000}, {"127.0.0.3", 2000}, {"127.0.0.4", 4000}}) {
    hosts.push_back(&StartHost(address, [time](transportservice::ServiceOptions& o) { o.pingTimeMs = time; }));
  }
  // A name that discovery does not return, to show that the old list is replaced and not added to.
  g_HostList.SetHosts("old", "", "", "");

  CTransportSession session;
  ASSERT_TRUE(session.ServiceDiscovery()) << session.GetResult().ErrorText;
  EXPECT_EQ(HostListNames(), (std::vector<std::string>{"127.0.0.3", "127.0.0.4", "127.0.0.2"}));
  for (const auto* host : hosts) EXPECT_EQ(CountKind(*host, transportservice::ExchangeKind::kPing), 1);
  EXPECT_EQ(CountKind(discovery, transportservice::ExchangeKind::kDiscovery), 1);
  // The discovery host is not among the hosts in its own reply, so it must not be pinged.
  EXPECT_EQ(CountKind(discovery, transportservice::ExchangeKind::kPing), 0);
  EXPECT_EQ(session.GetResult().ErrorCode, -1);
}

// Equal ping times keep the reply's order, and every host stays. Round trips on a real clock
// are never exactly equal; times the service reports as the largest are held there, and are.
TEST_F(TransportSessionTest, DiscoveryKeepsHostsOfEqualPingTimesInReplyOrder) {
  StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) {
    o.urls = {"https://127.0.0.2/sd", "https://127.0.0.3/sd", "https://127.0.0.4/sd"};
  });
  for (const auto& [address, time] : {std::pair{"127.0.0.2", INT_MAX}, {"127.0.0.3", INT_MAX}, {"127.0.0.4", 40}}) {
    StartHost(address, [time](transportservice::ServiceOptions& o) { o.pingTimeMs = time; });
  }
  CTransportSession session;
  ASSERT_TRUE(session.ServiceDiscovery()) << session.GetResult().ErrorText;
  EXPECT_EQ(HostListNames(), (std::vector<std::string>{"127.0.0.4", "127.0.0.2", "127.0.0.3"}));
}

// The blocks build on one another: "old" is stored once in the first and must survive the next
// two, and the fault in the third counts the discovery made by the second. Only the last block
// replaces the list.
TEST_F(TransportSessionTest, DiscoveryFailuresLeaveTheHostListAlone) {
  // This discovery host answers, but with addresses that refuse connections, so discovery gets its
  // reply and then has every ping fail.
  StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) {
    o.urls = {std::string("https://") + kDeadPrimary + "/sd", std::string("https://") + kDeadSecondary + "/sd"};
  });
  StartHost("127.0.0.2", [](transportservice::ServiceOptions& o) { o.urls = {"https://127.0.0.1/sd"}; });
  const std::string firstError = ConnectFailureText(kDeadPrimary);
  const std::string secondError = ConnectFailureText(kDeadSecondary);
  ASSERT_FALSE(firstError.empty());

  {
    SCOPED_TRACE("both discovery URLs unreachable");
    SetTransportParams({{PARAM_PRIMARY_URL, kDeadPrimary}, {PARAM_SECONDARY_URL, kDeadSecondary}});
    g_HostList.SetHosts("old", "", "", "");
    CTransportSession session;
    EXPECT_FALSE(session.ServiceDiscovery());
    const std::string first = std::string("1st Attempt (") + kDeadPrimary + "): " + firstError + "\r\n";
    const std::string second = std::string("2nd Attempt (") + kDeadSecondary + "): " + secondError + "\r\n";
    // The newer attempt stands first, so the text opens with the secondary host's failure.
    EXPECT_EQ(session.GetResult().ErrorText, second + first);
    EXPECT_FALSE(session.GetResult().HostError);
    EXPECT_EQ(HostListNames(), std::vector<std::string>{"old"});
    const std::string log = FlushedLog();
    // The two log lines differ: the first is written before the second host is tried and holds one
    // attempt, the final one holds both.
    EXPECT_NE(log.find("[ServiceDiscovery] QELN/Datawire/Connect (Trying Next Host) ERROR-> [" + OnDisk(first) + "]"),
              std::string::npos);
    EXPECT_NE(log.find("[ServiceDiscovery] QELN/Datawire/Connect ERROR-> [" + OnDisk(second + first) + "]"),
              std::string::npos);
  }
  {
    SCOPED_TRACE("every ping fails");
    SetTransportParams({});
    CTransportSession session;
    EXPECT_FALSE(session.ServiceDiscovery());
    // The hosts are pinged in reply order, so the failure of the second address overwrites that of
    // the first. The text has no attempt prefix because it comes from PingServer.
    EXPECT_EQ(session.GetResult().ErrorText, secondError);  // the last failed ping
    EXPECT_EQ(HostListNames(), std::vector<std::string>{"old"});
  }
  {
    SCOPED_TRACE("the discovery exchange fails");
    // Number 2 because the block before made the first discovery exchange; the first block never
    // got as far as one.
    AddFault("discovery 2 status NotFound");
    CTransportSession session;
    EXPECT_FALSE(session.ServiceDiscovery());
    EXPECT_EQ(session.GetResult().ErrorCode, 50060);
    EXPECT_TRUE(session.GetResult().HostError);
    EXPECT_EQ(HostListNames(), std::vector<std::string>{"old"});
  }
  {
    SCOPED_TRACE("primary unreachable, secondary answers");
    SetTransportParams({{PARAM_PRIMARY_URL, kDeadPrimary}, {PARAM_SECONDARY_URL, "127.0.0.2"}});
    CTransportSession session;
    EXPECT_TRUE(session.ServiceDiscovery());
    EXPECT_EQ(HostListNames(), std::vector<std::string>{"127.0.0.1"});
    // The first attempt's failure stays in the result.
    EXPECT_EQ(session.GetResult().ErrorText, std::string("1st Attempt (") + kDeadPrimary + "): " + firstError + "\r\n");
  }
}

TEST_F(TransportSessionTest, CertificateForAnotherNameFailsTheConnect) {
  // Issued by the same test CA that the trust store holds, so the name is the only thing wrong
  // with it.
  const testsupport::CertFiles wrong = ca_->IssueServer("wrong", {"wrong-name.invalid"});
  StartHost("127.0.0.1", [&](transportservice::ServiceOptions& o) { o.cert = wrong; });
  // The same host and certificate are used both times, so the parameter alone decides the outcome.
  // It takes effect for a new session without starting the security interface again.
  for (const char* verify : {"Y", "N"}) {
    SCOPED_TRACE(verify);
    SetTransportParams({{PARAM_VERIFY_SSL_CERTIFICATE, verify}});
    CTransportSession session;
    const bool checked = std::string(verify) == "Y";
    // With "Y" the ping must fail and with "N" it must be answered, although the name still does
    // not match.
    EXPECT_EQ(session.PingServer("127.0.0.1") >= 0, !checked);
    if (checked) {
      // The cast is needed because ErrorCode is signed: 0x800B010F does not fit in a positive
      // int32_t and is stored as -2146762481.
      EXPECT_EQ(session.GetResult().ErrorCode, static_cast<int32_t>(0x800B010F));
      EXPECT_TRUE(session.GetResult().ErrorText.ends_with("SSL Certificate Common Name Does Not Match."));
    }
  }
}

}  // namespace
