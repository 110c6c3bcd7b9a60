#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/linux/serial_lines.h"
#include "platform/serial_sim_wire.h"

namespace {

// A connection to the far end on the socket path, non-blocking so that a far end that takes no
// connection cannot hold the caller up; -1 with the reason when there is none.
int ConnectFarEnd(const std::string& socketPath, std::string& errorText) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    errorText = "Unusable socket path for a simulated line: " + socketPath;
    return -1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    errorText = std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    errorText = socketPath + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// How often a line whose modem is switched off looks whether it is on again.
constexpr auto kReconnectEvery = std::chrono::milliseconds(100);

class SimulatedLine : public SerialLine {
 public:
  SimulatedLine(int fd, std::string socketPath) : fd_(fd), socketPath_(std::move(socketPath)) {}

  // The modem tells its lines as soon as it takes the connection; until then they read as off.
  void AwaitFirstLines(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!linesKnown_ && !dead_ && std::chrono::steady_clock::now() < until) {
      lock.unlock();
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 5);
      lock.lock();
      PumpLocked();
    }
  }
  ~SimulatedLine() override {
    if (fd_ >= 0) close(fd_);
  }

  bool Apply(const SerialSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ctsFlow_ = settings.ctsOutFlow;
    ourLines_ = static_cast<uint8_t>((settings.dtr ? simwire::kDtr : 0) | (settings.rts ? simwire::kRts : 0));
    simwire::AppendLines(wire_, ourLines_);
    PumpLocked();
    return !dead_;
  }

  bool QueryStatus(SerialStatus& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    status.errors = errors_;
    errors_ = 0;
    status.inQueue = static_cast<uint32_t>(rx_.size());
    status.outQueue = static_cast<uint32_t>(out_.size() + wire_.size());
    status.ctsHold = !out_.empty() && ctsFlow_ && !(farLines_ & simwire::kCts);
    status.dsrHold = false;
    return true;
  }

  SerialWriteStart StartWrite(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    if (dead_) return SerialWriteStart::kFailed;
    out_.append(reinterpret_cast<const char*>(bytes), count);
    PumpLocked();
    return out_.empty() && wire_.empty() ? SerialWriteStart::kDone : SerialWriteStart::kPending;
  }

  void CancelWrite() override {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.clear();
  }

  int Read(uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    const size_t n = std::min(count, rx_.size());
    std::memcpy(bytes, rx_.data(), n);
    rx_.erase(0, n);
    return static_cast<int>(n);
  }

  void PurgeRx() override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    rx_.clear();
  }

  bool SetDtr(bool on) override { return SetOurLine(simwire::kDtr, on); }
  bool SetRts(bool on) override { return SetOurLine(simwire::kRts, on); }

  bool GetModemStatus(uint32_t& lines) override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    lines = farLines_ & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    return true;
  }

 protected:
  uint32_t InputWaiting() override {
    std::lock_guard<std::mutex> lock(mutex_);
    PumpLocked();
    return static_cast<uint32_t>(rx_.size());
  }

 private:
  bool SetOurLine(uint8_t line, bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    ourLines_ = static_cast<uint8_t>(on ? ourLines_ | line : ourLines_ & ~line);
    simwire::AppendLines(wire_, ourLines_);
    PumpLocked();
    return !dead_;
  }

  // Takes in what has arrived and sends what may go. A far end that has gone is a modem
  // switched off: every line drops and nothing is sent until something listens on the path
  // again, the modem switched back on, which then hears our lines as a cable would tell them.
  void PumpLocked() {
    if (dead_) Reconnect();
    while (!dead_) {
      uint8_t buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        decoder_.Feed(
            buffer, static_cast<size_t>(n),
            [this](const uint8_t* bytes, size_t count) {
              const size_t room = kInQueueBytes - rx_.size();
              if (count > room) errors_ |= CE_RXOVER;
              rx_.append(reinterpret_cast<const char*>(bytes), std::min(count, room));
            },
            [this](uint8_t lines) {
              farLines_ = lines;
              linesKnown_ = true;
            });
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0 && errno == EINTR) continue;
      GoDead();
    }
    if (dead_) return;
    if (!ctsFlow_ || (farLines_ & simwire::kCts)) {
      simwire::AppendData(wire_, out_);
      out_.clear();
    }
    while (!wire_.empty()) {
      const ssize_t n = send(fd_, wire_.data(), wire_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        wire_.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      GoDead();
      break;
    }
  }

  void GoDead() {
    dead_ = true;
    farLines_ = 0;
    out_.clear();
    wire_.clear();
    close(fd_);
    fd_ = -1;
    lastAttempt_ = std::chrono::steady_clock::now();
  }

  void Reconnect() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAttempt_ < kReconnectEvery) return;
    lastAttempt_ = now;
    std::string ignored;
    fd_ = ConnectFarEnd(socketPath_, ignored);
    if (fd_ < 0) return;
    dead_ = false;
    decoder_ = simwire::Decoder();
    simwire::AppendLines(wire_, ourLines_);
  }

  int fd_;  // -1 while the far end is gone
  const std::string socketPath_;
  std::chrono::steady_clock::time_point lastAttempt_;
  std::mutex mutex_;
  simwire::Decoder decoder_;  // the members above and below are guarded by mutex_
  std::string rx_;    // receive queue
  std::string out_;   // data waiting for CTS
  std::string wire_;  // encoded messages the socket has not taken yet
  uint8_t farLines_ = 0;
  uint8_t ourLines_ = 0;
  uint32_t errors_ = 0;
  bool ctsFlow_ = false;
  bool dead_ = false;
  bool linesKnown_ = false;
};

// Only a far end that never tells its lines waits this long; a busy or loaded modem stand-in that
// still serves the previous connection tells them late, and must not read as switched off.
constexpr int kFirstLinesMs = 10000;

}  // namespace

std::unique_ptr<SerialLine> OpenSimulatedLine(const std::string& socketPath, std::string& errorText) {
  const int fd = ConnectFarEnd(socketPath, errorText);
  if (fd < 0) return nullptr;
  auto line = std::make_unique<SimulatedLine>(fd, socketPath);
  line->AwaitFirstLines(kFirstLinesMs);
  return line;
}
