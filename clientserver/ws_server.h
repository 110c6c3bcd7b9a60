// A TCP server with one thread per connection. The server listens, runs an accept thread,
// hands every accepted socket to a connection thread of its own, and keeps the list and the
// count of live connections. A derived server makes the connection objects; the connection
// thread calls Serve within the limit and Refuse over it.
//
// Listen, StartAccepting, StopAccepting and the destructor belong to the one owning thread;
// the rest is safe from any thread. lock_ guards connections_ and ConnectionCount's changes;
// the flags and counts are atomics read without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "clientserver/ws_connection.h"
#include "platform/net.h"
#include "platform/sync.h"

class WSServer;

// What the accept thread hands to a connection thread, which owns it.
struct WSAcceptInfo {
  SocketHandle socket = kInvalidSocket;
  SocketHandle listenSocket = kInvalidSocket;
  NetAddressV4 peerAddress;
  int32_t refuse = 0;
  WSServer* server = nullptr;
};

// One live connection.
struct WSConnectionNode {
  WSConnection* connection = nullptr;
  std::thread::id threadId;
  SocketHandle socket = kInvalidSocket;
};

class WSServer {
 public:
  // Connections over the limit being refused at once; beyond them a connection is closed at
  // once, so that a flood cannot make a thread for each.
  static constexpr int kMaxRefusalsInProgress = 64;

  WSServer();
  WSServer(const WSServer&) = delete;
  WSServer& operator=(const WSServer&) = delete;
  // Sets GoingDown, stops accepting and closes the listening socket. A derived server waits
  // for its connections to end first.
  virtual ~WSServer();

  // 0 listening; 1 the socket library did not start; 2 no socket; 3 bind failed; 4 listen failed.
  int Listen(int port, int backlog, uint16_t family, uint32_t addressNetOrder);
  int ListenAny(int port);
  // 0 the accept thread runs; 1 it already ran or cannot be started.
  int StartAccepting();
  // 0 stopped (or not running); 1 the accept thread did not end in time and was stopped by
  // shutting down the listening socket.
  int StopAccepting();

  int GetConnectionCount() const { return ConnectionCount; }
  // The limit when it lies in 1 to 32,000 (then stored), else -1.
  int SetMaxConnections(int limit);
  int AddConnection(WSConnection* connection, std::thread::id threadId, SocketHandle socket);
  int RemoveConnection(std::thread::id threadId);
  // 0 a throw-away connection was made and closed; 1 no socket; 2 the connect failed.
  int UnblockAccept(int port, const std::string& address);

  std::atomic<int32_t> GoingDown{0};

 protected:
  // The connection object for an accepted socket, or none.
  virtual WSConnection* CreateConnection() = 0;
  // Disposes of a connection object once its thread has served it.
  virtual void ReleaseConnection(WSConnection* connection) = 0;
  // After StopAccepting: waits until every connection thread has finished with this server,
  // including one started just before the stop that has not counted itself yet.
  void WaitForConnectionThreads();

 private:
  void AcceptConnections();
  // After a failed accept: true to go on accepting (after a pause when the process ran out of
  // descriptors or memory), false to end the accept thread.
  bool RecoverFromFailedAccept(int error);
  void ConnectionThread(std::unique_ptr<WSAcceptInfo> info);
  void CloseListenSocket();

  bool libraryStarted_ = false;
  std::atomic<SocketHandle> ListenSocket{kInvalidSocket};
  CriticalSection lock_;
  std::list<WSConnectionNode> connections_;  // guarded by lock_; newest first
  std::unique_ptr<WorkerThread> acceptThread_;
  std::atomic<int32_t> Accepting{0};
  std::atomic<int32_t> StopRequested{0};
  std::atomic<int32_t> MaxConnections{20};
  std::atomic<int32_t> ConnectionCount{0};
  std::atomic<int32_t> connectionThreads_{0};  // started and not yet done with this server
  std::atomic<int32_t> refusals_{0};           // refusing connection threads
  Event stopWake_{true, false};                // ends the accept thread's pause at a stop
  int failedAccepts_ = 0;                      // accept thread only: since the last accept
  bool refusalsFullTold_ = false;              // accept thread only: until a refusal thread starts
  int32_t SocketProtocol = 0;
  int32_t ListenPort = -1;
};
