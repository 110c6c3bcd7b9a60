/*
 * Ties the POS port to the connection handling of WSServer and supplies a CPosSession for each
 * connection.
 */
#include "clientserver/pos_server.h"

#include <chrono>
#include <new>
#include <thread>

#include "clientserver/pos_session.h"

namespace {
constexpr int kLeaveWaitStepMs = 500;
}

CPosServer::CPosServer(int port) : port_(port) { SetMaxConnections(kMaxConnections); }

CPosServer::~CPosServer() {
  GoingDown = 1;
  StopAccepting();
  while (GetConnectionCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(kLeaveWaitStepMs));
  // Done here because virtual calls made after this destructor no longer reach the overrides
  // below.
  WaitForConnectionThreads();
}

int CPosServer::Start() {
  const int listened = ListenAny(port_);
  if (listened != 0) return listened;
  return StartAccepting();
}

// Gives null instead of throwing when the allocation fails.
WSConnection* CPosServer::CreateConnection() { return new (std::nothrow) CPosSession; }

void CPosServer::ReleaseConnection(WSConnection* connection) { delete connection; }
