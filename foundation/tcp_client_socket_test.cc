// The client socket against real loopback listeners.
#include "foundation/tcp_client_socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/silent_listener.h"

namespace {

// Already in network order, as both the bind and Connect expect it.
const uint32_t kLoopback = NetParseAddress("127.0.0.1");

// A listening socket on a free loopback port; accepts on request.
struct Listener {
  explicit Listener(int backlog = 5) {
    NetAddressV4 address;
    address.addressNetOrder = kLoopback;
    socket = NetCreateStreamSocket(0);
    EXPECT_EQ(0, NetBind(socket, address));
    EXPECT_EQ(0, NetListen(socket, backlog));
    // The system chose the port at the bind, so it is read back for the tests to connect to.
    NetGetSocketName(socket, &address);
    port = NetNetworkToHostShort(address.portNetOrder);
  }
  ~Listener() {
    // Closes the accepted socket if a test has not. A test that closes it itself must set peer to
    // kInvalidSocket, or this would close the handle a second time, perhaps after its number has
    // been reused.
    if (peer != kInvalidSocket) NetClose(peer);
    NetClose(socket);
  }
  // Remembers only the latest connection, so an earlier one must be closed before the next accept.
  SocketHandle Accept() { return peer = NetAccept(socket, nullptr); }

  SocketHandle socket = kInvalidSocket;
  SocketHandle peer = kInvalidSocket;
  uint16_t port = 0;
};

uint32_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

class TcpClientSocketTest : public ::testing::Test {
 protected:
  // The stop event belongs to the whole process; left set, it would make receives in later tests
  // give up early.
  void TearDown() override { g_evtStop.Reset(); }
  CTcpClientSocket client_;
};

// A successful start of the socket library leaves code 9999 and no text.
TEST_F(TcpClientSocketTest, StartsWithNoErrorYet) {
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
  EXPECT_EQ(client_.GetLastErrorText(), "");
}

TEST_F(TcpClientSocketTest, NameThatDoesNotResolveFailsWithTheLookupError) {
  // The ending .invalid is reserved and never resolves. Which of the three lookup errors comes
  // back depends on the resolver and the network.
  EXPECT_FALSE(client_.ConnectByName("no-such-host.invalid", 443, 1000));
  const int code = client_.GetLastErrorCode();
  EXPECT_TRUE(code == WSAHOST_NOT_FOUND || code == WSATRY_AGAIN || code == WSANO_DATA) << code;
  EXPECT_EQ(client_.GetLastErrorText(),
            FormatText("DNS Lookup of '%s' Failed with Error %d.", "no-such-host.invalid", code));
}

TEST_F(TcpClientSocketTest, RefusedPortFailsWith3006BeforeTheTimeOut) {
  uint16_t port = 0;
  {
    // Takes a free port and releases it at the end of the block, so that nothing listens there
    // when the client connects.
    Listener gone;
    port = gone.port;
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.ConnectByName("127.0.0.1", port, 20000));
  // Half the time limit leaves room for a slow machine while still proving that the refusal ended
  // the wait.
  EXPECT_LT(ElapsedMs(start), 10000u);
  const int code = client_.GetLastErrorCode();
  // The refusal may come at once (as the connect's own error) or during the wait.
  if (code == kTcpConnectFailed) {
    EXPECT_EQ(client_.GetLastErrorText(), "Socket Error Trying to Connect Error 3006");
  } else {
    EXPECT_EQ(code, WSAECONNREFUSED);
    // 10061 is WSAECONNREFUSED, and 274D is the same number in hex.
    EXPECT_EQ(client_.GetLastErrorText(), "Got 10061 [0X274D] trying to Connect - Expected WSAEWOULDBLOCK");
  }
  // The check for a missing socket comes before the buffer is used, so a null buffer is fine here.
  EXPECT_EQ(client_.Receive(nullptr, 0, 0), 0);  // no socket left behind
}

// The client gives up only when more than 300 ms have passed, which sets the lower bound. The
// upper bound shows that the wait is not started over for a second full period.
TEST_F(TcpClientSocketTest, SilentHostFailsWith3006AfterTheTimeOut) {
  testsupport::SilentListener silent;
  ASSERT_TRUE(silent.Ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.Connect(kLoopback, silent.Port(), 300));
  const uint32_t took = ElapsedMs(start);
  EXPECT_GE(took, 300u);
  EXPECT_LT(took, 600u);
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpConnectFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Socket Error Trying to Connect Error 3006");
}

TEST_F(TcpClientSocketTest, EveryConnectLeavesNoDescriptorBehind) {
  Listener listener;
  testsupport::SilentListener silent;
  ASSERT_TRUE(silent.Ok());
  uint16_t refusing = 0;
  {
    Listener gone;
    refusing = gone.port;
  }
  // Counted after the listeners exist, so that only the client's own sockets can change the
  // number.
  const int before = testsupport::OpenDescriptors(getpid());
  // Each round goes through a successful connect, a refusal, a time-out and a destructor that
  // finds an open connection. Repeating it makes a descriptor lost in each round add up to three.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client_.Connect(kLoopback, listener.port, 5000));
    NetClose(listener.Accept());
    // The accepted socket is already closed, so the listener must forget it.
    listener.peer = kInvalidSocket;
    EXPECT_TRUE(client_.Close());
    EXPECT_FALSE(client_.Connect(kLoopback, refusing, 5000));
    EXPECT_FALSE(client_.Connect(kLoopback, silent.Port(), 20));
    // Connected again, then gone with its object.
    CTcpClientSocket other;
    ASSERT_TRUE(other.Connect(kLoopback, listener.port, 5000));
    NetClose(listener.Accept());
    listener.peer = kInvalidSocket;
  }
  EXPECT_EQ(testsupport::OpenDescriptors(getpid()), before);
}

