// One accepted TCP connection of a WSServer, with the send, receive and connection-test
// operations a derived connection uses. A connection lives on its own connection thread and
// is used by that thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "platform/sync.h"

class WSServer;

class WSConnection {
 public:
  WSConnection() = default;
  WSConnection(const WSConnection&) = delete;
  WSConnection& operator=(const WSConnection&) = delete;
  virtual ~WSConnection() = default;

  // A connection within the server's limit. The default reads one line and says goodbye.
  virtual void Serve();
  // A connection over the limit. The default answers whatever came with a refusal.
  virtual void Refuse();

  // One send call; a negative length sends the zero-terminated text. Bytes sent, or -1.
  int SendData(const char* data, int length, int flags);
  int Send(const char* data, int length) { return SendData(data, length, 0); }
  int SendString(const std::string& text) { return Send(text.data(), static_cast<int>(text.size())); }

  // When seconds > 0, first waits that long for data (0 when none came); then one receive:
  // bytes received, 0 when the peer closed, -1 on error.
  int ReceiveWait(char* buffer, int size, int seconds);
  int Receive(char* buffer, int size) { return ReceiveWait(buffer, size, 0); }
  // As ReceiveWait, but the wait also ends (answering 0) when the object is signalled; an
  // auto-reset object's signal is then taken.
  int ReceiveWaitOrSignal(char* buffer, int size, int seconds, Waitable& wake);

  void SetReceiveTimeout(uint32_t milliseconds);
  void SetSendTimeout(uint32_t milliseconds);
  void SetNonBlocking(bool nonBlocking);

  // Reads up to and including the first CR LF (within size - 1 bytes) and zero-terminates the
  // buffer; the number of bytes read.
  int ReadLineWait(char* buffer, int size, int seconds);
  int ReadLine(char* buffer, int size) { return ReadLineWait(buffer, size, 0); }

  std::string GetPeerAddress() const;
  // True when unread bytes wait; false also on error.
  bool HasPendingData() const;
  // Discards whatever is pending, 256 bytes at a time. 0.
  int Drain();
  // True when the socket did not become readable within the time (or the wait failed).
  bool ReadTimedOut(long seconds, long microseconds) const;
  // True while the peer is still connected; leaves the socket blocking.
  bool IsConnected() const;
  // Whether the peer has closed its side or reset the connection, seen at once and also behind
  // unread bytes, which IsConnected reads as a peer still there.
  NetPeerState PeerState() const { return NetPeerStateNow(Socket); }

  // Set by the server's connection thread before Serve or Refuse runs.
  SocketHandle Socket = kInvalidSocket;
  NetAddressV4 PeerAddress;
  SocketHandle ListenSocket = kInvalidSocket;
  WSServer* Server = nullptr;
  bool NonBlocking = false;
};
