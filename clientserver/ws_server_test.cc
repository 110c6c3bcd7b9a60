// The socket server framework on real loopback sockets.
#include "clientserver/ws_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "clientserver/server_test_env.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/tcp_queues.h"

namespace {

using posclient::ClientLink;

constexpr uint32_t kSpeedUp = 4;
constexpr uint32_t kTimingMarginMs = 50;
const char kGoodbye[] = "Connect Successful ... Now Disconnecting.";
const char kTooMany[] = "Too Many Connections, Please Try Later.";

// Serves with the framework's defaults, after waiting for the release when it has one.
class HeldConnection : public WSConnection {
 public:
  explicit HeldConnection(Event* release) : release_(release) {}
  void Serve() override {
    if (release_ != nullptr) release_->Wait(10000);
    WSConnection::Serve();
  }

 private:
  Event* release_;
};

class TestServer : public WSServer {
 public:
  ~TestServer() override {
    release.Set();
    GoingDown = 1;
    StopAccepting();
    Eventually([this] { return GetConnectionCount() == 0; });
    WaitForConnectionThreads();
  }
  // Connections made while holding is set wait for the release before they are served.
  std::atomic<bool> holding{false};
  Event release{true, false};

 protected:
  WSConnection* CreateConnection() override { return new HeldConnection(holding ? &release : nullptr); }
  void ReleaseConnection(WSConnection* connection) override { delete connection; }
};

// Listens on a free port of the address; the port, or -1.
int ListenOnFreePort(WSServer& server, const char* address = "127.0.0.1", int backlog = 5) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = posclient::PickFreePort();
    if (server.Listen(port, backlog, kAddressFamilyInet, NetParseAddress(address)) == 0) return port;
  }
  return -1;
}

class WSServerTest : public ::testing::Test {
 protected:
  WSServerTest() : env_(kSpeedUp) {}

  void StartServer(int backlog = 5) {
    port_ = ListenOnFreePort(server_, "127.0.0.1", backlog);
    ASSERT_GT(port_, 0);
    ASSERT_EQ(0, server_.StartAccepting());
  }
  std::unique_ptr<ClientLink> Connect() {
    auto link = std::make_unique<ClientLink>();
    EXPECT_TRUE(link->Connect("127.0.0.1", port_));
    return link;
  }
  // What the server says before it closes the connection.
  static std::string Answer(ClientLink& link, const std::string& send) {
    std::string received;
    EXPECT_TRUE(link.Send(send));
    EXPECT_TRUE(link.WaitClosed(received, 5000));
    return received;
  }

  ServerTestEnv env_;
  TestServer server_;
  int port_ = -1;
};

TEST_F(WSServerTest, ServesAClientWithinTheLimit) {
  StartServer();
  auto link = Connect();
  EXPECT_EQ(kGoodbye, Answer(*link, "hello\r\nand the rest"));
  EXPECT_TRUE(env_.LogHas(" WSServer::AcceptConnections Has Set Max Connection flag to FALSE  with 0 sockets "
                          "prior to this connection."));
  EXPECT_TRUE(Eventually([&] { return server_.GetConnectionCount() == 0; }));
}

struct LimitCase {
  int limit;
  bool heldEndDuringGrace;  // the held clients end while the next one waits
  bool served;
  const char* logged;
};
std::string CaseName(const LimitCase& c) {
  return "limit" + std::to_string(c.limit) + (c.served ? "_served" : "_refused");
}
void PrintTo(const LimitCase& c, std::ostream* os) { *os << CaseName(c); }

class WSServerLimitTest : public WSServerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(WSServerLimitTest, ClientBeyondTheLimit) {
  const LimitCase c = GetParam();
  // The whole grace second, so that a held client ends well inside it on a loaded machine.
  SetFixedDurationSpeedUpForTests(1);
  const uint32_t grace = FixedDuration(1000);
  ASSERT_EQ(c.limit, server_.SetMaxConnections(c.limit));
  StartServer();
  server_.holding = true;
  std::vector<std::unique_ptr<ClientLink>> held;
  for (int i = 0; i < c.limit; ++i) {
    held.push_back(Connect());
    ASSERT_TRUE(held.back()->Send("held\r\n"));
  }
  ASSERT_TRUE(Eventually([&] { return server_.GetConnectionCount() == c.limit; }));
  server_.holding = false;

