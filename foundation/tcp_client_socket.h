// The outgoing TCP connection under both TLS clients: resolves a host name, connects within a
// time-out, tells whether the connection is still alive, receives with a time-out that also
// gives up when g_evtStop is set, sends, and closes. The last failure is kept as a code and a
// text, which the derived classes write too.
//
// An object is used by one thread. It only tests the program-wide stop event.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"

// Codes of this class (the others are Winsock numbers).
constexpr int kTcpNoErrorYet = 9999;
constexpr int kTcpSendFailed = 3003;
constexpr int kTcpSocketCreationFailed = 3005;
constexpr int kTcpConnectFailed = 3006;

class CTcpClientSocket {
 public:
  // Starts the socket library (version 2.2).
  CTcpClientSocket();
  // Closes, and releases the socket library when this object started it.
  virtual ~CTcpClientSocket();
  CTcpClientSocket(const CTcpClientSocket&) = delete;
  CTcpClientSocket& operator=(const CTcpClientSocket&) = delete;

  // Resolves the name (first IPv4 address) and connects to it.
  bool ConnectByName(const std::string& hostName, uint16_t port, uint32_t timeoutMs);
  // Connects without blocking past the time-out; leaves the socket in blocking mode. Every
  // failed connect leaves no socket.
  bool Connect(uint32_t addressNetOrder, uint16_t port, uint32_t timeoutMs);
  bool IsConnected();
  // Bytes received (above 0); 0 on time-out, closed connection, stop event or no socket; -1 on
  // a socket error, whose number the caller reads with NetLastError. Sets no error code.
  int Receive(char* buffer, int size, uint32_t timeoutMs);
  // One send call: bytes sent (perhaps fewer than length), 0 for length 0, or -1 (code 3003).
  int Send(const char* data, int length);
  // Always true.
  bool Close();

  int GetLastErrorCode() const { return m_nLastErrorCode; }
  std::string GetLastErrorText() const { return m_strLastErrorText; }

 protected:
  SocketHandle m_socket = kInvalidSocket;
  NetAddressV4 m_remoteAddress;
  bool m_bStarted = false;
  int m_nLastErrorCode = 0;
  std::string m_strLastErrorText;

 private:
  // Records the failure, closes the socket, answers false.
  bool FailConnect(int code, const std::string& text);
};
