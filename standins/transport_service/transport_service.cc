#include "standins/transport_service/transport_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "standins/transport_service/service_texts.h"
#include "testsupport/tls_test_server.h"

namespace transportservice {

namespace {

constexpr int kPollMs = 200;
constexpr int kReturnCodeNoResponse = 205;
constexpr const char* kServiceId = "151";

// The request's header block ends at the first blank line; its body is Content-Length long.
bool SplitRequest(std::string& buffer, std::string& head, std::string& body) {
  const size_t blank = buffer.find("\r\n\r\n");
  if (blank == std::string::npos) return false;
  const std::string lines = buffer.substr(0, blank + 4);
  const size_t length = static_cast<size_t>(std::max(0L, HeaderNumber(lines, "content-length")));
  if (buffer.size() < blank + 4 + length) return false;
  head = lines;
  body = buffer.substr(blank + 4, length);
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
  server_ = std::make_unique<testsupport::TlsTestServer>(tls);
  if (server_->Ok()) acceptor_ = std::thread([this] { AcceptLoop(); });
}

TransportService::~TransportService() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<Server> servers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    servers.swap(servers_);
  }
  for (Server& server : servers) server.thread.join();
}

bool TransportService::Ok() const { return server_->Ok(); }
std::string TransportService::LastError() const { return server_->LastError(); }
uint16_t TransportService::Port() const { return server_->Port(); }

std::vector<SeenRequest> TransportService::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void TransportService::Record(ExchangeKind kind, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back({kind, text});
}

void TransportService::Pause(long ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(ms, 20)));
  }
}

void TransportService::AcceptLoop() {
  while (!stopping_) {
    std::unique_ptr<testsupport::TlsTestConnection> connection = server_->Accept(kPollMs);
    if (!connection) continue;
    ++connections_;
    std::lock_guard<std::mutex> guard(lock_);
    // Threads of ended connections are joined as new ones come, so a long run keeps few.
    std::erase_if(servers_, [](Server& server) {
      if (!*server.done) return false;
      server.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<testsupport::TlsTestConnection> shared(std::move(connection));
    servers_.push_back({std::thread([this, shared, done] {
                          Serve(*shared);
                          *done = true;
                        }),
                        done});
  }
}

void TransportService::Serve(testsupport::TlsTestConnection& connection) {
  std::string buffer;
  std::string head;
  std::string body;
  while (!stopping_) {
    if (SplitRequest(buffer, head, body)) {
      if (!Answer(connection, head, body)) return;
      continue;
    }
    const std::string more = connection.ReadSome(kPollMs);
    if (more.empty() && (connection.PeerClosed() || connection.ReceivedCloseNotify())) return;
    buffer += more;
  }
}

bool TransportService::Answer(testsupport::TlsTestConnection& connection, const std::string& head,
                              const std::string& body) {
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const bool discovery = requestLine.rfind("GET /sd/", 0) == 0;
  const bool post = requestLine.rfind("POST /sd ", 0) == 0;
  const bool ping = post && body.find("<Ping>") != std::string::npos;
  const bool transaction = post && body.find("<Transaction>") != std::string::npos;
  if (!discovery && !ping && !transaction) {
    return connection.Write(HttpReply(post ? 400 : 404, "", ReplyShape{}));
  }
  const ExchangeKind kind = discovery ? ExchangeKind::kDiscovery
                            : ping    ? ExchangeKind::kPing
                                      : ExchangeKind::kTransaction;
  Record(kind, head + body);
  const std::optional<Fault> fault = options_.faults ? options_.faults->Next(kind) : std::nullopt;
  const std::string name = fault ? fault->name : "";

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
    if (requestLine.rfind(std::string("GET /sd/") + kServiceId + " ", 0) != 0) statusWord = "UnknownServiceID";
    content = DiscoveryContent(options_.urls);
  } else if (!options_.did.empty() && XmlElement(body, "DID") != options_.did) {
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
    if (name != "returncode" && name != "status" && options_.processor) {
      reply = options_.processor(Unescape(XmlElement(body, "Payload")));
    }
    if (reply && name == "garbage") {
      std::mt19937 random(static_cast<uint32_t>(reply->size()));
      for (char& c : *reply) c = static_cast<char>(random() & 0xFF);
    }
    const long returnCode = name == "returncode" ? fault->value : reply ? 0 : kReturnCodeNoResponse;
    content = TransactionContent(returnCode, reply ? Escape(*reply) : "");
  }
  if (name == "status") statusWord = fault->word;

  ReplyShape shape;
  shape.filler = name == "big" ? static_cast<size_t>(fault->value) : 0;
  std::string document = ReplyDocument(statusWord, content, shape.filler);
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
    connection.SendRaw(wire.substr(0, wire.size() - std::min<size_t>(wire.size(), 10)));
    connection.Close();
    return false;
  }
  if (name == "drip") {
    return connection.SendDrip(connection.Seal(reply), static_cast<size_t>(std::max(1L, fault->value)),
                               static_cast<int>(fault->value2));
  }
  if (name == "renegotiate") {
    const size_t half = reply.size() / 2;
    return connection.Write(reply.substr(0, half)) && connection.Renegotiate() && connection.Write(reply.substr(half));
  }
  if (!connection.Write(reply)) return false;
  if (name == "nolength" && fault->value == 1) {
    connection.SendCloseNotify();
    return false;
  }
  return true;
}

}  // namespace transportservice
