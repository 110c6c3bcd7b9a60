/*
 * Plays the peer of a serial line over a Unix socket. The constructor starts a thread that takes
 * one connection, stores fd_ and sends the first lines; Accept joins that thread, and only then
 * may the caller use fd_. Pump feeds what arrives through the decoder into the public fields.
 */
#include "testsupport/sim_far_end.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testsupport {

SimFarEnd::SimFarEnd(const std::string& socketPath, uint8_t firstLines) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path's closing zero must fit too, so a path exactly as long as sun_path is refused.
  if (socketPath.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // A socket file left from an earlier run would make bind fail.
  unlink(socketPath.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ >= 0 && (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                         listen(listenFd_, 8) != 0)) {
    close(listenFd_);
    listenFd_ = -1;
  }
  if (listenFd_ < 0) return;
  acceptor_ = std::thread([this, firstLines] {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    fd_ = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd_ >= 0) SendLines(firstLines);
  });
}

SimFarEnd::~SimFarEnd() {
  if (acceptor_.joinable()) {
    // Shutting the listener down wakes the thread's poll, so the join need not wait out the five
    // seconds.
    shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
  }
  Hangup();
}

bool SimFarEnd::Accept() {
  if (acceptor_.joinable()) acceptor_.join();
  return fd_ >= 0;
}

void SimFarEnd::SendLines(uint8_t bits) {
  std::string wire;
  simwire::AppendLines(wire, bits);
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the process.
  send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
}

void SimFarEnd::SendData(const std::string& bytes) {
  std::string wire;
  simwire::AppendData(wire, bytes);
  send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
}

void SimFarEnd::Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // A negative time-out would make poll wait without limit, hence the floor of 0; Pump(0) still
    // takes in what is already waiting.
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return;
    uint8_t buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    decoder_.Feed(
        buffer, static_cast<size_t>(n), [this](const uint8_t* b, size_t count) { data.append(reinterpret_cast<const char*>(b), count); },
        [this](uint8_t bits) {
          lines = bits;
          ++lineMessages;
        });
  }
}

void SimFarEnd::Hangup() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

}  // namespace testsupport
