// The transport service and processor host stand-ins as real programs: started the way other
// tests and a local run start them, found through what they print, and driven by the server's
// transport session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hostlink/datawire_client.h"
#include "hostlink/transport_fixture.h"
#include "hostlink/transport_session.h"
#include "testsupport/child_process.h"
#include "transaction/transaction.h"

namespace {

// Starts the processor program, then the service program with the processor's printed port among
// its arguments, and talks to both through the session class. What the service prints goes into
// the test settings before the first session is made. Discovery then fills the global host list,
// one sale is sent to the last host read from it, and the processor's record file shows what got
// through.
class TransportServiceProgramTest : public TransportFixture {};

TEST_F(TransportServiceProgramTest, DiscoveryAndATransactionThroughBothPrograms) {
  const std::string record = folder_.File("host_record.txt");
  testsupport::ChildProcess processor(PROCESSOR_HOST_PROGRAM, {"--record", record});
  const std::string processorPort = processor.WaitForLine("PORT ");
  ASSERT_FALSE(processorPort.empty());

  testsupport::ChildProcess service(
      TRANSPORT_SERVICE_PROGRAM,
      {"--processor", "127.0.0.1:" + processorPort, "--also", "127.0.0.2:150", "--also", "127.0.0.3:60",
       "--ca-dir", folder_.File("pki"), "--fault", "transaction 1 returncode 205"});
  // WaitForLine drops the lines it passes over, so these two waits must follow the service's
  // printing order. Asking for PORT first would throw the CA line away.
  const std::string ca = service.WaitForLine("CA ");
  const std::string port = service.WaitForLine("PORT ");
  ASSERT_FALSE(ca.empty());
  ASSERT_FALSE(port.empty());
  SaveTestSetting("tls.trust_store", ca);
  SaveTestSetting("transport.port", port);

  CTransportSession discovery;
  ASSERT_TRUE(discovery.ServiceDiscovery()) << discovery.GetResult().ErrorText;
  std::string host;
  ASSERT_TRUE(g_HostList.GetCurrentHost(host));
  EXPECT_EQ(host, "127.0.0.1");
  ASSERT_TRUE(g_HostList.GetNextHost(host));
  EXPECT_EQ(host, "127.0.0.3");
  ASSERT_TRUE(g_HostList.GetNextHost(host));
  EXPECT_EQ(host, "127.0.0.2");

  CTransaction sale;
  sale.TranKind = TranKind::kSale;
  sale.StanText = "000007";
  // The literal is broken after \x1C where a digit follows: a hex escape takes in every hex digit
  // after it, so "\x1C02" would not be a separator and "02".
  sale.HostRequest = "ATL105\x1C" "02\x1C" "100\x1C" "000\x1C" "0\x1C" "HC42123456789\x1C" "0020\x1C"
                     "4111111111111111\x1C" "1225\x1C\x1C" "01\x1C\x1C" "1000\x1C\x1C\x1C" "000007\x1C\x1C\x1C" "0\x1C";
  const std::unique_ptr<CDatawireClient> client = Connected(host);
  CTransportSession send;
  ASSERT_TRUE(send.SendRequest(*client, sale)) << send.GetResult().ErrorText;
  EXPECT_EQ(send.GetResult().Payload.substr(0, 1), "0");

  const std::vector<processorhost::HostEvent> events = processorhost::ReadRecordFile(record);
  ASSERT_EQ(events.size(), 1u);  // the first try was answered 205 by the service itself
  EXPECT_EQ(events[0].kind, "APPROVAL");
  EXPECT_EQ(events[0].reference, "000007");
  // Stop answers the raw wait status, so 0 means an exit with code 0; a program killed by SIGTERM
  // would give another value.
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_EQ(processor.Stop(), 0);
}

}  // namespace
