// The dial backup end to end: POS clients, the POS server, the dispatcher and its request
// workers, the dial backup worker on the simulated line, the modem stand-in and the processor
// host program behind it.
#include <chrono>
#include <memory>
#include <string>

#include "dialbackup/dial_backup.h"
#include "standins/modem/modem_standin.h"
#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

using testsupport::Eventually;

constexpr int kModemPort = 3;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class DialEndToEndTest : public HostLinkTest {
 protected:
  void SetUp() override {
    HostLinkTest::SetUp();
    std::string error;
    ASSERT_TRUE(SaveSetting("serial.com3", "sim:" + env_->Folder().File("modem.sock"), error)) << error;
    ReloadSettings();
  }
  void TearDown() override {
    HostLinkTest::TearDown();
    dial_.Stop();
    modem_.reset();
    g_evtDialConnected.Reset();
  }

  // The modem stand-in with the faults given, asking the processor host program; then the
  // interfaces as the window starts them with the dial backup on the modem's port.
  void StartWithDialBackup(Params params, const modem::ModemOptions& options = {}) {
    modem_ = std::make_unique<modem::ModemStandIn>(
        options, processorhost::RemoteProcessorHost("127.0.0.1", static_cast<uint16_t>(std::stoi(processorPort_))));
    ASSERT_TRUE(modem_->Start(env_->Folder().File("modem.sock")));
    params.insert(params.end(), {{PARAM_MODEM_COM_PORT, "3"}, {PARAM_AUTHORIZATION_PHONE, "5551234"}});
    StartInterfaces(params);
    ASSERT_TRUE(dial_.Start(kModemPort)) << dial_.GetLastErrorText();
  }

  CDialBackup dial_;
  std::unique_ptr<modem::ModemStandIn> modem_;
};

TEST_F(DialEndToEndTest, DialOnlySendsTheSaleOverTheModem) {
  StartWithDialBackup({{PARAM_TRANSPORT_METHOD, "2"}});
  const PosReply reply = RunOne(CreditSale());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(Code(reply), "000000") << reply.document;
  EXPECT_EQ(Status(reply), "Approved") << reply.document;
  const modem::ModemLog seen = modem_->Seen();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.requests.size(), 1u);
  EXPECT_EQ(seen.commands.back(), "ATDT5551234");
  EXPECT_EQ(LogText().find("Connected to ["), std::string::npos);
  EXPECT_TRUE(QueuesDrain());
}

TEST_F(DialEndToEndTest, DialBackupTakesOverWhenNoTransportHostAcceptsAndKeepsTheCall) {
  // Nothing listens on the built-in hosts.
  std::string error;
  ASSERT_TRUE(SaveSetting("transport.builtin_host1", "127.0.0.9", error));
  ASSERT_TRUE(SaveSetting("transport.builtin_host2", "127.0.0.9", error));
  ASSERT_TRUE(SaveSetting("transport.port", std::to_string(posclient::PickFreePort()), error));
  ReloadSettings();
  StartWithDialBackup({{PARAM_TRANSPORT_METHOD, "1"}, {PARAM_NO_HOST_ON_STARTUP, "Y"},
                       {PARAM_PRIMARY_URL, "127.0.0.9"}, {PARAM_SECONDARY_URL, "127.0.0.9"}});
  auto client = LoggedIn();
  EXPECT_EQ(Status(Run(*client, CreditSale("10.00"))), "Approved");
  EXPECT_TRUE(LogHas("StelvarData/Datawire/Connect ERROR-> ["));
  EXPECT_TRUE(g_evtDialConnected.IsSignalled());
  const size_t attempts = Occurrences(LogText(), "StelvarData/Datawire/Connect ERROR-> [");

  // While the call is up the next Sale goes by modem at once.
  EXPECT_EQ(Status(Run(*client, CreditSale("11.00"))), "Approved");
  const modem::ModemLog seen = modem_->Seen();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.requests.size(), 2u);
  EXPECT_EQ(Occurrences(LogText(), "StelvarData/Datawire/Connect ERROR-> ["), attempts);
  EXPECT_TRUE(QueuesDrain());
}

TEST_F(DialEndToEndTest, ASaleWhoseResponseNeverComesIsAnsweredAndReversedAndTheStopEnds) {
  modem::ModemOptions options;
  options.noResponse = true;
  StartWithDialBackup({{PARAM_TRANSPORT_METHOD, "2"}}, options);
  const PosReply reply = RunOne(CreditSale());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_NE(Status(reply), "Approved") << reply.document;
  EXPECT_NE(reply.document.find("Timeout on  Response (Dial)."), std::string::npos) << reply.document;
  EXPECT_TRUE(LogHas("RESPONSE (reverse handler)from Stelvar (Dial) INTERFACE ->[Timeout on  Response (Dial).]"));
  // The reversal goes out over the modem as well.
  EXPECT_TRUE(Eventually([&] { return modem_->Seen().requests.size() >= 2; }, 10000));
  const auto start = std::chrono::steady_clock::now();
  StopInterfaces();
  dial_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace hostlink_test
