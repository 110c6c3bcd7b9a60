/*
 * Runs the server side of TLS with the OpenSSL engine kept off the socket: it reads and writes
 * memory BIOs, and the code here carries the bytes to and from TCP. Accept waits for a client and
 * passes its socket to Handshake, which returns a connection that owns socket and SSL object.
 * Incoming bytes go from Pull through the record counter into the engine; ReadStep moves the
 * decrypted text into pending_, from which the read methods serve. Outgoing records gather in the
 * write BIO until Flush sends them or Seal returns them.
 */
#include "testsupport/tls_test_server.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testsupport/tcp_queues.h"

namespace testsupport {

namespace {

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Remaining(uint32_t deadline) {
  // Subtracted as unsigned and read as signed, so the wrap of the 32-bit clock does no harm: a
  // deadline of 5 with the clock at 4294967291 leaves 10. Waits must stay below 2^31 ms.
  const int32_t left = static_cast<int32_t>(deadline - NowMs());
  return left > 0 ? left : 0;
}

std::string OpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

// A hang-up or socket error also counts as readable; the call that follows then reports it.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

TlsTestServer::TlsTestServer(const TlsServerOptions& options) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, options.tls12Only ? TLS1_2_VERSION : TLS1_3_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, options.cert.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, options.cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    lastError_ = "certificate: " + OpenSslErrors();
    SSL_CTX_free(ctx);
    return;
  }
  // Set only once certificate and key are loaded, as Ok() relies on it; from here the destructor
  // frees it.
  ctx_ = ctx;

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A service started again on its port finds it free while the old connections linger.
  const int reuse = 1;
  if (listener_ >= 0) setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  socklen_t length = sizeof address;
  // getsockname must follow bind: with port 0 it tells which port the kernel picked.
  if (listener_ < 0 || inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, options.backlog) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    lastError_ = "listen failed";
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  backlog_ = options.backlog;
}

TlsTestServer::~TlsTestServer() {
  if (listener_ >= 0) close(listener_);
  SSL_CTX_free(ctx_);
}

int TlsTestServer::WaitForClient(int timeoutMs) {
  if (!Ok() || !WaitReadable(listener_, timeoutMs)) return -1;
  return accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
}

int TlsTestServer::AcceptPlain(int timeoutMs) { return WaitForClient(timeoutMs); }

std::unique_ptr<TlsTestConnection> TlsTestServer::Accept(int timeoutMs, const std::string& appData) {
  const int fd = WaitForClient(timeoutMs);
  if (fd < 0) {
    lastError_ = "no client";
    return nullptr;
  }
  // A client that has connected gets the time a slow handshake needs (a loaded machine, a
  // sanitizer build), however short the wait for it was.
  return Handshake(fd, std::max(timeoutMs, kHandshakeBudgetMs), appData, lastError_);
}

std::unique_ptr<TlsTestConnection> TlsTestServer::Handshake(int socket, int timeoutMs, const std::string& appData,
                                                            std::string& error) const {
  const uint32_t deadline = NowMs() + static_cast<uint32_t>(timeoutMs);
  SSL* ssl = SSL_new(ctx_);
  // The SSL object owns both BIOs. An empty memory BIO asks for a retry instead of reporting the
  // end of data, which is why the engine says SSL_ERROR_WANT_READ when it needs client bytes.
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(ssl);
  // From here the connection owns ssl and socket, so each null return below also closes the
  // client's socket.
  auto connection = std::make_unique<TlsTestConnection>(ssl, socket);
  for (;;) {
    const int result = SSL_do_handshake(ssl);
    if (result == 1) {
      // The last handshake flight is still queued: the application bytes join it.
      if (!appData.empty()) SSL_write(ssl, appData.data(), static_cast<int>(appData.size()));
      if (!connection->Flush()) break;
      // The scanner starts afresh: alerts count from 0, and the next byte pulled is taken as the
      // start of a record header.
      connection->headerFill_ = 0;
      connection->bodyLeft_ = 0;
      connection->alertRecords_ = 0;
      return connection;
    }
    const int sslError = SSL_get_error(ssl, result);
    // Flush comes before the wait, because the client answers only once it has our messages; an
    // alert about a failed handshake goes out this way too.
    if (!connection->Flush() || sslError != SSL_ERROR_WANT_READ || !connection->Pull(Remaining(deadline))) {
      error = "handshake: " + OpenSslErrors();
      return nullptr;
    }
  }
  error = "handshake send failed";
  return nullptr;
}

