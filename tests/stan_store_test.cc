// The STAN store as the POS clients and the processor host see it: while no STAN can be kept
// (a write that fails as on a full disk, a damaged file with no copy) every Sale is refused with
// "Database Error." and nothing reaches the host; a damaged file with a copy goes on above the
// copy. Each case balances the processor host's record against what the clients saw.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/operator_alerts.h"
#include "testsupport/temp_folder.h"
#include "tests/host_link_fixture.h"
#include "transaction/stan_file.h"

namespace hostlink_test {
namespace {

namespace fs = std::filesystem;
using testsupport::Eventually;

void WriteByHand(const char* path, const std::string& content) {
  ASSERT_TRUE(testsupport::SaveFileText(path, content));
}

class StanStoreTest : public HostLinkTest {
 protected:
  void SetUp() override {
    HostLinkTest::SetUp();
    TakeOperatorAlerts();
    StartService();
    StartInterfaces();
    recordedBefore_ = Recorded().size();
  }

  static std::vector<processorhost::HostEvent> Recorded() {
    return processorhost::ReadRecordFile(env_->Folder().File("processor.rec"));
  }

  // Runs a Sale; answers its STAN when approved, 0 when refused with Database Error.
  int Sale(posclient::PosClient& client) {
    const PosReply reply = Run(client, CreditSale("3.00"));
    EXPECT_TRUE(reply.ok) << reply.error;
    if (Code(reply) == "001500") {
      EXPECT_EQ(Text(reply), "Database Error.") << reply.document;
      return 0;
    }
    EXPECT_EQ(Status(reply), "Approved") << reply.document;
    approvedAtPos_.push_back(reply.Value("CmdResponse/RefNo"));
    return StoredStanOfLastApproval();
  }

  // The STAN the processor host saw for the last approval it recorded.
  int StoredStanOfLastApproval() {
    const auto events = Recorded();
    return events.empty() ? -1 : std::stoi(events.back().reference);
  }

  // Every approval the host gave reached a client, none was reversed, no STAN served two Sales.
  void ExpectBalanced() {
    const auto events = Recorded();
    std::set<std::string> stans;
    size_t approvals = 0;
    for (size_t i = recordedBefore_; i < events.size(); ++i) {
      EXPECT_NE(events[i].kind, "REVERSAL");
      if (events[i].kind != "APPROVAL") continue;
      ++approvals;
      EXPECT_TRUE(stans.insert(events[i].reference).second) << "STAN " << events[i].reference << " used twice";
    }
    EXPECT_EQ(approvals, approvedAtPos_.size());
    EXPECT_TRUE(QueuesDrain());
  }

  size_t recordedBefore_ = 0;
  std::vector<std::string> approvedAtPos_;
};

TEST_F(StanStoreTest, WhileTheStanCannotBeKeptSalesAreRefusedAndNothingGoesOut) {
  auto client = LoggedIn();
  const int first = Sale(*client);
  ASSERT_GT(first, 0);
  // The file cannot be replaced while a folder stands where its new copy goes; the hand edit
  // makes the next Sale reserve again.
  fs::create_directory(std::string(kStanFileName) + ".tmp");
  WriteByHand(kStanFileName, std::to_string(first) + "\r\n");
  const size_t recorded = Recorded().size();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Sale(*client), 0);
  EXPECT_EQ(Recorded().size(), recorded) << "a refused Sale reached the host";
  const std::vector<std::string> told = TakeOperatorAlerts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("no trace number (STAN) can be kept in " + env_->Folder().File(kStanFileName)),
            std::string::npos)
      << told[0];
  EXPECT_TRUE(LogHas("Rizizovnized Stan File could not be opened for writing..."));

  fs::remove(std::string(kStanFileName) + ".tmp");
  EXPECT_GT(Sale(*client), first);
  EXPECT_TRUE(TakeOperatorAlerts().empty());
  ExpectBalanced();
}

// Clients sending Sales side by side while the store fails for a while and comes back.
TEST_F(StanStoreTest, UnderLoadNoStanServesTwoSalesWhileTheStoreFailsAndComesBack) {
  constexpr int kClients = 6;
  constexpr int kSalesEach = 12;
  std::mutex lock;
  int refused = 0;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      auto client = LoggedIn();
      for (int i = 0; i < kSalesEach; ++i) {
        const PosReply reply = Run(*client, CreditSale("4.00"));
        ++answered;
        std::lock_guard<std::mutex> guard(lock);
        if (Code(reply) == "001500") {
          ++refused;
        } else if (Status(reply) == "Approved") {
          approvedAtPos_.push_back(reply.Value("CmdResponse/RefNo"));
        } else {
          ADD_FAILURE() << reply.document;
        }
      }
    });
  }
  const std::string blocker = std::string(kStanFileName) + ".tmp";
  ASSERT_TRUE(Eventually([&] { return answered >= kClients * kSalesEach / 4; }, 60000));
  fs::create_directory(blocker);
  WriteByHand(kStanFileName, testsupport::FileText(kStanFileName));  // the next Sale reserves
  ASSERT_TRUE(Eventually([&] { return answered >= kClients * kSalesEach / 2; }, 60000));
  fs::remove(blocker);
  for (std::thread& client : clients) client.join();

  EXPECT_GE(refused, 1);
  EXPECT_LE(refused, kClients * kSalesEach / 2);
  EXPECT_EQ(TakeOperatorAlerts().size(), 1u);
  ExpectBalanced();
}

TEST_F(StanStoreTest, ADamagedFileGoesOnAboveItsCopyOrRefusesWithoutOne) {
  const struct {
    const char* name;
    const char* content;  // nullptr: a folder in the file's place
  } damages[] = {{"empty", ""},           {"folder", nullptr},          {"garbled", "x7\r\n"},
                 {"negative", "-40\r\n"}, {"oversized", "4294967297\r\n"}};
  auto client = LoggedIn();
  int highest = Sale(*client);
  ASSERT_GT(highest, 0);
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    for (const bool withCopy : {true, false}) {
      const int kept = highest + 1000;
      fs::remove_all(kStanFileName);
      if (withCopy) {
        WriteByHand(kStanMarkFileName, std::to_string(kept) + "\r\n");
      } else {
        fs::remove(kStanMarkFileName);
      }
      if (damage.content) {
        WriteByHand(kStanFileName, damage.content);
      } else {
        fs::create_directory(kStanFileName);
      }
      const int stan = Sale(*client);
      if (withCopy) {
        EXPECT_EQ(stan, kept + 1);
        highest = stan;
      } else {
        EXPECT_EQ(stan, 0);
      }
    }
    // Repaired by hand: numbering goes on above everything sent.
    fs::remove_all(kStanFileName);
    WriteByHand(kStanFileName, std::to_string(highest) + "\r\n");
    const int repaired = Sale(*client);
    EXPECT_GT(repaired, highest);
    highest = repaired;
  }
  ExpectBalanced();
}

}  // namespace
}  // namespace hostlink_test
