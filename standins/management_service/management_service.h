// The management-service stand-in: a TLS server on loopback that plays the management service
// for one client at a time. It sends its challenge, checks the client's response with the
// management cipher, answers the parameter reply (with the fault its options choose) and keeps
// every message the client sends until the client closes. With a primary address it serves as
// the secondary host, on the same port, while the primary plays its failure.
//
// Start and Stop from one thread; Exchanges and WaitForExchanges from any thread (lock_ guards
// exchanges_). The sink is called on the service's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/management_service/service_options.h"
#include "testsupport/tls_test_server.h"

namespace mgmtservice {

// One client connection as the service saw it.
struct Exchange {
  std::string challenge;              // what the service sent ("" when it sent none)
  std::vector<std::string> messages;  // every message body from the client, in order
  bool responseAccepted = false;      // the request answered the service's challenge
  bool closeNotify = false;           // the client ended with a close-notify
};

class ManagementService {
 public:
  // kind is "request" or "status" for a message, "closed" at the end of a connection.
  using Sink = std::function<void(const std::string& kind, const std::string& body)>;

  explicit ManagementService(ServiceOptions options, Sink sink = nullptr);
  ~ManagementService();
  ManagementService(const ManagementService&) = delete;
  ManagementService& operator=(const ManagementService&) = delete;

  // Listens and serves on threads of its own; false with the reason in error.
  bool Start(std::string& error);
  uint16_t Port() const { return port_; }
  void Stop();

  std::vector<Exchange> Exchanges() const;
  // True once count connections have ended, false when the time ran out first.
  bool WaitForExchanges(std::size_t count, int timeoutMs) const;

 private:
  void ServeLoop();
  // Ends a wait for a client at once.
  void WakeAccept();
  void PrimaryLoop();
  void Serve(testsupport::TlsTestConnection& connection, Exchange& exchange);
  void SendReply(testsupport::TlsTestConnection& connection, const Exchange& exchange);
  // Sleeps for the silence; ends early on Stop.
  void KeepSilent();
  void Finish(const Exchange& exchange);

  const ServiceOptions options_;
  const Sink sink_;
  std::unique_ptr<testsupport::TlsTestServer> server_;
  int primaryListener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread serveThread_;
  // The serve thread's own: the fault of the present connection, the connections served.
  Fault fault_ = Fault::kNone;
  int served_ = 0;
  std::thread primaryThread_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Exchange> exchanges_;  // guarded by lock_
};

}  // namespace mgmtservice
