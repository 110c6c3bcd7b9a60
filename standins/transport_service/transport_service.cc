/*
 * Runs one HTTPS host. An acceptor thread hands each connection to a thread that does the
 * handshake, gathers bytes until a whole request is there and has Answer reply. Answer classifies
 * and records the request, asks the fault script once, builds the reply and then chooses how it is
 * sent; its false result ends the connection. Setting stopping_ is what makes the loops finish,
 * and the destructor joins the threads while server_ and options_ still exist.
 */
#include "standins/transport_service/transport_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "standins/transport_service/service_texts.h"
#include "testsupport/tls_test_server.h"

namespace transportservice {

namespace {

constexpr int kPollMs = 200;
// Can be far longer than kPollMs because WakeAcceptor cuts this wait short at shutdown.
constexpr int kAcceptWaitMs = 10000;
constexpr size_t kKeptRequests = 10000;
constexpr int kReturnCodeNoResponse = 205;
constexpr const char* kServiceId = "151";

// The request's header block ends at the first blank line; its body is Content-Length long.
bool SplitRequest(std::string& buffer, std::string& head, std::string& body) {
  const size_t blank = buffer.find("\r\n\r\n");
  if (blank == std::string::npos) return false;
  const std::string lines = buffer.substr(0, blank + 4);
  // HeaderNumber gives -1 for a missing header; taken as 0, a GET without a body is complete at
  // its blank line.
  const size_t length = static_cast<size_t>(std::max(0L, HeaderNumber(lines, "content-length")));
  // The buffer is left untouched when the body is incomplete, so the caller can add bytes and try
  // again.
  if (buffer.size() < blank + 4 + length) return false;
  head = lines;
  body = buffer.substr(blank + 4, length);
  // Removes this request only; the start of a following one stays for the next call.
  buffer.erase(0, blank + 4 + length);
  return true;
}

}  // namespace

TransportService::TransportService(ServiceOptions options) : options_(std::move(options)) {
  testsupport::TlsServerOptions tls;
  tls.cert = options_.cert;
  tls.tls12Only = options_.tls12Only;
  tls.address = options_.address;
  tls.port = options_.port;
  // A busy service queues connections rather than leave them to the client's retries.
  tls.backlog = SOMAXCONN;
  server_ = std::make_unique<testsupport::TlsTestServer>(tls);
  // Without a listening server no thread starts, but server_ is still set, so Ok and LastError can
  // report the failure.
  if (server_->Ok()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

TransportService::~TransportService() {
  // Set before the wake-up, so that the acceptor sees it when its wait ends. The acceptor is
  // joined before JoinAll because it is what starts new connection threads.
  stopping_ = true;
  WakeAcceptor();
  if (acceptor_.joinable()) acceptor_.join();
  servers_.JoinAll();
}

bool TransportService::Ok() const { return server_->Ok(); }
std::string TransportService::LastError() const { return server_->LastError(); }
uint16_t TransportService::Port() const { return server_->Port(); }

std::vector<SeenRequest> TransportService::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy made under the lock, so the caller can read it while further requests arrive.
  return {requests_.begin(), requests_.end()};
}

void TransportService::Record(ExchangeKind kind, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back({kind, text});
  if (requests_.size() > kKeptRequests) requests_.pop_front();
}

void TransportService::Pause(long ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    // Short slices let a stop cut a long delay: 250 ms is slept in steps of at most 20 ms, with
    // stopping_ checked between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(ms, 20)));
  }
}

// A client that connects and leaves at once ends the acceptor's wait.
void TransportService::WakeAcceptor() const {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port() rather than options_.port, which is 0 when a free port was asked for.
  address.sin_port = htons(Port());
  if (socket < 0) return;
  if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) == 1) {
    connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  close(socket);
}

void TransportService::AcceptLoop() {
  while (!stopping_) {
    const int socket = server_->AcceptPlain(kAcceptWaitMs);
    if (socket < 0) continue;
    // Each connection's handshake runs on its own thread, so that a busy service does not take
    // its clients one by one.
    servers_.Start([this, socket] {
      std::string error;
      auto connection = server_->Handshake(socket, testsupport::TlsTestServer::kHandshakeBudgetMs, "", error);
      if (!connection) return;
      // Counted after the handshake, so connections that fail it are left out.
      ++connections_;
      Serve(*connection);
    });
  }
}

void TransportService::Serve(testsupport::TlsTestConnection& connection) {
  std::string buffer;
  std::string head;
  std::string body;
  while (!stopping_) {
    // Buffered bytes are tried before the next read, because a client may have sent several
    // requests together and then wait for the answers.
    if (SplitRequest(buffer, head, body)) {
      if (!Answer(connection, head, body)) return;
      continue;
    }
    const std::string more = connection.ReadSome(kPollMs);
    // An empty read by itself only means that nothing came in time; the connection ends when the
    // peer has also closed.
    if (more.empty() && (connection.PeerClosed() || connection.ReceivedCloseNotify())) return;
    buffer += more;
  }
}

