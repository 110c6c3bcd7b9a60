/*
 * Drives a real serial port through a non-blocking terminal descriptor. StartWrite queues bytes in
 * out_ and hands the driver what it will take; the remainder moves on only in later StartWrite or
 * QueryStatus calls, so a caller with a pending write has to keep asking for the status. One mutex
 * keeps settings, writes, reads and error counts from interleaving. The line object owns the
 * descriptor and closes it when destroyed.
 */
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/linux/serial_lines.h"

namespace {

// B0 stands for an unsupported rate, and Apply refuses it before touching the device.
speed_t SpeedOf(uint32_t baudRate) {
  switch (baudRate) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 9600: return B9600;
    case 19200: return B19200;
    case 115200: return B115200;
    default: return B0;
  }
}

class TermiosLine : public SerialLine {
 public:
  // Takes the driver's counters as the starting point, so errors from before the opening are not
  // reported. Drivers without TIOCGICOUNT report no line errors.
  explicit TermiosLine(int fd) : fd_(fd) { haveCounts_ = ioctl(fd_, TIOCGICOUNT, &counts_) == 0; }
  ~TermiosLine() override { close(fd_); }

  bool Apply(const SerialSettings& settings) override {
    const speed_t speed = SpeedOf(settings.baudRate);
    if (speed == B0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return false;
    cfmakeraw(&tio);
    // Carrier is watched by polling, so its loss must not end reads or signal the process.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line and CREAD enables the receiver. Any data size other than 7
    // means 8 bits.
    tio.c_cflag |= CLOCAL | CREAD | (settings.dataBits == 7 ? CS7 : CS8);
    if (settings.parity == 'E') tio.c_cflag |= PARENB;
    if (settings.parity == 'O') tio.c_cflag |= PARENB | PARODD;
    if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (settings.ctsOutFlow) tio.c_cflag |= CRTSCTS;
    // With both at zero a read returns at once with whatever has arrived, even if that is nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    ctsFlow_ = settings.ctsOutFlow;
    // A device without modem lines (a pseudo-terminal) still carries data.
    SetLineLocked(TIOCM_DTR, settings.dtr);
    SetLineLocked(TIOCM_RTS, settings.rts);
    return true;
  }

  bool QueryStatus(SerialStatus& status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    PushLocked();
    int in = 0, out = 0, lines = 0;
    if (ioctl(fd_, FIONREAD, &in) != 0 || ioctl(fd_, TIOCOUTQ, &out) != 0) return false;
    // Taken only after both queue sizes are known, because taking them resets them and a failed
    // query would lose them.
    status.errors = TakeErrorsLocked();
    status.inQueue = static_cast<uint32_t>(in);
    // Counts both places where bytes wait: with 1500 in the driver and 1000 still in out_, the
    // result is 2500.
    status.outQueue = static_cast<uint32_t>(out) + static_cast<uint32_t>(out_.size());
    status.ctsHold = ctsFlow_ && status.outQueue > 0 && ioctl(fd_, TIOCMGET, &lines) == 0 && !(lines & TIOCM_CTS);
    status.dsrHold = false;
    return true;
  }

  // The bytes are copied, so the caller's buffer is free on return. On failure, bytes held from
  // earlier writes are dropped as well.
  SerialWriteStart StartWrite(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.append(reinterpret_cast<const char*>(bytes), count);
    if (!PushLocked()) {
      out_.clear();
      return SerialWriteStart::kFailed;
    }
    int queued = 0;
    // If the driver cannot tell its queue length, the write counts as pending rather than done.
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 1;
    return out_.empty() && queued == 0 ? SerialWriteStart::kDone : SerialWriteStart::kPending;
  }

  // Both queues must go: clearing out_ alone would let the driver finish what it already holds.
  void CancelWrite() override {
    std::lock_guard<std::mutex> lock(mutex_);
    out_.clear();
    tcflush(fd_, TCOFLUSH);
  }

  int Read(uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (;;) {
      const ssize_t n = read(fd_, bytes, count);
      if (n >= 0) return static_cast<int>(n);
      if (errno == EINTR) continue;
      // Nothing waiting is 0, not an error; -1 is left for a failing device.
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  void PurgeRx() override {
    std::lock_guard<std::mutex> lock(mutex_);
    tcflush(fd_, TCIFLUSH);
  }

  bool SetDtr(bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return SetLineLocked(TIOCM_DTR, on);
  }
  bool SetRts(bool on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return SetLineLocked(TIOCM_RTS, on);
  }

  bool GetModemStatus(uint32_t& lines) override {
    // Cleared first, so a failed query leaves no lines set.
    lines = 0;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return false;
    if (bits & TIOCM_CTS) lines |= MS_CTS_ON;
    if (bits & TIOCM_DSR) lines |= MS_DSR_ON;
    if (bits & TIOCM_RNG) lines |= MS_RING_ON;
    if (bits & TIOCM_CAR) lines |= MS_RLSD_ON;
    return true;
  }

 protected:
  uint32_t InputWaiting() override {
    int in = 0;
    return ioctl(fd_, FIONREAD, &in) == 0 ? static_cast<uint32_t>(in) : 0;
  }

 private:
  bool SetLineLocked(int line, bool on) { return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0; }

  // Hands the driver what it takes of the bytes still held; false on a failing device.
  bool PushLocked() {
    while (!out_.empty()) {
      const ssize_t n = write(fd_, out_.data(), out_.size());
      if (n > 0) {
        out_.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A full driver queue is no failure: the rest stays in out_ for the next push.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  // Line errors since the last call, from the driver's counters where it keeps them.
  uint32_t TakeErrorsLocked() {
    if (!haveCounts_) return 0;
    serial_icounter_struct now{};
    if (ioctl(fd_, TIOCGICOUNT, &now) != 0) return 0;
    uint32_t errors = 0;
    // Compares for difference, not size, so a counter that wraps still shows. Three parity errors
    // since the last call set CE_RXPARITY once.
    if (now.buf_overrun != counts_.buf_overrun) errors |= CE_RXOVER;
    if (now.overrun != counts_.overrun) errors |= CE_OVERRUN;
    if (now.parity != counts_.parity) errors |= CE_RXPARITY;
    if (now.frame != counts_.frame) errors |= CE_FRAME;
    if (now.brk != counts_.brk) errors |= CE_BREAK;
    // Moves the baseline on, so each error is reported by one call only.
    counts_ = now;
    return errors;
  }

  const int fd_;
  std::mutex mutex_;  // guards the members below and keeps each call whole
  std::string out_;   // bytes the driver has not taken yet
  bool ctsFlow_ = false;
  bool haveCounts_ = false;
  serial_icounter_struct counts_{};
};

}  // namespace

std::unique_ptr<SerialLine> OpenTermiosLine(const std::string& path, std::string& errorText) {
  // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the port from becoming
  // the process's controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    errorText = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Not shared: a second opener is refused.
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0) {
    errorText = path + ": not a terminal device that can be held alone";
    close(fd);
    return nullptr;
  }
  return std::make_unique<TermiosLine>(fd);
}
