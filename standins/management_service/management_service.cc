/*
 * Accepts TLS clients one after another on a serve thread and takes each through challenge,
 * request, reply and any later messages, until it closes or goes quiet; the outcome then joins
 * exchanges_. An optional second thread answers on the primary address and never speaks TLS. Start
 * sets up both sockets before it launches the threads that use them. Stop raises stopping_, wakes
 * the waits and joins the threads before it closes the primary's socket. changed_ signals two
 * things under lock_: a finished exchange and the stop.
 */
#include "standins/management_service/management_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "standins/management_service/service_messages.h"

namespace mgmtservice {
namespace {

// Also the longest one poll or read waits before its loop looks at stopping_ again, so it sets how
// quickly Stop gets through.
constexpr int kPollMs = 100;
// An accept's time-out covers its handshake, which a slow client may take long over; Stop wakes
// the wait by connecting.
constexpr int kAcceptMs = 60000;
// How long the service waits for a client's next message before it gives up on the client.
constexpr int kClientPatienceMs = 60000;

// Searching backwards from position 0 can match only at the front, so this is a prefix test that
// does not scan the body.
bool IsRequest(const std::string& body) { return body.rfind("REQ=", 0) == 0; }

// The next whole message from the client; false once the client closed or went quiet.
bool ReadMessage(testsupport::TlsTestConnection& connection, std::string& buffer, std::string& body,
                 const std::atomic<bool>& stopping) {
  // Counts reads, not elapsed time: 60000 / 100 allows 600 reads for one message, and the count
  // starts afresh with each call.
  for (int waited = 0; waited < kClientPatienceMs && !stopping; waited += kPollMs) {
    // Tried before reading, because one read may have brought two messages; the second is still in
    // buffer from the last call.
    if (TakeServiceMessage(buffer, body)) return true;
    const std::string more = connection.ReadSome(kPollMs);
    // An empty read alone just means a quiet step; it ends the wait only when the client has also
    // closed.
    if (more.empty() && (connection.PeerClosed() || connection.ReceivedCloseNotify())) break;
    buffer += more;
  }
  // The loop can run out right after a read that completed a message, so the buffer gets one last
  // try.
  return TakeServiceMessage(buffer, body);
}

}  // namespace

ManagementService::ManagementService(ServiceOptions options, Sink sink)
    : options_(std::move(options)), sink_(std::move(sink)) {}

// Destroying a std::thread that is still joinable ends the program, so the threads are joined here
// even if Stop was not called; a second Stop finds nothing left to do.
ManagementService::~ManagementService() { Stop(); }

bool ManagementService::Start(std::string& error) {
  testsupport::TlsServerOptions tls;
  tls.cert = options_.cert;
  tls.port = options_.port;
  server_ = std::make_unique<testsupport::TlsTestServer>(tls);
  if (!server_->Ok()) {
    error = "cannot listen: " + server_->LastError();
    return false;
  }
  // Read back from the server because the option may be 0; the primary listener below must bind
  // this same number.
  port_ = server_->Port();
  // A refusing primary needs no socket: with nothing listening there, the system itself refuses
  // the connection.
  if (!options_.primaryAddress.empty() && options_.primary != Primary::kRefuse) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    primaryListener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // inet_pton returns 1 only for a well-formed IPv4 address, so a host name fails here. The
    // tests run left to right, so bind never sees an invalid socket.
    if (inet_pton(AF_INET, options_.primaryAddress.c_str(), &address.sin_addr) != 1 || primaryListener_ < 0 ||
        bind(primaryListener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(primaryListener_, 4) != 0) {
      error = "cannot listen on the primary address " + options_.primaryAddress;
      // No thread runs yet, so this only closes the socket. It also leaves stopping_ set, which
      // nothing clears: an object serves for one Start.
      Stop();
      return false;
    }
    primaryThread_ = std::thread(&ManagementService::PrimaryLoop, this);
  }
  serveThread_ = std::thread(&ManagementService::ServeLoop, this);
  return true;
}

void ManagementService::Stop() {
  {
    // Under the lock, so that a silence about to start waiting cannot miss it.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The serve thread may be up to a minute into an accept that does not look at stopping_, so it
  // is woken before the join.
  if (serveThread_.joinable()) WakeAccept();
  if (serveThread_.joinable()) serveThread_.join();
  if (primaryThread_.joinable()) primaryThread_.join();
  // Closed only after its thread has ended; earlier, the loop could poll a descriptor number
  // already reused for something else. The -1 keeps a second Stop from closing it again.
  if (primaryListener_ >= 0) close(primaryListener_);
  primaryListener_ = -1;
}

std::vector<Exchange> ManagementService::Exchanges() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exchanges_;
}

bool ManagementService::WaitForExchanges(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before waiting, and count is the total since Start: with two exchanges
  // already recorded, a call for 2 returns at once.
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                           [&] { return exchanges_.size() >= count; });
}

void ManagementService::WakeAccept() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int waker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (waker < 0) return;
  // A bare TCP connection is enough, with no TLS to follow. Its result is not needed, since the
  // socket is closed either way.
  connect(waker, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(waker);
}

