// Bad answers from the far side: whatever the transport service sends back for a Sale, the
// client gets its reply, a reversal follows exactly where the request may have reached the host
// unanswered or the service named a reversing error, and no record is left behind.
#include <string>
#include <vector>

#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

using testsupport::Eventually;

enum class Outcome { kApproved, kDeclined, kFailed, kReversedUnanswered, kReversedSpecific };

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;  // lines for exchanges 1 and 2 (the retry)
  Outcome outcome;
  bool tls12 = false;
};

class FarSideFaultTest : public HostLinkTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FarSideFaultTest, ClientIsAnsweredAndReversalFollowsThePartsRule) {
  const FaultCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& line : c.faults) arguments.insert(arguments.end(), {"--fault", line});
  if (c.tls12) arguments.push_back("--tls12");
  StartService(arguments);
  StartInterfaces();
  const int reversals = HostReversals();

  const PosReply reply = RunOne(CreditSale());
  ASSERT_TRUE(reply.ok) << reply.error;
  if (c.outcome == Outcome::kApproved || c.outcome == Outcome::kDeclined) {
    EXPECT_EQ(Code(reply), "000000") << reply.document;
    EXPECT_EQ(Status(reply), c.outcome == Outcome::kApproved ? "Approved" : "Declined") << reply.document;
  } else {
    EXPECT_EQ(Code(reply), "004003") << reply.document;
    EXPECT_FALSE(Text(reply).empty());
  }
  EXPECT_TRUE(QueuesDrain());

  const bool reversed = c.outcome == Outcome::kReversedUnanswered || c.outcome == Outcome::kReversedSpecific;
  if (reversed) {
    EXPECT_TRUE(LogHas(c.outcome == Outcome::kReversedUnanswered ? "-- because HostTimeoutOnResponse"
                                                                 : "-- because of specific error from datawire."));
    EXPECT_TRUE(Eventually([&] { return HostReversals() == reversals + 1; }));
  } else {
    EXPECT_EQ(LogText().find("Adding Reversal"), std::string::npos);
  }
  // The server is still there for the next client.
  if (c.outcome != Outcome::kApproved) {
    EXPECT_EQ(Status(RunOne(CreditSale("2.00"))), "Approved");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FarSideFaultTest,
    ::testing::Values(
        FaultCase{"HttpError", {"transaction 1 http 500"}, Outcome::kReversedUnanswered},
        FaultCase{"ConnectionDroppedMidReply", {"transaction 1 drop"}, Outcome::kReversedUnanswered},
        FaultCase{"RecordCutShort", {"transaction 1 cut"}, Outcome::kReversedUnanswered},
        FaultCase{"LengthTooLong", {"transaction 1 badlength 40"}, Outcome::kReversedUnanswered},
        // The reply's end never comes in the length given: no HTTP response was read.
        FaultCase{"LengthTooShort", {"transaction 1 badlength -40"}, Outcome::kReversedUnanswered},
        FaultCase{"MalformedXml", {"transaction 1 malformed"}, Outcome::kFailed},
        FaultCase{"TruncatedXml", {"transaction 1 truncated"}, Outcome::kFailed},
        FaultCase{"HugeReply", {"transaction 1 big 300000"}, Outcome::kApproved},
        FaultCase{"Dripped", {"transaction 1 drip 7 2"}, Outcome::kApproved},
        FaultCase{"Renegotiated", {"transaction 1 renegotiate"}, Outcome::kApproved, true},
        // The host's reply is unreadable: the parser declines, nothing is doubtful.
        FaultCase{"GarbagePayload", {"transaction 1 garbage"}, Outcome::kDeclined},
        FaultCase{"StatusTimeoutTwice", {"transaction 1 status Timeout", "transaction 2 status Timeout"},
                  Outcome::kReversedSpecific},
        FaultCase{"StatusFailed", {"transaction 1 status Failed"}, Outcome::kFailed}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hostlink_test
