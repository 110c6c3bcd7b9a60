// The secure transport service stand-in, as the server's transport client sees it: an HTTPS
// host that answers the discovery GET "/sd/151" with its URL list, and POST "/sd" with a
// Transaction (the payload handed to the processor host, its answer returned) or a Ping, with
// Status and ReturnCode errors and the faults of a FaultScript.
//
// A TransportService is one host: it listens from construction to destruction and serves each
// connection on a thread of its own. Its accessors are safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/processor_host/processor_host.h"
#include "standins/transport_service/fault_script.h"
#include "testsupport/test_certificates.h"
#include "testsupport/thread_set.h"

namespace testsupport {
class TlsTestServer;
class TlsTestConnection;
}  // namespace testsupport

namespace transportservice {

struct ServiceOptions {
  std::string address = "127.0.0.1";  // a loopback address; several hosts may share one port
  uint16_t port = 0;                   // 0: a free one
  testsupport::CertFiles cert;         // the certificate the host shows
  bool tls12Only = false;              // needed for the renegotiation fault
  std::vector<std::string> urls;       // the URL elements of the discovery reply
  int pingDelayMs = 0;                 // wait before each ping answer
  int pingTimeMs = 1;                  // the TransactionTimeMs each ping answer reports
  std::string did;                     // when set, any other DID is an AuthenticationError
  processorhost::HostAnswerer processor;  // the processor host; none answers ReturnCode 205
  std::shared_ptr<FaultScript> faults;    // may be shared by several hosts; none: no faults
};

// One request as the host received it.
struct SeenRequest {
  ExchangeKind kind;
  std::string text;  // the whole request: header lines, blank line, body
};

class TransportService {
 public:
  explicit TransportService(ServiceOptions options);
  ~TransportService();
  TransportService(const TransportService&) = delete;
  TransportService& operator=(const TransportService&) = delete;

  bool Ok() const;
  std::string LastError() const;
  uint16_t Port() const;
  const std::string& Address() const { return options_.address; }

  // The recognised requests, in order of arrival: the last 10,000, so a long run stays small.
  std::vector<SeenRequest> Requests() const;
  // Connections accepted so far (handshake done).
  int Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void WakeAcceptor() const;
  void Serve(testsupport::TlsTestConnection& connection);
  // Answers one request; false when the connection must end.
  bool Answer(testsupport::TlsTestConnection& connection, const std::string& head, const std::string& body);
  void Record(ExchangeKind kind, const std::string& text);
  // Waits that long, or less when the service stops.
  void Pause(long ms) const;

  const ServiceOptions options_;
  std::unique_ptr<testsupport::TlsTestServer> server_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  testsupport::ThreadSet servers_;     // one per connection
  mutable std::mutex lock_;
  std::deque<SeenRequest> requests_;   // guarded by lock_
};

}  // namespace transportservice
