// A reversal pending through an outage of the transport service: its attempts are spaced with a
// growing pause, so that they outlast a few minutes' outage (on the sped-up clock) and the
// reversal reaches the processor host once the service is back, within the ten attempts.
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

using testsupport::Eventually;

constexpr uint32_t kOutageMs = 3 * 60 * 1000;

TEST_F(HostLinkTest, AReversalPendingThroughAnOutageIsSentOnceTheServiceIsBack) {
  // The Sale is approved but its answer is lost; the first reversal attempt is held until the
  // service goes down under it.
  StartService({"--fault", "transaction 1 http 500", "--fault", "transaction 2 delay 5000"});
  StartInterfaces();
  const std::string port = GetSetting("transport.port");
  const int reversals = HostReversals();

  const PosReply reply = RunOne(CreditSale("6.00"));
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(Code(reply), "004003") << reply.document;
  ASSERT_TRUE(LogHas("Adding Reversal (Attempt# 1)"));
  service_.reset();  // the outage begins
  std::this_thread::sleep_for(std::chrono::milliseconds(FixedDuration(kOutageMs)));
  EXPECT_EQ(HostReversals(), reversals);
  const std::string log = LogText();
  EXPECT_NE(log.find("Adding Reversal (Attempt# 3)"), std::string::npos) << "the attempts stopped";
  EXPECT_EQ(log.find("Abandoned Reversal"), std::string::npos) << "the attempts were spent during the outage";

  StartService({"--port", port});
  EXPECT_TRUE(Eventually([&] { return HostReversals() == reversals + 1; }, 60000));
  EXPECT_TRUE(LogHas("Completed Reversal (on Attempt# "));
  EXPECT_TRUE(QueuesDrain());
  // The approval the client never saw is the one reversed.
  const auto events = processorhost::ReadRecordFile(env_->Folder().File("processor.rec"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].kind, "APPROVAL");
  EXPECT_EQ(events.back().kind, "REVERSAL");
  EXPECT_EQ(events.back().reference, events[events.size() - 2].reference);
}

}  // namespace
}  // namespace hostlink_test