TEST_F(TcpClientSocketTest, SendsAndReceives) {
  Listener listener;
  ASSERT_TRUE(client_.ConnectByName("localhost", listener.port, 5000));
  const SocketHandle peer = listener.Accept();
  EXPECT_TRUE(client_.IsConnected());

  // Length 0 returns before the socket is used, so the peer's first bytes are those of the next
  // send.
  EXPECT_EQ(client_.Send("abc", 0), 0);
  EXPECT_EQ(client_.Send("hello", 5), 5);
  char buffer[16] = {};
  EXPECT_EQ(NetRecv(peer, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  // Nothing arrives: 0 after the time-out. Waiting bytes are read even with a time-out of 0.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 50), 0);
  EXPECT_EQ(NetSend(peer, "xyz", 3, 0), 3);
  // Gives the bytes time to arrive, since a receive with a time-out of 0 does not wait for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");

  // Bytes that arrive during the wait end it at once.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    NetSend(peer, "later", 5, 0);
  });
  // The 10-second limit is far above the sender's delay, so getting the five bytes means the wait
  // noticed data that was not there when it began.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 10000), 5);
  late.join();
}

// The peer stays connected and silent, so within the time limit only the stop event can end the
// first receive.
TEST_F(TcpClientSocketTest, StopEventEndsAWaitingReceive) {
  Listener listener;
  ASSERT_TRUE(client_.Connect(kLoopback, listener.port, 5000));
  listener.Accept();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_evtStop.Set();
  });
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 20000), 0);
  EXPECT_LT(ElapsedMs(start), 10000u);
  // Joined before the second receive, so the thread is finished before the test ends and resets
  // the event.
  stopper.join();
  // Still set: the next receive gives up at once.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 20000), 0);
}

TEST_F(TcpClientSocketTest, PeerThatClosesIsNotConnected) {
  Listener listener;
  ASSERT_TRUE(client_.Connect(kLoopback, listener.port, 5000));
  NetClose(listener.Accept());
  listener.peer = kInvalidSocket;
  // Lets the peer's close reach this end before the connection is tested.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(client_.IsConnected());
  char buffer[16];
  // A closed peer gives 0 without waiting out the 20 seconds.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 20000), 0);
  EXPECT_TRUE(client_.Close());
  // After Close there is no handle, so this 0 comes from the first check in Receive and not from
  // the peer's state.
  EXPECT_EQ(client_.Receive(buffer, sizeof buffer, 20000), 0);
}

}  // namespace
