// A shop's disk that fills under load: the working directory (journal, its key, the STAN file)
// on a small tmpfs. While it is full no Sale goes to the host without its journal entry (the POS
// gets "Database Error." instead), the journal keeps no torn line, and once space returns every
// approval the host gave is delivered or reversed and nothing is left behind.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/journal_test_support.h"
#include "testsupport/small_disk.h"
#include "tests/host_link_fixture.h"

namespace hostlink_test {
namespace {

constexpr int kClients = 6;
constexpr int kSalesEach = 4;

// Runs the test in the folder and goes back to where it was.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

using JournalFullDiskTest = HostLinkTest;

TEST_F(JournalFullDiskTest, NoSaleGoesOutUnjournaledAndEveryApprovalIsSettledOnceSpaceReturns) {
  const std::string diskPath = env_->Folder().File("disk");
  testsupport::SmallDisk disk(diskPath, 300);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
  // The day logs stay on the big disk, so that the test can read them.
  std::filesystem::create_directory_symlink(env_->Folder().File("QUORVEL_LOGS"), diskPath + "/QUORVEL_LOGS");
  WorkingDirectory inDisk(diskPath);
  g_ReversalJournal.Reopen();
  StartService();
  StartInterfaces();
  ASSERT_EQ(Status(RunOne(CreditSale("1.00"))), "Approved");

  disk.Fill();
  std::mutex lock;
  std::map<long long, std::string> outcomes;  // cents: "Approved", or the refusal's code
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      auto client = LoggedIn();
      for (int s = 0; s < kSalesEach; ++s) {
        const int dollars = 2 + c * kSalesEach + s;  // unique, and approved by the host
        const long long cents = 100LL * dollars;
        const PosReply reply = Run(*client, CreditSale(std::to_string(dollars) + ".00"));
        std::lock_guard<std::mutex> guard(lock);
        outcomes[cents] = Status(reply) == "Approved" ? "Approved" : Code(reply) + " " + Text(reply);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  int refused = 0;
  for (const auto& [cents, outcome] : outcomes) {
    if (outcome == "Approved") continue;
    EXPECT_EQ(outcome, "001500 Database Error.") << cents;
    ++refused;
  }
  EXPECT_GT(refused, 0) << "the disk never filled";
  EXPECT_TRUE(LogHas("Reversal journal:"));

  journal_test::FreeSmallDisk(diskPath);
  EXPECT_EQ(Status(RunOne(CreditSale("99.00"))), "Approved");
  EXPECT_TRUE(QueuesDrain());
  const std::string journal = testsupport::FileText(kReversalJournalFileName);
  EXPECT_TRUE(journal.empty() || journal.back() == '\n') << "no torn line";
  // The host approved exactly what the POS saw approved: nothing refused reached it, and with
  // every approval delivered there is nothing to reverse.
  std::map<long long, int> approvals;
  for (const processorhost::HostEvent& event : processorhost::ReadRecordFile(env_->Folder().File("processor.rec"))) {
    if (event.kind == "APPROVAL") ++approvals[event.cents];
  }
  for (const auto& [cents, outcome] : outcomes) {
    EXPECT_EQ(approvals[cents], outcome == "Approved" ? 1 : 0) << cents << ": " << outcome;
  }
  EXPECT_EQ(HostReversals(), 0);
  StopInterfaces();
  g_ReversalJournal.Reopen();
}

}  // namespace
}  // namespace hostlink_test
