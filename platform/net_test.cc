// The socket layer on real loopback sockets: system failures arrive as the Winsock numbers.
#include "platform/net.h"

#include <gtest/gtest.h>

namespace {

NetAddressV4 Loopback(int port) {
  NetAddressV4 address;
  address.portNetOrder = NetHostToNetworkShort(static_cast<uint16_t>(port));
  address.addressNetOrder = NetParseAddress("127.0.0.1");
  return address;
}

// A connected pair over a listener on a free loopback port.
struct Pair {
  Pair() {
    listener = NetCreateStreamSocket(0);
    NetAddressV4 bound;
    EXPECT_EQ(0, NetBind(listener, Loopback(0)));
    EXPECT_EQ(0, NetListen(listener, 5));
    EXPECT_EQ(0, NetGetSocketName(listener, &bound));
    port = NetNetworkToHostShort(bound.portNetOrder);
    client = NetCreateStreamSocket(0);
    EXPECT_EQ(0, NetConnect(client, Loopback(port)));
    server = NetAccept(listener, &peer);
    EXPECT_NE(kInvalidSocket, server);
  }
  ~Pair() {
    for (SocketHandle s : {listener, client, server}) {
      if (s != kInvalidSocket) NetClose(s);
    }
  }
  SocketHandle listener = kInvalidSocket, client = kInvalidSocket, server = kInvalidSocket;
  NetAddressV4 peer;
  int port = 0;
};

TEST(NetTest, FailuresCarryWinsockNumbers) {
  Pair pair;
  char byte = 0;

  // A blocking receive that runs into its time-out, and a non-blocking one with nothing there.
  ASSERT_EQ(0, NetSetReceiveTimeout(pair.server, 50));
  EXPECT_EQ(kSocketError, NetRecv(pair.server, &byte, 1, kNetMsgPeek));
  EXPECT_EQ(WSAETIMEDOUT, NetLastError());
  ASSERT_EQ(0, NetSetNonBlocking(pair.server, true));
  EXPECT_EQ(kSocketError, NetRecv(pair.server, &byte, 1, kNetMsgPeek));
  EXPECT_EQ(WSAEWOULDBLOCK, NetLastError());

  // Nobody listens any more on the port once the listener is gone.
  NetClose(pair.listener);
  pair.listener = kInvalidSocket;
  const SocketHandle late = NetCreateStreamSocket(0);
  EXPECT_EQ(kSocketError, NetConnect(late, Loopback(pair.port)));
  EXPECT_EQ(WSAECONNREFUSED, NetLastError());
  NetClose(late);

  // A handle that is no longer open is no socket.
  EXPECT_EQ(kSocketError, NetRecv(late, &byte, 1, 0));
  EXPECT_EQ(WSAENOTSOCK, NetLastError());
}

TEST(NetTest, SendToAVanishedPeerFailsWithoutASignal) {
  Pair pair;
  NetClose(pair.client);
  pair.client = kInvalidSocket;
  const std::string data(4096, 'x');
  int result = 0;
  for (int i = 0; i < 50 && result != kSocketError; ++i) result = NetSend(pair.server, data.data(), 4096, 0);
  EXPECT_EQ(kSocketError, result);
  EXPECT_EQ(WSAECONNRESET, NetLastError());
}

TEST(NetTest, ShuttingDownAListenerWakesItsAccept) {
  Pair pair;
  EXPECT_EQ(0, NetShutdown(pair.listener, NetShutdownHow::kBoth));
  EXPECT_EQ(kInvalidSocket, NetAccept(pair.listener, nullptr));
  EXPECT_EQ(WSAEINVAL, NetLastError());
}

TEST(NetTest, PeerTestFollowsThePeer) {
  Pair pair;
  EXPECT_TRUE(NetIsPeerConnected(pair.server));  // silent peer
  ASSERT_EQ(1, NetSend(pair.client, "a", 1, 0));
  NetReadiness ready;
  ASSERT_EQ(1, NetSelect(pair.server, true, false, false, 1, 0, &ready));
  EXPECT_TRUE(NetIsPeerConnected(pair.server));  // peer with unread data
  uint32_t pending = 0;
  EXPECT_EQ(0, NetPendingBytes(pair.server, &pending));
  EXPECT_EQ(1u, pending);

  // Still blocking afterwards: a peek with nothing there waits for the time-out.
  char byte = 0;
  ASSERT_EQ(1, NetRecv(pair.server, &byte, 1, 0));
  ASSERT_EQ(0, NetSetReceiveTimeout(pair.server, 50));
  EXPECT_EQ(kSocketError, NetRecv(pair.server, &byte, 1, kNetMsgPeek));
  EXPECT_EQ(WSAETIMEDOUT, NetLastError());

  NetShutdown(pair.client, NetShutdownHow::kSend);
  ASSERT_EQ(1, NetSelect(pair.server, true, false, false, 1, 0, &ready));
  EXPECT_FALSE(NetIsPeerConnected(pair.server));  // the peer closed its side
}

TEST(NetTest, PeerThatResetsIsGone) {
  Pair pair;
  ASSERT_EQ(0, NetSetLinger(pair.client, true, 0));
  NetClose(pair.client);
  pair.client = kInvalidSocket;
  NetReadiness ready;
  ASSERT_EQ(1, NetSelect(pair.server, true, false, false, 1, 0, &ready));
  EXPECT_FALSE(NetIsPeerConnected(pair.server));
  char byte = 0;
  EXPECT_EQ(kSocketError, NetSend(pair.server, &byte, 1, 0));
  EXPECT_EQ(WSAECONNRESET, NetLastError());
}

TEST(NetTest, AddressTextsAndNames) {
  EXPECT_EQ("10.0.0.5", NetAddressText(NetParseAddress("10.0.0.5")));
  EXPECT_EQ(0xFFFFFFFFu, NetParseAddress("not an address"));
  uint32_t address = 0;
  EXPECT_TRUE(NetResolveHost("localhost", &address));
  EXPECT_EQ("127.0.0.1", NetAddressText(address));
  EXPECT_FALSE(NetResolveHost("no-such-host.invalid", &address));
  // Not found, or no name service reachable on this machine.
  EXPECT_GE(NetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_LE(NetLastError(), WSANO_DATA);
}

}  // namespace
