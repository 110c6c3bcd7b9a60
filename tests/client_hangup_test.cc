// POS clients that go before their result, against the server program and the stand-ins: an
// approval that cannot be delivered is reversed at the processor host, whether the client closed
// normally (FIN) or reset, and whether the server was killed before it could hand the reply over.
// Every approval the processor host gave is either received by its POS or reversed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/server_program_fixture.h"

namespace {

using namespace hostlink_test;

PosRequest Sale(const std::string& amount, const std::string& ref) {
  PosRequest request = CreditSale(amount);
  request.Set("InvoiceNo", "INV" + ref).Set("RefNo", ref);
  return request;
}

// Bytes the server has written to its one connection on the port and the POS has not taken (sent
// and unacknowledged, or waiting to be sent), from /proc/net/tcp; -1 when there is no such
// connection.
long ServerUnsent(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    char sl[16], local[32], remote[32], state[8];
    unsigned long tx = 0, rx = 0;
    if (std::sscanf(line.c_str(), "%15s %31s %31s %7s %lx:%lx", sl, local, remote, state, &tx, &rx) != 6) continue;
    const std::string end(local);
    if (std::string(state) == "01" && std::stoi(end.substr(end.find(':') + 1), nullptr, 16) == port) {
      return static_cast<long>(tx);
    }
  }
  return -1;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

enum class Leave { kFin, kReset, kAfterReply };
struct Lane {
  const char* amount;  // cents ending in 13 are declined
  Leave leave;
};

class ClientHangupTest : public ServerProgramTest {};

TEST_F(ClientHangupTest, AnApprovalWhoseClientClosedOrResetIsReversed) {
  // The host answers well after every client below has had its "Queued" and gone.
  ASSERT_TRUE(outside_.Start({"--delay-ms", "1500"})) << "the stand-ins did not start";
  auto server = StartServer();
  const std::vector<Lane> lanes = {{"21.00", Leave::kFin},   {"21.13", Leave::kFin},       {"22.00", Leave::kReset},
                                   {"22.13", Leave::kReset}, {"23.00", Leave::kAfterReply}};
  std::vector<std::unique_ptr<posclient::PosClient>> clients;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    auto client = LoggedIn();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->SendRequest(Sale(lanes[i].amount, "HU" + std::to_string(i))));
    ASSERT_EQ(Text(client->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
    if (lanes[i].leave == Leave::kFin) client->Link().Close();
    if (lanes[i].leave == Leave::kReset) client->Link().Abort();
    clients.push_back(std::move(client));
  }
  // The client that stays reads its approval, then closes normally: that one is not reversed.
  const PosReply approval = clients.back()->NextReply(kReplyWaitMs);
  EXPECT_TRUE(NoteReceived(approval)) << approval.document;
  clients.back()->Link().Close();

  ASSERT_TRUE(testsupport::Eventually([&] { return outside_.Count("APPROVAL") == 3; }, 20000));
  ExpectBalanced();
  EXPECT_EQ(2, outside_.Count("REVERSAL"));
  // The declined sales were only finished.
  EXPECT_EQ(2, Occurrences(testsupport::ReadLogFolder(), "-- because UndeliverableToClient"));
  EXPECT_TRUE(testsupport::Eventually(
      [] {
        const CReversalJournal::Recovered left = CReversalJournal().Recover();
        return left.reversals.empty() && left.unanswered.empty();
      },
      10000))
      << "the delivered approval and the completed reversals left the journal";
}

// A POS that does not read: the session is held in a send of earlier replies while the approval
// is written back. Killed then, the server has handed nothing over, and the restart reverses it.
TEST_F(ClientHangupTest, AnApprovalWrittenBackButNotHandedOverIsReversedAfterAKill) {
  ASSERT_TRUE(outside_.Start({"--delay-ms", "3000", "--print-requests"})) << "the stand-ins did not start";
  auto server = StartServer();
  auto client = LoggedIn();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendRequest(Sale("31.00", "KW1")));
  ASSERT_EQ(Text(client->NextReply(kReplyWaitMs)).rfind("Queued:", 0), 0u);
  // Requests refused at intake, each answered with its 30 KB of trace, far more than the socket
  // buffers of both ends hold; the client reads none of it.
  std::thread flood([&client] {
    const std::string refused = std::string(30000, 'T') + '\x03';
    for (int i = 0; i < 300 && client->SendRaw(refused); ++i) {
    }
  });
  // The processor host holds its answer until the session is held in a send: the bytes it has
  // written stay the same for a second while the POS's window is shut.
  ASSERT_EQ("1", outside_.Processor().WaitForLine("REQUEST ", 20000)) << "the sale reached the processor host";
  ASSERT_TRUE(outside_.Processor().Signal(SIGSTOP));
  long unsent = -1;
  int steady = 0;
  ASSERT_TRUE(testsupport::Eventually(
      [&] {
        const long now = ServerUnsent(port_);
        steady = now > 0 && now == unsent ? steady + 1 : 0;
        unsent = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return steady >= 10;
      },
      60000))
      << "the session was not held in a send";
  ASSERT_TRUE(outside_.Processor().Signal(SIGCONT));
  EXPECT_TRUE(testsupport::Eventually([&] { return outside_.Count("APPROVAL") == 1; }, 20000));
  // The approval reaches the server's worker and is written back within moments.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(0, kill(server->Pid(), SIGKILL));
  server->Stop();
  flood.join();
  for (std::string frame = client->NextFrame(5000); !frame.empty(); frame = client->NextFrame(5000)) {
    EXPECT_FALSE(NoteReceived(testsupport::ReadPosReply(frame, client->SessionKey())))
        << "the approval reached the POS: the kill missed the window";
  }
  EXPECT_EQ(0, outside_.Count("REVERSAL"));

  auto restarted = StartServer();
  ExpectBalanced();
  EXPECT_EQ(1, outside_.Count("REVERSAL"));
}

}  // namespace