  const auto start = std::chrono::steady_clock::now();
  auto next = Connect();
  if (c.heldEndDuringGrace) {
    // Once the kernel no longer holds the next client the accept thread has taken it; the
    // release comes early in the grace that follows.
    const auto port = static_cast<uint16_t>(port_);
    ASSERT_TRUE(Eventually([port] { return testsupport::WaitingToBeAccepted("127.0.0.1", port) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(grace / 4));
    server_.release.Set();
    for (auto& link : held) EXPECT_EQ(kGoodbye, Answer(*link, ""));
  }
  EXPECT_EQ(c.served ? kGoodbye : kTooMany, Answer(*next, "next\r\n"));
  if (c.limit == 1) {
    // Only a limit of 1 holds the next client for its grace second.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(grace - kTimingMarginMs));
  }
  EXPECT_TRUE(env_.LogHas(c.logged));
  server_.release.Set();
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WSServerLimitTest,
    ::testing::Values(LimitCase{1, true, true, "flag to FALSE  with 0 sockets"},
                      LimitCase{1, false, false, "flag to TRUE  with 1 sockets"},
                      LimitCase{2, false, false, "flag to TRUE  with 2 sockets"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return CaseName(info.param); });

// A flood over the limit: a thread for each refusal up to the bound, the rest closed at once.
TEST_F(WSServerTest, RefusalsInProgressAreBounded) {
  constexpr int kOver = WSServer::kMaxRefusalsInProgress + 16;
  ASSERT_EQ(2, server_.SetMaxConnections(2));  // a limit of 1 would hold each refusal a second
  StartServer(kNetMaxBacklog);  // the whole flood is taken at once
  server_.holding = true;
  auto held1 = Connect();
  auto held2 = Connect();
  ASSERT_TRUE(Eventually([&] { return server_.GetConnectionCount() == 2; }));
  // Each refusal waits for its client to say something, so they stay in progress.
  std::vector<std::unique_ptr<ClientLink>> over;
  for (int i = 0; i < kOver; ++i) over.push_back(Connect());
  // Refusals end at their receive time-out, seconds from now.
  ASSERT_TRUE(Eventually([&] { return server_.GetConnectionCount() == 2 + WSServer::kMaxRefusalsInProgress; }));
  const auto closedAtOnce = [&] {
    int closed = 0;
    std::string ignored;
    for (auto& link : over) closed += link->IsOpen() && link->ReceiveSome(ignored, 1) < 0 ? (link->Close(), 1) : 0;
    return closed;
  };
  int closed = 0;
  EXPECT_TRUE(Eventually([&] { return (closed += closedAtOnce()) == kOver - WSServer::kMaxRefusalsInProgress; }, 2000))
      << closed << " closed at once";
  int refused = 0;
  for (auto& link : over) {
    if (link->IsOpen()) refused += Answer(*link, "x") == kTooMany;
  }
  EXPECT_EQ(WSServer::kMaxRefusalsInProgress, refused);
  EXPECT_TRUE(env_.LogHas("is refusing 64 connections: closing further ones at once."));
  // Once they are done, a connection over the limit is refused in full again.
  auto later = Connect();
  EXPECT_EQ(kTooMany, Answer(*later, "x"));
  server_.release.Set();
}

TEST_F(WSServerTest, StartAndStopAccepting) {
  EXPECT_EQ(0, server_.StopAccepting());  // not accepting: nothing to stop
  StartServer();
  EXPECT_EQ(1, server_.StartAccepting());
  EXPECT_EQ(0, server_.StopAccepting());
  EXPECT_EQ(0, server_.StopAccepting());

  // Accepting again on the same listening socket.
  ASSERT_EQ(0, server_.StartAccepting());
  auto link = Connect();
  EXPECT_EQ(kGoodbye, Answer(*link, "again\r\n"));
  EXPECT_EQ(0, server_.StopAccepting());
}

TEST_F(WSServerTest, AcceptThatCannotBeWokenEndsWithTheListeningSocket) {
  // The wake-up connection goes to 127.0.0.1, which this listener does not serve.
  port_ = ListenOnFreePort(server_, "127.0.0.2");
  ASSERT_GT(port_, 0);
  ASSERT_EQ(0, server_.StartAccepting());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, server_.StopAccepting());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(FixedDuration(5000) - kTimingMarginMs));

  ClientLink late;
  EXPECT_FALSE(late.Connect("127.0.0.2", port_));
  EXPECT_EQ(WSAECONNREFUSED, late.LastError());
}

TEST(WSServerLimits, SetMaxConnectionsKeepsTheRange) {
  TestServer server;
  for (int bad : {0, -1, 32001}) EXPECT_EQ(-1, server.SetMaxConnections(bad)) << bad;
  for (int good : {1, 200, 32000}) EXPECT_EQ(good, server.SetMaxConnections(good)) << good;
}

TEST(WSServerListen, ReportsWhyItCannotListen) {
  TestServer first;
  const int port = ListenOnFreePort(first);
  ASSERT_GT(port, 0);
  TestServer second;
  EXPECT_EQ(3, second.ListenAny(port));  // the port is taken
}

// A connection's own operations on an accepted loopback socket.
class WSConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = NetCreateStreamSocket(0);
    NetAddressV4 address;
    address.addressNetOrder = NetParseAddress("127.0.0.1");
    ASSERT_EQ(0, NetBind(listener_, address));
    ASSERT_EQ(0, NetListen(listener_, 1));
    NetAddressV4 bound;
    ASSERT_EQ(0, NetGetSocketName(listener_, &bound));
    ASSERT_TRUE(client_.Connect("127.0.0.1", NetNetworkToHostShort(bound.portNetOrder)));
    connection_.Socket = NetAccept(listener_, &connection_.PeerAddress);
    ASSERT_NE(kInvalidSocket, connection_.Socket);
  }
  void TearDown() override {
    NetClose(connection_.Socket);
    NetClose(listener_);
  }

  SocketHandle listener_ = kInvalidSocket;
  ClientLink client_;
  WSConnection connection_;
};