bool TransportService::Answer(testsupport::TlsTestConnection& connection, const std::string& head,
                              const std::string& body) {
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const bool discovery = requestLine.rfind("GET /sd/", 0) == 0;
  // The blank ends the path, so "/sdx" does not match.
  const bool post = requestLine.rfind("POST /sd ", 0) == 0;
  const bool ping = post && body.find("<Ping>") != std::string::npos;
  const bool transaction = post && body.find("<Transaction>") != std::string::npos;
  if (!discovery && !ping && !transaction) {
    // Returns before Record and Next, so an unrecognised request is not kept and does not shift
    // the numbering of the fault script.
    return connection.Write(HttpReply(post ? 400 : 404, "", ReplyShape{}));
  }
  const ExchangeKind kind = discovery ? ExchangeKind::kDiscovery
                            : ping    ? ExchangeKind::kPing
                                      : ExchangeKind::kTransaction;
  Record(kind, head + body);
  const std::optional<Fault> fault = options_.faults ? options_.faults->Next(kind) : std::nullopt;
  const std::string name = fault ? fault->name : "";

  // Only waits; the ordinary reply follows.
  if (name == "delay") Pause(fault->value);
  if (name == "noanswer") {
    // Hold the connection, answering nothing, until the client gives up.
    while (!stopping_ && !connection.PeerClosed() && !connection.ReceivedCloseNotify()) connection.ReadSome(kPollMs);
    return false;
  }

  // The reply document.
  std::string statusWord = "OK";
  std::string content;
  if (discovery) {
    // The blank after the id keeps a longer id such as 1510 from matching. The URL list is sent
    // even with the error status.
    if (requestLine.rfind(std::string("GET /sd/") + kServiceId + " ", 0) != 0) statusWord = "UnknownServiceID";
    content = DiscoveryContent(options_.urls);
  } else if (!options_.did.empty() && XmlElement(body, "DID") != options_.did) {
    // The DID is checked before the ServiceID, so a request with both wrong gets this word. The
    // error branches leave content empty.
    statusWord = "AuthenticationError";
  } else if (XmlElement(body, "ServiceID") != kServiceId) {
    statusWord = "UnknownServiceID";
  } else if (ping) {
    if (options_.pingDelayMs > 0) Pause(options_.pingDelayMs);
    content = PingContent(options_.pingTimeMs);
  } else if (body.find("<Payload>") == std::string::npos) {
    statusWord = "XMLError";
  } else {
    std::optional<std::string> reply;
    // With these two faults the processor is not asked, so it does not see the transaction.
    if (name != "returncode" && name != "status" && options_.processor) {
      reply = options_.processor(Unescape(XmlElement(body, "Payload")));
    }
    if (reply && name == "garbage") {
      // Seeded with the reply's size, so replies of equal length turn into the same bytes on each
      // run. The length itself is kept.
      std::mt19937 random(static_cast<uint32_t>(reply->size()));
      for (char& c : *reply) c = static_cast<char>(random() & 0xFF);
    }
    // The scripted code comes first, then 0 when the processor answered, else 205. A "status"
    // fault on a valid transaction therefore also carries 205, as the processor was not asked.
    const long returnCode = name == "returncode" ? fault->value : reply ? 0 : kReturnCodeNoResponse;
    content = TransactionContent(returnCode, reply ? Escape(*reply) : "");
  }
  // Applied last, so the scripted word also replaces an error word chosen above.
  if (name == "status") statusWord = fault->word;

  ReplyShape shape;
  shape.filler = name == "big" ? static_cast<size_t>(fault->value) : 0;
  std::string document = ReplyDocument(statusWord, content, shape.filler);
  // The damage is done before HttpReply computes the length, so the HTTP framing stays correct and
  // only the XML is broken.
  if (name == "malformed") std::replace(document.begin(), document.end(), '<', '[');
  if (name == "truncated") document.resize(document.size() / 2);
  shape.lengthDelta = name == "badlength" ? fault->value : 0;
  shape.withLength = name != "nolength";
  const std::string reply = HttpReply(name == "http" ? static_cast<int>(fault->value) : 200, document, shape);

  if (name == "drop") {
    // Part of the reply, then the connection ends without a close-notify.
    connection.Write(reply.substr(0, reply.size() / 2));
    connection.Close();
    return false;
  }
  if (name == "cut") {
    const std::string wire = connection.Seal(reply);
    // The reply is sealed whole and its last 10 bytes are held back, so the client is left with an
    // incomplete TLS record. The min keeps the subtraction from wrapping on shorter data.
    connection.SendRaw(wire.substr(0, wire.size() - std::min<size_t>(wire.size(), 10)));
    connection.Close();
    return false;
  }
  if (name == "drip") {
    // A chunk of at least 1 byte, so that a missing or negative value still makes progress.
    return connection.SendDrip(connection.Seal(reply), static_cast<size_t>(std::max(1L, fault->value)),
                               static_cast<int>(fault->value2));
  }
  if (name == "renegotiate") {
    const size_t half = reply.size() / 2;
    // The handshake falls between the two halves of one reply, so the client has to handle it in
    // the middle of a body; a failed step skips the rest.
    return connection.Write(reply.substr(0, half)) && connection.Renegotiate() && connection.Write(reply.substr(half));
  }
  if (name == "nolength" && fault->value == 1) {
    // The body and the close-notify in one write: the client reads them together.
    const std::string records = connection.Seal(reply);
    connection.SendRaw(records + connection.SealCloseNotify());
    return false;
  }
  if (!connection.Write(reply)) return false;
  if (name == "nolength" && fault->value == 2) {
    // Only once the client has read the body, so that the close-notify comes in a read of its own.
    connection.WaitUntilPeerHasRead();
    connection.SendCloseNotify();
    return false;
  }
  // The connection stays open, and Serve looks for the next request on it.
  return true;
}

}  // namespace transportservice
