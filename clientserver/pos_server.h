// The TCP server for the merchant's POS programs: up to 200 connections, one CPosSession on a
// thread of its own for each. The owner (the window thread) creates it, calls Start, later
// StopAccepting and sets GoingDown, and deletes it once GetConnectionCount is 0.
#pragma once

#include "clientserver/ws_server.h"

class CPosServer : public WSServer {
 public:
  static constexpr int kDefaultPort = 9000;
  static constexpr int kMaxConnections = 200;

  // The port is 9000 in the program; tests pass a free one.
  explicit CPosServer(int port = kDefaultPort);
  // Sets GoingDown, stops accepting and waits for every session to leave.
  ~CPosServer() override;

  // 0 listening and accepting; else 1 to 4 from Listen, or 1 from StartAccepting.
  int Start();

 protected:
  WSConnection* CreateConnection() override;
  void ReleaseConnection(WSConnection* connection) override;

 private:
  const int port_;
};
