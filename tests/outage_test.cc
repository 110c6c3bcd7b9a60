// Each outside system killed (SIGKILL) or stalled (SIGSTOP, or its own silence) in the middle of
// an exchange: the POS client or the parameter download gets the outcome the host link, the dial
// backup and the management client give such a failure, a doubtful approval is reversed at the
// processor host once the system is back, and the next request succeeds without a server restart.
// The server's interfaces run in-process; every outside system is a real program.
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/mgmt_client.h"
#include "dialbackup/dial_backup.h"
#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

using testsupport::ChildProcess;
using testsupport::Eventually;

// The exchange budget (35 s) becomes 3.5 s: long enough for a loaded machine to see the held
// request and act before the budget ends.
constexpr uint32_t kOutageSpeedUp = 10;
// The processor host sits this long on the first request, so the kill or stop lands mid-exchange.
constexpr char kHoldMs[] = "2000";
constexpr int kModemPort = 3;
// A read that ends without data, whether the host closed or said nothing, is a time-out.
constexpr char kHostTimeout[] = "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)";
// The download's budgets (10 s) become 5 s: room for a loaded machine's handshake.
constexpr uint32_t kMgmtSpeedUp = 2;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A stand-in program that a case kills or stops, and brings back with its arguments (so on the
// same port or socket). It tells that it is ready with a line that begins with the ready prefix.
class StandIn {
 public:
  StandIn(std::string program, std::vector<std::string> arguments, std::string ready)
      : program_(std::move(program)), arguments_(std::move(arguments)), ready_(std::move(ready)) {}

  // Starts it and answers the rest of its ready line ("" when none came).
  std::string Start() {
    child_ = std::make_unique<ChildProcess>(program_, arguments_);
    return child_->WaitForLine(ready_, 30000);
  }
  void Kill() {
    child_->Signal(SIGKILL);
    child_->Stop();
  }
  void Stall() { child_->Signal(SIGSTOP); }
  void Resume() { child_->Signal(SIGCONT); }
  // The rest of the next line it prints that begins with the prefix; "" when none came in time.
  std::string Line(const std::string& prefix, int timeoutMs = 20000) { return child_->WaitForLine(prefix, timeoutMs); }
  // True once the program has printed the line "<prefix><value>".
  bool Printed(const std::string& prefix, const std::string& value, int timeoutMs = 20000) {
    for (;;) {
      const std::string rest = child_->WaitForLine(prefix, timeoutMs);
      if (rest == value) return true;
      if (rest.empty()) return false;
    }
  }
  std::vector<std::string>& Arguments() { return arguments_; }

 private:
  std::string program_;
  std::vector<std::string> arguments_;
  const std::string ready_;
  std::unique_ptr<ChildProcess> child_;
};

enum class Outage { kKilled, kStalled };
const char* Name(Outage outage) { return outage == Outage::kKilled ? "Killed" : "Stalled"; }

class OutageTest : public HostLinkTest {
 protected:
  void SetUp() override {
    HostLinkTest::SetUp();
    SetFixedDurationSpeedUpForTests(kOutageSpeedUp);
    recordFile_ = env_->Folder().File("outage" + std::to_string(++cases_) + ".rec");
    processor_ = std::make_unique<StandIn>(
        PROCESSOR_HOST_PROGRAM, std::vector<std::string>{"--record", recordFile_, "--hold-first", kHoldMs, "--print-requests"},
        "PORT ");
    port_ = processor_->Start();
    ASSERT_FALSE(port_.empty());
    // Brought back on its port, without the hold.
    processor_->Arguments() = {"--record", recordFile_, "--port", port_, "--print-requests"};
  }
  void TearDown() override {
    HostLinkTest::TearDown();
    dial_.Stop();
    g_evtDialConnected.Reset();
    hosts_.clear();
    modem_.reset();
    processor_.reset();
    SetFixedDurationSpeedUpForTests(kSpeedUp);
  }

  // Transport hosts on 127.0.0.1, 127.0.0.2 ... (count of them), each a program of its own on one
  // shared port; discovery lists them all, the later ones with longer ping times.
  void StartTransport(int count) {
    std::string port = "0";
    std::vector<std::string> urls;
    for (int i = 1; i <= count; ++i) urls.insert(urls.end(), {"--url", "https://127.0.0." + std::to_string(i) + "/sd"});
    for (int i = 1; i <= count; ++i) {
      const std::string address = "127.0.0." + std::to_string(i);
      std::vector<std::string> arguments = {"--address", address, "--ca-dir", env_->Folder().File("ca" + address),
                                            "--processor", "127.0.0.1:" + port_, "--ping-time-ms",
                                            std::to_string(i * 20)};
      arguments.insert(arguments.end(), urls.begin(), urls.end());
      arguments.insert(arguments.end(), {"--port", port});
      hosts_.push_back(std::make_unique<StandIn>(TRANSPORT_SERVICE_PROGRAM, arguments, "PORT "));
      port = hosts_.back()->Start();
      ASSERT_FALSE(port.empty()) << "transport host " << address << " did not start";
      hosts_.back()->Arguments().back() = port;
    }
    std::string error;
    ASSERT_TRUE(SaveSetting("transport.port", port, error)) << error;
    TrustTransportHosts();
  }
  // Every transport host makes its CA at start: the trust store holds them all.
  void TrustTransportHosts() {
    const std::string store = env_->Folder().File("transport-trust.pem");
    std::ofstream out(store, std::ios::trunc);
    for (size_t i = 1; i <= hosts_.size(); ++i) {
      std::ifstream in(env_->Folder().File("ca127.0.0." + std::to_string(i)) + "/transport-ca.pem");
      out << in.rdbuf();
    }
    out.close();
    std::string error;
    ASSERT_TRUE(SaveSetting("tls.trust_store", store, error)) << error;
    ReloadSettings();
  }
  // The modem program on its socket with the processor host behind it, and the dial backup on it.
  void StartModem() {
    const std::string socket = env_->Folder().File("modem" + std::to_string(cases_) + ".sock");
    modem_ = std::make_unique<StandIn>(
        MODEM_PROGRAM, std::vector<std::string>{"--socket", socket, "--processor-port", port_, "--print-events"},
        "SOCKET ");
    ASSERT_FALSE(modem_->Start().empty());
    std::string error;
    ASSERT_TRUE(SaveSetting("serial.com3", "sim:" + socket, error)) << error;
    ReloadSettings();
  }
  void StartDialBackup() { ASSERT_TRUE(dial_.Start(kModemPort)) << dial_.GetLastErrorText(); }
  static Params DialParams(const char* method) {
    return {{PARAM_TRANSPORT_METHOD, method}, {PARAM_MODEM_COM_PORT, "3"}, {PARAM_AUTHORIZATION_PHONE, "5551234"}};
  }

  int Recorded(const std::string& kind) const {
    int count = 0;
    for (const auto& event : processorhost::ReadRecordFile(recordFile_)) count += event.kind == kind;
    return count;
  }
  static size_t LogCount(const std::string& text) { return Occurrences(LogText(), text); }

  // Sends the Sale and answers its final reply after the outage has hit the system, once the
  // stand-in that passes the request on (the processor host, which holds it, or the modem) has
  // it. A killed system is left dead, a stopped one stopped.
  PosReply SaleHitBy(posclient::PosClient& client, StandIn& system, Outage outage, StandIn& heldBy) {
    EXPECT_TRUE(client.SendRequest(CreditSale("31.00")));
    EXPECT_EQ(Text(client.NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
    EXPECT_TRUE(heldBy.Printed("REQUEST ", "1")) << "the request never reached the held point";
    if (outage == Outage::kKilled) {
      system.Kill();
    } else {
      system.Stall();
    }
    return client.NextReply(kReplyWaitMs);
  }
  // Brings the system back as the outage left it: restarted on its port or continued. A
  // restarted transport host has a new CA.
  void BringBack(StandIn& system, Outage outage) {
    if (outage == Outage::kStalled) return system.Resume();
    ASSERT_FALSE(system.Start().empty()) << "it did not come back";
    if (&system != processor_.get() && &system != modem_.get()) TrustTransportHosts();
  }

  static inline int cases_ = 0;
  std::string recordFile_;
  std::string port_;  // the processor host's
  std::unique_ptr<StandIn> processor_;
  std::vector<std::unique_ptr<StandIn>> hosts_;
  std::unique_ptr<StandIn> modem_;
  CDialBackup dial_;
};

// ---- The Internet path: the transport service or the processor host behind it.

enum class System { kTransport, kProcessor };

struct InternetCase {
  const char* name;
  System system;
  Outage outage;
  std::string text;    // the client's TextResponse
  std::string reason;  // the reversal's reason
  int hosts = 1;
  bool dialBackup = false;
};

class InternetOutageTest : public OutageTest, public ::testing::WithParamInterface<InternetCase> {};

TEST_P(InternetOutageTest, ClientGetsThePartsOutcomeAndTheServerRecovers) {
  const InternetCase& c = GetParam();
  StartTransport(c.hosts);
  if (c.dialBackup) StartModem();
  StartInterfaces(c.dialBackup ? DialParams("1") : Params{});
  if (c.dialBackup) StartDialBackup();
  const size_t reversalsAdded = LogCount("-- because " + c.reason);

  auto client = LoggedIn();
  StandIn& system = c.system == System::kTransport ? *hosts_.front() : *processor_;
  const PosReply reply = SaleHitBy(*client, system, c.outage, *processor_);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(Code(reply), "004003") << reply.document;
  EXPECT_EQ(Text(reply), c.text) << reply.document;
  EXPECT_TRUE(Eventually([&] { return LogCount("-- because " + c.reason) == reversalsAdded + 1; }))
      << "the reversal was queued for " << c.reason;

  // With another host or the modem to go to, the system stays away until the next Sale is done.
  const bool standsIn = c.hosts > 1 || c.dialBackup;
  if (!standsIn) BringBack(system, c.outage);
  EXPECT_TRUE(Eventually([&] { return Recorded("REVERSAL") >= 1; }, 30000))
      << "the reversal reached the processor host";
  const PosReply next = Run(*client, CreditSale("2.00"));
  EXPECT_EQ(Status(next), "Approved") << next.document;
  if (c.hosts > 1) {
    EXPECT_TRUE(LogHas("Connected to [127.0.0.2]."));
  }
  if (c.dialBackup) {
    EXPECT_TRUE(modem_->Printed("REQUEST ", "2")) << "the reversal and the next Sale went by modem";
    EXPECT_TRUE(g_evtDialConnected.IsSignalled());
  }
  if (standsIn) BringBack(system, c.outage);
  EXPECT_TRUE(QueuesDrain());
  // Nothing was lost: the server still serves.
  EXPECT_EQ(Status(Run(*client, CreditSale("3.00"))), "Approved");
}

INSTANTIATE_TEST_SUITE_P(
    Outages, InternetOutageTest,
    ::testing::Values(
        // The request went out and no HTTP 200 came back.
        InternetCase{"TransportKilled", System::kTransport, Outage::kKilled, kHostTimeout, "HostTimeoutOnResponse"},
        InternetCase{"TransportStalled", System::kTransport, Outage::kStalled, kHostTimeout, "HostTimeoutOnResponse"},
        // The service answers that the host gave no response, twice (the retry).
        InternetCase{"ProcessorKilled", System::kProcessor, Outage::kKilled, "DW:205 No Response (Datawire)",
                     "of specific error from datawire."},
        InternetCase{"ProcessorStalled", System::kProcessor, Outage::kStalled, kHostTimeout, "HostTimeoutOnResponse"},
        // The other host takes the reversal and the next Sale.
        InternetCase{"TransportKilledFailsOver", System::kTransport, Outage::kKilled, kHostTimeout,
                     "HostTimeoutOnResponse", 2},
        // A stopped host still takes the connection but never finishes the handshake.
        InternetCase{"TransportStalledFailsOver", System::kTransport, Outage::kStalled, kHostTimeout,
                     "HostTimeoutOnResponse", 2},
        // Once connected a failure is never handed to the dial backup; then no host accepts, and
        // the reversal and the next Sale go by modem.
        InternetCase{"TransportKilledHandsOverToDial", System::kTransport, Outage::kKilled, kHostTimeout,
                     "HostTimeoutOnResponse", 1, true}),
    [](const ::testing::TestParamInfo<InternetCase>& info) { return info.param.name; });

// ---- The modem, dial only.

struct ModemCase {
  const char* name;
  Outage outage;
  std::string text;  // the dial exchange's failure, the client's TextResponse
};

class ModemOutageTest : public OutageTest, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(ModemOutageTest, ClientGetsTheDialOutcomeTheLineIsHungUpAndTheServerRecovers) {
  const ModemCase& c = GetParam();
  StartModem();
  StartInterfaces(DialParams("2"));
  StartDialBackup();
  const std::string reverseLine = "RESPONSE (reverse handler)from Stelvar (Dial) INTERFACE ->[" + c.text + "]";
  const size_t reversed = LogCount(reverseLine);

  auto client = LoggedIn();
  const PosReply reply = SaleHitBy(*client, *modem_, c.outage, *modem_);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(Code(reply), "004003") << reply.document;
  EXPECT_EQ(Text(reply), c.text) << reply.document;
  EXPECT_TRUE(Eventually([&] { return LogCount(reverseLine) == reversed + 1; }))
      << "an exchange that failed during the call is reversed";
  EXPECT_TRUE(Eventually([] { return !g_evtDialConnected.IsSignalled(); }, 10000)) << "the call was ended";

  BringBack(*modem_, c.outage);
  if (c.outage == Outage::kStalled) {
    // The hang-up the modem missed while stopped reaches it now.
    EXPECT_TRUE(modem_->Printed("HANGUP ", "1"));
  }
  EXPECT_TRUE(Eventually([&] { return Recorded("REVERSAL") >= 1; }, 30000))
      << "the reversal reached the processor host";
  const PosReply next = Run(*client, CreditSale("2.00"));
  EXPECT_EQ(Status(next), "Approved") << next.document;
  EXPECT_TRUE(QueuesDrain());
}

// The carrier drops with the modem; a stopped modem leaves the response to its time-out.
INSTANTIATE_TEST_SUITE_P(Outages, ModemOutageTest,
                         ::testing::Values(ModemCase{"Killed", Outage::kKilled, "Lost Carrier Waiting for Response."},
                                           ModemCase{"Stalled", Outage::kStalled, "Timeout on  Response (Dial)."}),
                         [](const ::testing::TestParamInfo<ModemCase>& info) { return info.param.name; });

// ---- The management service, during the parameter download.

class MgmtOutageTest : public OutageTest, public ::testing::WithParamInterface<Outage> {};

TEST_P(MgmtOutageTest, DownloadFailsWithItsTextKeepsTheOldSetAndSucceedsOnceTheServiceIsBack) {
  const Outage outage = GetParam();
  const std::string certs = env_->Folder().File("mgmt-certs" + std::to_string(cases_));
  std::vector<std::string> arguments = {"--cert-dir", certs, "--fault", "silent-reply", "--fault-connections", "1",
                                        "--silence", outage == Outage::kKilled ? "60000" : "6000"};
  StandIn service(MANAGEMENT_SERVICE_PROGRAM, arguments, "management service on 127.0.0.1 port ");
  const std::string ready = service.Start();
  ASSERT_FALSE(ready.empty());
  const std::string port = ready.substr(0, ready.find(','));
  std::string error;
  ASSERT_TRUE(SaveSetting("tls.trust_store", certs + "/management-service-ca.pem", error)) << error;
  ASSERT_TRUE(SaveSetting("mgmt.port", port, error)) << error;
  ASSERT_TRUE(SaveSetting("mgmt.primary_host", "127.0.0.1", error)) << error;
  ASSERT_TRUE(SaveSetting("mgmt.secondary_host", "127.0.0.1", error)) << error;
  ReloadSettings();
  SetParams({{PARAM_MERCHANT_ID, "OLD00001"}});
  ASSERT_TRUE(g_SecurityInterface.Initialize());
  SetFixedDurationSpeedUpForTests(kMgmtSpeedUp);
  g_evtStop.Reset();  // as while the interfaces run: a set stop event ends every receive

  const auto download = [](std::string& text) {
    CMgmtClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
    const bool ok = client.RetrieveParameters();
    text = client.GetLastErrorText();
    return ok;
  };
  std::string text;
  std::thread hit([&] {
    // The service has the request and sits on its reply.
    ASSERT_FALSE(service.Line("request: ").empty());
    if (outage == Outage::kKilled) {
      service.Kill();
    } else {
      service.Stall();
    }
  });
  EXPECT_FALSE(download(text));
  hit.join();
  // A read that ends without data is a time-out, which sets no code of its own: the first stays.
  EXPECT_EQ(text, "Wait Message 2 Failed - Timeout Waiting for Verifiable Packet from server  (ReceiveAndDecrypt)9999");
  EXPECT_EQ(g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_MERCHANT_ID), "OLD00001");
  CParameterStore reread;
  ASSERT_TRUE(reread.LoadParameters());
  EXPECT_EQ(reread.GetParameters().GetTable().GetParamValue(PARAM_MERCHANT_ID), "OLD00001");

  // Back: restarted on its port without the fault, or continued (its silence then ends within the
  // budget of the next download).
  if (outage == Outage::kKilled) {
    service.Arguments() = {"--cert-dir", certs, "--port", port};
    ASSERT_FALSE(service.Start().empty());
  } else {
    service.Resume();
  }
  EXPECT_TRUE(download(text)) << text;
  EXPECT_EQ(g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_MERCHANT_ID), "QM000001");
}

INSTANTIATE_TEST_SUITE_P(Outages, MgmtOutageTest, ::testing::Values(Outage::kKilled, Outage::kStalled),
                         [](const ::testing::TestParamInfo<Outage>& info) { return Name(info.param); });

}  // namespace
}  // namespace hostlink_test
