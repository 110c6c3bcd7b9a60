// The server killed (SIGKILL) while the processor host holds the reply to an approved sale: the
// approval never reaches the POS, and after the restart the journal's record is reversed at the
// processor host.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "hostlink/reversal_journal.h"
#include "tests/host_link_children.h"
#include "tests/host_link_fixture.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace hostlink_test;

// The test plays the POS: it logs in to a running server, sends one sale, kills the server while
// the answer is outstanding, then starts it again on the same port and waits for one reversal. The
// journal file is what carries the sale across the kill, so both server runs must find the same
// one.
TEST(CrashReversalTest, AnApprovalHeldAtTheKillIsReversedAfterTheRestart) {
  testsupport::TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("XDG_DATA_HOME", folder.File("data"));
  std::filesystem::create_directory(folder.File("QUORVEL_LOGS"));
  ReloadSettings();

  OutsideSystems outside(folder.File("processor.rec"), folder.File("ca"));
  // The four-second delay leaves time to kill the server between the request and its answer;
  // --print-requests yields the REQUEST line waited for below.
  ASSERT_TRUE(outside.Start({"--delay-ms", "4000", "--print-requests"})) << "the stand-ins did not start";

  const int port = posclient::PickFreePort();
  {
    testsupport::ChildProcess server(HOST_LINK_SERVER_PROGRAM, {std::to_string(port)});
    ASSERT_FALSE(server.WaitForLine("PORT ", 30000).empty()) << "the server did not start: " << server.Stop();
    posclient::PosClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_EQ(2000, client.Login({}, kReplyWaitMs).code);
    ASSERT_TRUE(client.SendRequest(CreditSale("31.00")));
    EXPECT_EQ(Text(client.NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
    // Sent, and the processor host sits on its answer.
    ASSERT_EQ("1", outside.Processor().WaitForLine("REQUEST ", 20000)) << "the sale reached the processor host";
    // The record must be in the file before the kill, since the restarted server has no memory of
    // the sale.
    EXPECT_NE(testsupport::FileText(kReversalJournalFileName).find(" S "), std::string::npos);
    ASSERT_EQ(0, kill(server.Pid(), SIGKILL));
    server.Stop();
    EXPECT_TRUE(client.Closed(5000));
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return outside.Count("APPROVAL") == 1; }, 10000))
      << "the processor host approved the sale";
  // No reversal has happened yet, so the one counted later comes from the restarted server.
  EXPECT_EQ(outside.Count("REVERSAL"), 0);

  testsupport::ChildProcess restarted(HOST_LINK_SERVER_PROGRAM, {std::to_string(port)});
  ASSERT_FALSE(restarted.WaitForLine("PORT ", 30000).empty());
  EXPECT_TRUE(testsupport::Eventually([&] { return outside.Count("REVERSAL") == 1; }, 20000))
      << "the journal's record was reversed at the processor host";
  EXPECT_TRUE(testsupport::Eventually(
      [] {
        // A new journal object recovers on each try, until neither list holds a record.
        const CReversalJournal::Recovered left = CReversalJournal().Recover();
        return left.reversals.empty() && left.unanswered.empty();
      },
      10000))
      << "the completed reversal left the journal";
  EXPECT_EQ(testsupport::ReadLogFolder().find(kPan), std::string::npos);
}

}  // namespace
