/*
 * Makes an outgoing TCP connection with a time limit by connecting in non-blocking mode, waiting
 * for the outcome and then returning the socket to blocking mode. Connecting by name resolves the
 * address and hands over to the connect by address, which first closes any earlier connection.
 * Connect failures pass through one helper that stores code and text and drops the socket.
 * Receiving waits in a loop until bytes, the time limit, the stop event or the peer's end decides
 * the result. The socket handle is the shared state: it is either open or kInvalidSocket, and
 * closing relies on that.
 */
#include "foundation/tcp_client_socket.h"

#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kWinsockMajor = 2;
constexpr uint8_t kWinsockMinor = 2;

}  // namespace

// When the start fails, m_bStarted stays false, so the destructor does not release a library this
// object never started.
CTcpClientSocket::CTcpClientSocket() {
  const int result = NetStartup(kWinsockMajor, kWinsockMinor);
  if (result != 0) {
    m_nLastErrorCode = result;
    m_strLastErrorText = FormatText("Winsock Failed to Start Error %d", result);
    return;
  }
  m_bStarted = true;
  m_nLastErrorCode = kTcpNoErrorYet;
}

CTcpClientSocket::~CTcpClientSocket() {
  // The socket has to go before the library that serves it is released.
  Close();
  if (m_bStarted) NetCleanup();
}

bool CTcpClientSocket::Close() {
  if (m_socket != kInvalidSocket) {
    NetSetNonBlocking(m_socket, false);
    NetShutdown(m_socket, NetShutdownHow::kBoth);
    NetClose(m_socket);
    // Resetting the handle makes a second Close harmless; Connect and the destructor both call it
    // without checking.
    m_socket = kInvalidSocket;
  }
  return true;
}

// Callers fetch NetLastError before calling, because closing the socket here could replace that
// number.
bool CTcpClientSocket::FailConnect(int code, const std::string& text) {
  m_nLastErrorCode = code;
  m_strLastErrorText = text;
  if (m_socket != kInvalidSocket) {
    NetClose(m_socket);
    m_socket = kInvalidSocket;
  }
  return false;
}

// The lookup comes before Connect starts its clock, so its duration is not taken off timeoutMs. A
// failed lookup also closes a connection that was open before.
bool CTcpClientSocket::ConnectByName(const std::string& hostName, uint16_t port, uint32_t timeoutMs) {
  uint32_t address = 0;
  if (!NetResolveHost(hostName, &address)) {
    const int error = NetLastError();
    return FailConnect(error, FormatText("DNS Lookup of '%s' Failed with Error %d.", hostName.c_str(), error));
  }
  return Connect(address, port, timeoutMs);
}

bool CTcpClientSocket::Connect(uint32_t addressNetOrder, uint16_t port, uint32_t timeoutMs) {
  Close();
  m_remoteAddress = NetAddressV4{};
  // Only the port is converted; the address already arrives in network order.
  m_remoteAddress.portNetOrder = NetHostToNetworkShort(port);
  m_remoteAddress.addressNetOrder = addressNetOrder;
  m_socket = NetCreateStreamSocket(0);
  if (m_socket == kInvalidSocket) return FailConnect(kTcpSocketCreationFailed, "Socket Creation Failed");

  if (NetSetNonBlocking(m_socket, true) == kSocketError) {
    const int error = NetLastError();
    return FailConnect(error, FormatText("Socket ioctl (No Block) Failed with Error %d", error));
  }
  if (NetConnect(m_socket, m_remoteAddress) == 0) {
    NetSetNonBlocking(m_socket, false);
    return true;
  }
  const int error = NetLastError();
  // WSAEWOULDBLOCK means the connect is under way; another error is final and is reported with its
  // own number.
  if (error != WSAEWOULDBLOCK) {
    return FailConnect(error, FormatText("Got %d [0X%X] trying to Connect - Expected WSAEWOULDBLOCK", error,
                                         static_cast<unsigned>(error)));
  }

  // The wait ends as soon as the connection is made or refused; the time-out as designed.
  const std::string timedOut = FormatText("Socket Error Trying to Connect Error %d", kTcpConnectFailed);
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    // Waits one millisecond past the remaining time, because the loop gives up only when the
    // elapsed time exceeds timeoutMs. With 5000 and nothing elapsed this is 5001 ms, passed on as
    // 5 s and 1000 microseconds. Once the time is used up, the wait is 1 ms.
    const uint32_t wait = elapsed >= timeoutMs ? 1 : timeoutMs - elapsed + 1;
    NetReadiness ready;
    if (NetSelect(m_socket, false, true, true, wait / 1000, (wait % 1000) * 1000, &ready) == kSocketError) {
      const int selectError = NetLastError();
      return FailConnect(selectError, FormatText("Socket Error Trying to Connect Error %d", selectError));
    }
    if (ready.writable) {
      NetSetNonBlocking(m_socket, false);
      return true;
    }
    // A refusal seen during the wait gives the same code and text as a time-out.
    if (ready.exception) return FailConnect(kTcpConnectFailed, timedOut);
    if (ElapsedTicks(start, GetTickCount()) > timeoutMs) return FailConnect(kTcpConnectFailed, timedOut);
  }
}

bool CTcpClientSocket::IsConnected() { return NetIsPeerConnected(m_socket); }

int CTcpClientSocket::Receive(char* buffer, int size, uint32_t timeoutMs) {
  if (m_socket == kInvalidSocket) return 0;
  uint32_t pending = 0;
  // A time-out of 0 would end the loop below before it looked for data, so bytes already waiting
  // are taken here.
  if (timeoutMs == 0 && NetPendingBytes(m_socket, &pending) == 0 && pending > 0) {
    return NetRecv(m_socket, buffer, size, 0);
  }
  const uint32_t start = GetTickCount();
  if (!IsConnected()) return 0;
  for (;;) {
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    if (elapsed >= timeoutMs) return 0;
    // Waits for bytes, the peer's end or the stop event, instead of polling each millisecond.
    NetWaitReadableOrSignalled(m_socket, g_evtStop, timeoutMs - elapsed);
    // Bytes are looked for before the stop event and the peer's end, so data that arrived during
    // the wait is still delivered when either of those happens too.
    if (NetPendingBytes(m_socket, &pending) == 0 && pending > 0) return NetRecv(m_socket, buffer, size, 0);
    if (g_evtStop.IsSignalled()) return 0;
    if (!IsConnected()) return 0;
  }
}

int CTcpClientSocket::Send(const char* data, int length) {
  if (length == 0) return 0;
  const int sent = NetSend(m_socket, data, length, 0);
  if (sent == kSocketError) {
    // Stores the class's fixed code; the system's error number is not part of the text.
    m_nLastErrorCode = kTcpSendFailed;
    m_strLastErrorText = FormatText("Socket Error Sending %d", kTcpSendFailed);
  }
  return sent;
}
