#include "clientserver/ws_server.h"

#include <chrono>

#include "foundation/log_writer.h"
#include "foundation/operator_alerts.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {
constexpr int kSocketTimeoutMs = 30000;
constexpr int kSingleLimitGraceMs = 1000;
constexpr int kAcceptStopWaitMs = 5000;
// The pause after an accept that failed for lack of descriptors or memory: the connection stays
// in the backlog, and an accept at once would fail again.
constexpr uint32_t kAcceptRetryMs = 100;

void ShutAndClose(SocketHandle s) {
  NetShutdown(s, NetShutdownHow::kBoth);
  NetClose(s);
}
}  // namespace

WSServer::WSServer() = default;

WSServer::~WSServer() {
  GoingDown = 1;
  StopAccepting();
  CloseListenSocket();
  if (libraryStarted_) NetCleanup();
}

int WSServer::Listen(int port, int backlog, uint16_t family, uint32_t addressNetOrder) {
  if (NetStartup(2, 0) != 0) return 1;
  libraryStarted_ = true;
  NetAddressV4 listenAddress;
  listenAddress.family = family;
  listenAddress.portNetOrder = NetHostToNetworkShort(static_cast<uint16_t>(port));
  listenAddress.addressNetOrder = addressNetOrder;
  const SocketHandle s = NetCreateStreamSocket(SocketProtocol);
  if (s == kInvalidSocket) return 2;
  ListenSocket = s;
  // After a failed bind or listen the socket stays open until the destructor.
  if (NetBind(s, listenAddress) == kSocketError) return 3;
  if (NetListen(s, backlog) == kSocketError) return 4;
  ListenPort = port;
  return 0;
}

// Every lane of a store reconnects at once after an outage: a short backlog would drop the surplus
// handshakes here, and those clients would wait for the system's SYN retries instead of an answer.
int WSServer::ListenAny(int port) { return Listen(port, kNetMaxBacklog, kAddressFamilyInet, kInaddrAny); }

int WSServer::StartAccepting() {
  if (Accepting) return 1;
  StopRequested = 0;
  stopWake_.Reset();
  acceptThread_.reset();  // one that ended by itself after a failed accept
  acceptThread_.reset(WorkerThread::Create([this] { AcceptConnections(); }, true, false));
  if (!acceptThread_) return 1;
  Accepting = 1;
  acceptThread_->Resume();
  return 0;
}

int WSServer::StopAccepting() {
  if (!Accepting) return 0;
  Accepting = 0;
  StopRequested = 1;
  stopWake_.Set();
  UnblockAccept(ListenPort, "127.0.0.1");
  if (acceptThread_->Join(FixedDuration(kAcceptStopWaitMs))) {
    acceptThread_.reset();
    return 0;
  }
  // The wake-up connection did not reach the accept (a listener on another address): shutting
  // the listening socket down ends the accept; the socket is closed once the thread is gone so
  // that its number cannot be reused under it.
  NetShutdown(ListenSocket, NetShutdownHow::kBoth);
  acceptThread_->Join();
  acceptThread_.reset();
  CloseListenSocket();
  return 1;
}