TlsTestConnection::TlsTestConnection(SSL* ssl, int socket) : ssl_(ssl), socket_(socket) {}

TlsTestConnection::~TlsTestConnection() {
  Close();
  SSL_free(ssl_);
}

void TlsTestConnection::Close() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

std::string TlsTestConnection::Protocol() const { return SSL_get_version(ssl_); }

bool TlsTestConnection::Flush() {
  BIO* out = SSL_get_wbio(ssl_);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  // The bytes are copied and sent before BIO_reset empties the buffer; if sending fails they are
  // dropped, not kept for another try.
  const bool sent = length <= 0 || SendRaw(std::string(data, static_cast<size_t>(length)));
  (void)BIO_reset(out);
  return sent;
}

bool TlsTestConnection::SendRaw(const std::string& wire) {
  size_t done = 0;
  while (done < wire.size()) {
    // send may take only part of the data; MSG_NOSIGNAL makes a closed peer an error return
    // instead of a SIGPIPE.
    const ssize_t sent = send(socket_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// chunk must be above 0, or the loop makes no progress. Ten bytes with a chunk of 4 go out as 4, 4
// and 2, with a pause after the last too.
bool TlsTestConnection::SendDrip(const std::string& wire, size_t chunk, int pauseMs) {
  for (size_t at = 0; at < wire.size(); at += chunk) {
    if (!SendRaw(wire.substr(at, chunk))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  return true;
}

// Flushes first, so that the result holds the new records alone. TLS numbers records as they are
// sealed, so they must be sent in that order. 40,000 bytes become records of 16,384, 16,384 and
// 7,232; empty input gives an empty text, for which Write returns false.
std::string TlsTestConnection::Seal(const std::string& plain) {
  (void)Flush();
  for (size_t at = 0; at < plain.size(); at += 16384) {
    const size_t length = std::min<size_t>(16384, plain.size() - at);
    if (SSL_write(ssl_, plain.data() + at, static_cast<int>(length)) <= 0) return {};
  }
  BIO* out = SSL_get_wbio(ssl_);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string wire = length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
  (void)BIO_reset(out);
  return wire;
}

bool TlsTestConnection::Write(const std::string& plain) {
  const std::string wire = Seal(plain);
  return !wire.empty() && SendRaw(wire);
}

bool TlsTestServer::AcceptQueueFull() const {
  sockaddr_in me{};
  socklen_t length = sizeof(me);
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&me), &length) != 0 || me.sin_family != AF_INET) return false;
  // The kernel takes one more than the backlog before it drops connection requests.
  return WaitingToBeAccepted(me) > static_cast<long>(backlog_);
}

bool TlsTestConnection::WaitUntilPeerHasRead(int timeoutMs) {
  sockaddr_in me{}, peer{};
  socklen_t length = sizeof(me);
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&me), &length) != 0 || me.sin_family != AF_INET) return false;
  length = sizeof(peer);
  if (getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  const std::string mine = ProcTcpEnd(me), theirs = ProcTcpEnd(peer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Acknowledged first, so that an empty receive queue means read rather than not yet there.
    int unacknowledged = 0;
    if (ioctl(socket_, SIOCOUTQ, &unacknowledged) != 0) return false;
    if (unacknowledged == 0) {
      unsigned long tx = 0, unread = 0;
      // The ends are passed peer first, to look at the connection from the peer's socket, whose
      // unread bytes count here.
      if (!TcpQueues(theirs, mine, tx, unread)) return false;
      if (unread == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool TlsTestConnection::SendCloseNotify() {
  SSL_shutdown(ssl_);
  return Flush();
}

std::string TlsTestConnection::SealCloseNotify() {
  (void)Flush();
  SSL_shutdown(ssl_);
  BIO* out = SSL_get_wbio(ssl_);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  std::string wire = length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
  (void)BIO_reset(out);
  return wire;
}

// A recv can end anywhere inside a record, so the position is kept across calls. The five header
// bytes are type, version (2) and body length (2, high byte first): 21 3 3 0 26 counts one alert
// and skips 26 bytes.
void TlsTestConnection::CountRecords(const unsigned char* data, size_t length) {
  while (length > 0) {
    if (bodyLeft_ > 0) {
      const size_t skip = std::min(bodyLeft_, length);
      bodyLeft_ -= skip;
      data += skip;
      length -= skip;
      continue;
    }
    header_[headerFill_++] = *data++;
    --length;
    if (headerFill_ == sizeof header_) {
      if (header_[0] == 21) ++alertRecords_;
      bodyLeft_ = (static_cast<size_t>(header_[3]) << 8) | header_[4];
      headerFill_ = 0;
    }
  }
}

bool TlsTestConnection::Pull(int timeoutMs) {
  if (socket_ < 0 || peerClosed_ || !WaitReadable(socket_, timeoutMs)) return false;
  unsigned char buffer[16384];
  const ssize_t got = recv(socket_, buffer, sizeof buffer, 0);
  // End of stream and socket errors are treated alike: after either, Pull returns false without
  // touching the socket.
  if (got <= 0) {
    peerClosed_ = true;
    return false;
  }
  CountRecords(buffer, static_cast<size_t>(got));
  BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(got));
  return true;
}

// True means that the caller may try again, not that text arrived: the bytes pulled may hold only
// part of a record.
bool TlsTestConnection::ReadStep(uint32_t deadline, bool untilRenegotiated) {
  if (closeNotify_) return false;
  char buffer[16384];
  const int got = SSL_read(ssl_, buffer, sizeof buffer);
  // Fetched right after SSL_read, on whose outcome it depends. The read may also have queued
  // messages, such as answers in a renegotiation, which the Flush below sends.
  const int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, got);
  (void)Flush();
  if (got > 0) {
    pending_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  if (error == SSL_ERROR_ZERO_RETURN) {
    closeNotify_ = true;
    return false;
  }
  // Without this, a finished renegotiation would go on to wait for bytes that the client need not
  // send.
  if (untilRenegotiated && !SSL_renegotiate_pending(ssl_)) return true;
  return error == SSL_ERROR_WANT_READ && Pull(Remaining(deadline));
}

std::string TlsTestConnection::ReadSome(int timeoutMs) {
  const uint32_t deadline = NowMs() + static_cast<uint32_t>(timeoutMs);
  while (pending_.empty() && ReadStep(deadline)) {
  }
  std::string out;
  out.swap(pending_);
  return out;
}

std::string TlsTestConnection::Read(size_t count, int timeoutMs) {
  const uint32_t deadline = NowMs() + static_cast<uint32_t>(timeoutMs);
  while (pending_.size() < count && ReadStep(deadline)) {
  }
  // Surplus bytes stay for the next read: with "helloafter" pending, a count of 5 gives "hello"
  // and leaves "after".
  const std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  return out;
}

// Both loops share one deadline. A peer that sends its close-notify but keeps the TCP connection
// open makes this wait until then.
std::string TlsTestConnection::ReadUntilClosed(int timeoutMs) {
  const uint32_t deadline = NowMs() + static_cast<uint32_t>(timeoutMs);
  while (ReadStep(deadline)) {
  }
  // Whatever follows the close-notify is only counted.
  while (!peerClosed_ && Pull(Remaining(deadline))) {
  }
  std::string out;
  out.swap(pending_);
  return out;
}

bool TlsTestConnection::Renegotiate(int timeoutMs) {
  const uint32_t deadline = NowMs() + static_cast<uint32_t>(timeoutMs);
  // SSL_renegotiate only marks the wish; SSL_do_handshake writes the request and Flush sends it.
  // The new handshake then runs inside the SSL_read calls of ReadStep.
  if (SSL_renegotiate(ssl_) != 1) return false;
  SSL_do_handshake(ssl_);
  if (!Flush()) return false;
  while (SSL_renegotiate_pending(ssl_)) {
    if (!ReadStep(deadline, true)) return false;
  }
  return true;
}

}  // namespace testsupport
