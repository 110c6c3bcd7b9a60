#include "testsupport/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

#include "testsupport/tcp_queues.h"

namespace testsupport {

namespace {

constexpr std::size_t kMostFillers = 200;
constexpr int kFillerWaitMs = 50;

}  // namespace

SilentListener::SilentListener(const std::string& address, uint16_t port) {
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &end.sin_addr) != 1) return;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = sizeof end;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&end), sizeof end) != 0 ||
      listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&end), &length) != 0) {
    return;
  }
  port_ = ntohs(end.sin_port);
  // The kernel queues one more than the backlog of 0. Until it says so: under load a filler's
  // connect may still be on its way when the next one starts.
  for (;;) {
    full_ = WaitingToBeAccepted(end) > 0;
    if (full_ || fillers_.size() >= kMostFillers) return;
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (filler < 0) return;
    fillers_.push_back(filler);
    connect(filler, reinterpret_cast<sockaddr*>(&end), sizeof end);
    pollfd done{filler, POLLOUT, 0};
    poll(&done, 1, kFillerWaitMs);
  }
}

SilentListener::~SilentListener() {
  for (int filler : fillers_) close(filler);
  if (listener_ >= 0) close(listener_);
}

}  // namespace testsupport
