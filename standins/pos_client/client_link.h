// The POS side of one TCP connection to the server: connect, send, and receive with a time-out.
// Not for concurrent use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"

namespace posclient {

class ClientLink {
 public:
  ClientLink() = default;
  ClientLink(const ClientLink&) = delete;
  ClientLink& operator=(const ClientLink&) = delete;
  ~ClientLink() { Close(); }

  // Connects to host (name or dotted address) and port; false with LastError set.
  bool Connect(const std::string& host, int port);
  bool IsOpen() const { return socket_ != kInvalidSocket; }
  // Sends every byte; false when the link failed.
  bool Send(const std::string& bytes);
  // Appends what arrives within the time: bytes received, 0 when nothing came, -1 when the
  // server closed the connection or it failed.
  int ReceiveSome(std::string& into, uint32_t timeoutMs);
  // True when the server closes the connection within the time (whatever it sends first is
  // appended to into).
  bool WaitClosed(std::string& into, uint32_t timeoutMs);
  // Shuts down the sending side only: the server sees the client close while replies can
  // still arrive.
  void ShutdownSend();
  // Resets the connection, as a POS program that is killed does.
  void Abort();
  void Close();
  int LastError() const { return lastError_; }

 private:
  SocketHandle socket_ = kInvalidSocket;
  int lastError_ = 0;
};

// A loopback port that nothing holds at the moment of the call, outside the range the kernel
// hands to outgoing connections; -1 when none is found. Any thread.
int PickFreePort();

}  // namespace posclient