void WSServer::AcceptConnections() {
  for (;;) {
    NetAddressV4 peer;
    const SocketHandle accepted = NetAccept(ListenSocket, &peer);
    const int error = accepted == kInvalidSocket ? NetLastError() : 0;
    if (StopRequested) {
      if (accepted != kInvalidSocket) ShutAndClose(accepted);
      Accepting = 0;
      StopRequested = 0;
      return;
    }
    if (accepted == kInvalidSocket) {
      if (RecoverFromFailedAccept(error)) continue;
      Accepting = 0;
      StopRequested = 0;
      return;
    }
    // Told again at the end: while descriptors lacked, the log may not have been written.
    if (failedAccepts_ > 0) {
      TellOperator(FormatText("The POS server accepts connections again after %d failed accepts.", failedAccepts_));
    }
    failedAccepts_ = 0;
    auto* info = new WSAcceptInfo;
    info->socket = accepted;
    info->listenSocket = ListenSocket;
    info->peerAddress = peer;
    info->server = this;
    info->refuse = MaxConnections > ConnectionCount ? 0 : 1;
    if (info->refuse && MaxConnections == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(FixedDuration(kSingleLimitGraceMs)));
      info->refuse = MaxConnections > ConnectionCount ? 0 : 1;
    }
    WriteLog(GetLogger(),
             " WSServer::AcceptConnections Has Set Max Connection flag to %s with %d sockets prior to this connection.",
             info->refuse ? "TRUE " : "FALSE ", static_cast<int>(ConnectionCount));
    if (info->refuse) {
      if (refusals_ >= kMaxRefusalsInProgress) {
        if (!refusalsFullTold_) {
          WriteLog(GetLogger(), " WSServer::AcceptConnections is refusing %d connections: closing further ones at once.",
                   kMaxRefusalsInProgress);
        }
        refusalsFullTold_ = true;
        ShutAndClose(accepted);
        delete info;
        continue;
      }
      refusalsFullTold_ = false;
      ++refusals_;
    }
    ++connectionThreads_;
    if (!WorkerThread::Create([this, info] { ConnectionThread(std::unique_ptr<WSAcceptInfo>(info)); }, false, true)) {
      if (info->refuse) --refusals_;
      --connectionThreads_;
      ShutAndClose(accepted);
      delete info;
    }
  }
}

bool WSServer::RecoverFromFailedAccept(int error) {
  switch (error) {
    case WSAEMFILE:
    case WSAENOBUFS:
      if (failedAccepts_++ == 0) {
        TellOperator(FormatText("The POS server cannot accept connections (error %d: no descriptors or memory "
                                "left); it tries again every %u ms.",
                                error, static_cast<unsigned>(kAcceptRetryMs)));
      }
      stopWake_.Wait(FixedDuration(kAcceptRetryMs));
      return true;
    case WSAECONNABORTED:
    case WSAEINTR:
      return true;  // that connection went before it was taken; the next one may come
    default:
      return false;
  }
}

void WSServer::ConnectionThread(std::unique_ptr<WSAcceptInfo> info) {
  WSConnection* connection = CreateConnection();
  if (connection != nullptr) {
    connection->Socket = info->socket;
    connection->ListenSocket = info->listenSocket;
    connection->PeerAddress = info->peerAddress;
    connection->Server = info->server;
    const std::thread::id self = std::this_thread::get_id();
    AddConnection(connection, self, info->socket);
    connection->SetReceiveTimeout(FixedDuration(kSocketTimeoutMs));
    connection->SetSendTimeout(FixedDuration(kSocketTimeoutMs));
    if (info->refuse == 0) {
      connection->Serve();
    } else {
      connection->Refuse();
    }
    RemoveConnection(self);
    ReleaseConnection(connection);
  }
  if (info->refuse) --refusals_;
  ShutAndClose(info->socket);
  --connectionThreads_;  // the last touch of this server
}

void WSServer::WaitForConnectionThreads() {
  while (connectionThreads_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int WSServer::SetMaxConnections(int limit) {
  if (limit < 1 || limit > 32000) return -1;
  MaxConnections = limit;
  return limit;
}

int WSServer::AddConnection(WSConnection* connection, std::thread::id threadId, SocketHandle socket) {
  ScopedLock lock(lock_);
  connections_.push_front(WSConnectionNode{connection, threadId, socket});
  ++ConnectionCount;
  return 1;
}

int WSServer::RemoveConnection(std::thread::id threadId) {
  ScopedLock lock(lock_);
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->threadId == threadId) {
      connections_.erase(it);
      --ConnectionCount;
      break;
    }
  }
  return 1;
}

int WSServer::UnblockAccept(int port, const std::string& address) {
  const SocketHandle s = NetCreateStreamSocket(0);
  if (s == kInvalidSocket) return 1;
  NetAddressV4 target;
  target.portNetOrder = NetHostToNetworkShort(static_cast<uint16_t>(port));
  target.addressNetOrder = NetParseAddress(address);
  if (NetConnect(s, target) == kSocketError) {
    NetClose(s);
    return 2;
  }
  ShutAndClose(s);
  return 0;
}

void WSServer::CloseListenSocket() {
  const SocketHandle s = ListenSocket.exchange(kInvalidSocket);
  if (s != kInvalidSocket) ShutAndClose(s);
}