TEST_F(WSConnectionTest, ReadLineStopsAfterCrLfOrWhenFull) {
  ASSERT_TRUE(client_.Send("abc\r\ndefgh"));
  char buffer[16];
  EXPECT_EQ(5, connection_.ReadLineWait(buffer, sizeof buffer, 1));
  EXPECT_STREQ("abc\r\n", buffer);
  EXPECT_EQ(3, connection_.ReadLine(buffer, 4));  // room for three and the terminator
  EXPECT_STREQ("def", buffer);
  EXPECT_EQ("127.0.0.1", connection_.GetPeerAddress());
}

TEST_F(WSConnectionTest, PendingDataIsDrained) {
  ASSERT_TRUE(client_.Send(std::string(700, 'x')));
  EXPECT_TRUE(Eventually([&] { return connection_.HasPendingData(); }));
  EXPECT_FALSE(connection_.ReadTimedOut(0, 0));
  EXPECT_EQ(0, connection_.Drain());
  EXPECT_FALSE(connection_.HasPendingData());
  EXPECT_TRUE(connection_.ReadTimedOut(0, 1000));
  EXPECT_TRUE(connection_.IsConnected());

  char buffer[8];
  client_.Close();
  EXPECT_TRUE(Eventually([&] { return !connection_.IsConnected(); }));
  EXPECT_EQ(0, connection_.ReceiveWait(buffer, sizeof buffer, 1));  // the peer closed
}

// The state a result's delivery looks at: a peer that closed is seen at once, also behind bytes
// it sent before closing (which IsConnected reads as a peer still there).
TEST_F(WSConnectionTest, PeerStateTellsAClosedOrResetPeer) {
  EXPECT_EQ(NetPeerState::kConnected, connection_.PeerState());
  ASSERT_TRUE(client_.Send("unread"));
  client_.ShutdownSend();
  EXPECT_TRUE(Eventually([&] { return connection_.PeerState() == NetPeerState::kClosed; }));
  EXPECT_TRUE(connection_.IsConnected());
  client_.Abort();
  EXPECT_TRUE(Eventually([&] { return connection_.PeerState() == NetPeerState::kReset; }));
}

// A send into a connection the peer has closed succeeds; the peer's answer is a reset.
TEST_F(WSConnectionTest, ASendToAClosedPeerSucceedsAndTheResetFollows) {
  client_.Close();
  EXPECT_TRUE(Eventually([&] { return connection_.PeerState() == NetPeerState::kClosed; }));
  EXPECT_EQ(5, connection_.SendString("reply"));
  EXPECT_TRUE(Eventually([&] { return connection_.PeerState() == NetPeerState::kReset; }));
}

}  // namespace