void ManagementService::ServeLoop() {
  while (!stopping_) {
    std::unique_ptr<testsupport::TlsTestConnection> connection = server_->Accept(kAcceptMs);
    // A time-out, a failed handshake or the wake-up from Stop: none of them counts in served_ or
    // leaves an exchange.
    if (connection == nullptr) continue;
    // With faultConnections 2, served_ is 0 and 1 for the first two clients, which get the fault;
    // the third gets a normal service. A value of 0 plays it on none.
    const bool faulty = options_.faultConnections < 0 || served_ < options_.faultConnections;
    fault_ = faulty ? options_.fault : Fault::kNone;
    ++served_;
    Exchange exchange;
    Serve(*connection, exchange);
    exchange.closeNotify = connection->ReceivedCloseNotify();
    // Torn down before Finish, so whoever waits in WaitForExchanges finds the connection really
    // over. The close-notify has to be read before this.
    connection.reset();
    Finish(exchange);
  }
}

// The primary host's failure: a connection closed at once, or one that hears nothing.
void ManagementService::PrimaryLoop() {
  while (!stopping_) {
    pollfd listener{primaryListener_, POLLIN, 0};
    if (poll(&listener, 1, kPollMs) != 1) continue;
    const int client = accept4(primaryListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (options_.primary == Primary::kSilent) {
      // Hold the connection until the client gives up and closes it.
      char byte;
      pollfd peer{client, POLLIN, 0};
      while (!stopping_) {
        // What the client sends is read and dropped byte by byte; recv gives 0 when the client
        // closes and a negative value on an error, and both end the hold.
        if (poll(&peer, 1, kPollMs) == 1 && recv(client, &byte, 1, 0) <= 0) break;
      }
    }
    close(client);
  }
}

void ManagementService::Serve(testsupport::TlsTestConnection& connection, Exchange& exchange) {
  // The challenge stays empty here, so no response can be accepted, but the client's messages are
  // still read and recorded afterwards.
  if (fault_ == Fault::kSilentChallenge) {
    KeepSilent();
  } else {
    exchange.challenge = fault_ == Fault::kEmptyChallenge
                             ? ""
                             : (options_.challenge.empty() ? MakeChallenge() : options_.challenge);
    if (!connection.Write(FrameServiceMessage(exchange.challenge))) return;
  }
  std::string buffer;
  std::string body;
  bool replied = false;
  while (ReadMessage(connection, buffer, body, stopping_)) {
    // Only the first message starting with "REQ=" is answered; a later one is reported as a
    // status.
    const bool request = !replied && IsRequest(body);
    // Must come before SendReply, which takes the request from the back of this list.
    exchange.messages.push_back(body);
    if (sink_) sink_(request ? "request" : "status", body);
    if (!request) continue;
    replied = true;
    const std::string answer = AnswerChallenge(exchange.challenge);
    // The test for an empty answer matters: without a challenge the answer is "", and a request
    // with no "CR" item also yields "", so the two would match.
    exchange.responseAccepted = !answer.empty() && ParseRequestItems(body)["CR"] == answer;
    if (fault_ == Fault::kSilentReply) {
      KeepSilent();
      continue;
    }
    SendReply(connection, exchange);
    // SendReply has already closed this connection, so there is nothing more to read.
    if (fault_ == Fault::kCutReply) return;
  }
}

void ManagementService::SendReply(testsupport::TlsTestConnection& connection, const Exchange& exchange) {
  const std::string body =
      BuildReplyBody(options_, ParseRequestItems(exchange.messages.back())["CC"], exchange.responseAccepted);
  std::string message = FrameServiceMessage(body);
  switch (fault_) {
    case Fault::kWrongLength:
      // The body is sent whole; only the announced length is replaced by the fault's number.
      message = "Content-Length: " + std::to_string(options_.faultNumber) + "\r\n\r\n" + body;
      break;
    case Fault::kEmptyReply:
      message = FrameServiceMessage("");
      break;
    case Fault::kNoBlankLine:
      message = "Content-Length: " + std::to_string(body.size()) + "\r\n" + body;
      break;
    case Fault::kCutReply:
      // Sealed first and then cut, so the client receives encrypted data that breaks off. SendRaw
      // puts the bytes on the wire as they are, whereas Write would make a valid message of the
      // half.
      connection.SendRaw(connection.Seal(message).substr(0, message.size() / 2));
      connection.Close();
      return;
    default:
      break;
  }
  connection.Write(message);
}

void ManagementService::KeepSilent() {
  std::unique_lock<std::mutex> guard(lock_);
  // The wait releases lock_, so Exchanges can be called during the silence. The condition keeps a
  // wake-up without a stop from ending it early.
  changed_.wait_for(guard, std::chrono::milliseconds(options_.silenceMs), [&] { return stopping_.load(); });
}

void ManagementService::Finish(const Exchange& exchange) {
  // Called before lock_ is taken, so a sink may itself call Exchanges without a deadlock; it does
  // not yet find this exchange there.
  if (sink_) sink_("closed", exchange.closeNotify ? "with a close-notify" : "without a close-notify");
  std::lock_guard<std::mutex> guard(lock_);
  exchanges_.push_back(exchange);
  changed_.notify_all();
}

}  // namespace mgmtservice
