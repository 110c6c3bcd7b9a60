/*
 * Wraps one stream socket of the platform's network layer in blocking calls for a test client.
 * Connect drops any earlier connection first. A failed send or receive records its error but
 * leaves the socket open until Close, Abort or the next Connect. PickFreePort uses no link: it
 * tries random loopback ports by binding them.
 */
#include "standins/pos_client/client_link.h"

#include <random>

#include "platform/clock.h"

namespace posclient {

bool ClientLink::Connect(const std::string& host, int port) {
  Close();
  uint32_t address = NetParseAddress(host);
  // All ones marks text that is not a dotted address, which is then looked up as a name.
  if (address == 0xFFFFFFFFu && !NetResolveHost(host, &address)) {
    lastError_ = NetLastError();
    return false;
  }
  socket_ = NetCreateStreamSocket(0);
  if (socket_ == kInvalidSocket) {
    lastError_ = NetLastError();
    return false;
  }
  NetAddressV4 target;
  target.portNetOrder = NetHostToNetworkShort(static_cast<uint16_t>(port));
  target.addressNetOrder = address;
  if (NetConnect(socket_, target) == kSocketError) {
    lastError_ = NetLastError();
    Close();
    return false;
  }
  return true;
}

bool ClientLink::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // NetSend may take only part of the bytes, so the loop goes on from the first unsent one.
    const int n = NetSend(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) {
      lastError_ = NetLastError();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int ClientLink::ReceiveSome(std::string& into, uint32_t timeoutMs) {
  NetReadiness ready;
  // The time is split into seconds and microseconds: 1500 ms becomes 1 and 500000.
  const int waited = NetSelect(socket_, true, false, false, timeoutMs / 1000, (timeoutMs % 1000) * 1000L, &ready);
  if (waited == 0) return 0;
  char buffer[4096];
  const int n = waited < 0 ? kSocketError : NetRecv(socket_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    // Both endings return -1; an error of 0 tells an orderly close from a failure.
    lastError_ = n < 0 ? NetLastError() : 0;
    return -1;
  }
  into.append(buffer, static_cast<std::size_t>(n));
  return n;
}

bool ClientLink::WaitClosed(std::string& into, uint32_t timeoutMs) {
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    if (elapsed >= timeoutMs) return false;
    // Only the time left is passed on, so a server that keeps sending cannot stretch the wait.
    if (ReceiveSome(into, timeoutMs - elapsed) < 0) return true;
  }
}

void ClientLink::ShutdownSend() {
  if (socket_ != kInvalidSocket) NetShutdown(socket_, NetShutdownHow::kSend);
}

void ClientLink::Abort() {
  // Closing with a linger time of zero resets the connection instead of ending it in order.
  if (socket_ != kInvalidSocket) NetSetLinger(socket_, true, 0);
  Close();
}

void ClientLink::Close() {
  if (socket_ == kInvalidSocket) return;
  NetClose(socket_);
  socket_ = kInvalidSocket;
}

int PickFreePort() {
  // Below the kernel's range for outgoing connections: a port from that range may be taken by
  // any connect on the machine before its user gets to bind it.
  constexpr int kFirst = 20000, kLast = 32767;
  thread_local std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(kFirst, kLast);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int port = pick(random);
    const SocketHandle s = NetCreateStreamSocket(0);
    if (s == kInvalidSocket) return -1;
    NetAddressV4 loopback;
    loopback.addressNetOrder = NetParseAddress("127.0.0.1");
    loopback.portNetOrder = NetHostToNetworkShort(static_cast<uint16_t>(port));
    const bool free = NetBind(s, loopback) == 0;
    // The port is free again from here, so the caller should bind it soon.
    NetClose(s);
    if (free) return port;
  }
  return -1;
}

}  // namespace posclient
