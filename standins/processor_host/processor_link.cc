// The processor host over TCP, so that several stand-ins can share one host and its record.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "standins/processor_host/processor_host.h"

namespace processorhost {

namespace {

// Longest wait in poll before a loop looks at stopping_ again, so an idle listener or an idle
// connection notices a stop within about 200 ms.
constexpr int kPollMs = 200;
// Bounds requests on the serving side and replies on the asking side. One more than this is what
// ParseCount returns for unusable text, so its callers need a single comparison.
constexpr size_t kLongestRequest = 1 << 20;

// send may take only part of the bytes, hence the loop from the offset reached. MSG_NOSIGNAL turns
// a peer that has gone into a failed send instead of a SIGPIPE that would end the process.
bool SendAll(int socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the next LF into line (without it); false at the end.
bool ReadLine(int socket, std::string& line) {
  line.clear();
  char c;
  // One byte at a time, so that nothing after the LF is taken from the socket: those bytes belong
  // to the ReadCount that follows.
  while (recv(socket, &c, 1, 0) == 1) {
    if (c == '\n') return true;
    line += c;
    if (line.size() > 20) return false;
  }
  return false;
}

// A count of 0 succeeds with empty bytes and does not touch the socket, so an empty request or
// reply is valid.
bool ReadCount(int socket, size_t count, std::string& bytes) {
  bytes.assign(count, '\0');
  size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(socket, bytes.data() + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// "12" gives 1, then 12. Empty text or "1x" gives kLongestRequest + 1, which callers refuse.
// Stopping at the first value over the limit keeps a long row of digits from overflowing.
size_t ParseCount(const std::string& text) {
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kLongestRequest + 1;
    value = value * 10 + static_cast<size_t>(c - '0');
    if (value > kLongestRequest) return value;
  }
  return text.empty() ? kLongestRequest + 1 : value;
}

}  // namespace

ProcessorHostServer::ProcessorHostServer(HostAnswerer answerer, uint16_t port)
    : answerer_(std::move(answerer)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  const int yes = 1;
  if (listener_ >= 0) setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // getsockname overwrites address with what was really bound, so port 0 ends up as the port the
  // system chose. A failure at any step leaves listener_ at -1 and starts no thread, a state the
  // destructor accepts.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ProcessorHostServer::~ProcessorHostServer() {
  // The acceptor is joined before the connection threads so that no new one can start during
  // JoinAll; the listener is closed last, when nothing polls it.
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  servers_.JoinAll();
  if (listener_ >= 0) close(listener_);
}

void ProcessorHostServer::AcceptLoop() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, kPollMs) <= 0) continue;
    const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    servers_.Start([this, socket] { Serve(socket); });
  }
}

void ProcessorHostServer::Serve(int socket) {
  std::string line;
  std::string request;
  while (!stopping_) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, kPollMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    // A closed peer or an overlong line is folded into the over-limit count, so the next test ends
    // the connection for these and for a bad length alike.
    const size_t count = ReadLine(socket, line) ? ParseCount(line) : kLongestRequest + 1;
    if (count > kLongestRequest || !ReadCount(socket, count, request)) break;
    const std::optional<std::string> reply = answerer_(request);
    // A three-byte answer "abc" goes out as "A3\nabc". "N\n" means no answer, which differs from
    // the empty answer "A0\n".
    const std::string frame = reply ? "A" + std::to_string(reply->size()) + "\n" + *reply : "N\n";
    if (!SendAll(socket, frame)) break;
  }
  close(socket);
}

HostAnswerer RemoteProcessorHost(const std::string& address, uint16_t port) {
  return [address, port](const std::string& request) -> std::optional<std::string> {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return std::nullopt;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    std::optional<std::string> reply;
    std::string line;
    std::string bytes;
    // The steps run in order and stop at the first failure, leaving reply empty. A line "N" fails
    // the size test, so the caller sees a host without an answer and an unreachable host the same
    // way.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
        connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
        SendAll(socket, std::to_string(request.size()) + "\n" + request) && ReadLine(socket, line) &&
        line.size() > 1 && line[0] == 'A') {
      const size_t count = ParseCount(line.substr(1));
      if (count <= kLongestRequest && ReadCount(socket, count, bytes)) reply = bytes;
    }
    close(socket);
    return reply;
  };
}

}  // namespace processorhost
