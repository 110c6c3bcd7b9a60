// A burst of POS connections past the server program's descriptor limit: the server raises its
// soft limit to the hard one at start, tells the operator once that it cannot accept, and accepts
// again once the burst has gone, so that good Sales succeed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/server_program_fixture.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/tcp_queues.h"

namespace {

using namespace hostlink_test;

constexpr int kHardLimit = 160;  // descriptors of the server's process
constexpr int kBurst = 300;

// The soft and hard limits of open files of the process, from /proc.
bool OpenFileLimits(pid_t pid, long& soft, long& hard) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    return static_cast<bool>(fields >> soft >> hard);
  }
  return false;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class DescriptorBurstTest : public ServerProgramTest {
 protected:
  // One Sale on a new connection; its approval is noted.
  void GoodSale(const std::string& amount, const std::string& ref) {
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    PosRequest sale = CreditSale(amount);
    sale.Set("InvoiceNo", "INV" + ref).Set("RefNo", ref);
    ASSERT_TRUE(client->SendRequest(sale));
    ASSERT_EQ(Text(client->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
    const PosReply reply = client->NextReply(kReplyWaitMs);
    EXPECT_TRUE(NoteReceived(reply)) << reply.document;
  }
};

TEST_F(DescriptorBurstTest, TheServerAcceptsAgainAfterABurstPastItsDescriptorLimit) {
  ASSERT_TRUE(outside_.Start()) << "the stand-ins did not start";
  auto server = StartServer("-S -n 100 && ulimit -H -n " + std::to_string(kHardLimit));
  long soft = 0, hard = 0;
  ASSERT_TRUE(OpenFileLimits(server->Pid(), soft, hard));
  EXPECT_EQ(kHardLimit, hard);
  EXPECT_EQ(kHardLimit, soft) << "the soft limit was raised to the hard one";
  GoodSale("41.00", "DB1");

  std::vector<std::unique_ptr<posclient::ClientLink>> burst;
  for (int i = 0; i < kBurst; ++i) {
    burst.push_back(std::make_unique<posclient::ClientLink>());
    ASSERT_TRUE(burst.back()->Connect("127.0.0.1", port_));
  }
  // Every descriptor taken and connections still waiting: each accept fails now, and the log may
  // not be written either.
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return testsupport::OpenDescriptors(server->Pid()) >= kHardLimit && testsupport::WaitingToBeAccepted("0.0.0.0", port_) > 0; },
      20000))
      << testsupport::OpenDescriptors(server->Pid()) << " open, " << testsupport::WaitingToBeAccepted("0.0.0.0", port_) << " waiting";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // several failed accepts
  burst.clear();

  GoodSale("42.00", "DB2");
  GoodSale("43.00", "DB3");
  ExpectBalanced();
  EXPECT_EQ(0, outside_.Count("REVERSAL"));
  const std::string log = testsupport::ReadLogFolder();
  EXPECT_LE(Occurrences(log, "The POS server cannot accept connections"), 1) << "told once for the burst";
  EXPECT_EQ(1, Occurrences(log, "The POS server accepts connections again after "));
}

}  // namespace
