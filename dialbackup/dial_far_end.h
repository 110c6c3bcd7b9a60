// A bare far end of the simulated serial line for the tests that must see every byte and line
// change the server makes, with the moment each arrived, and answer as the test scripts it.
// The handlers run on the far end's own thread; the records are safe to read from any thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialbackup/dial_frames.h"
#include "platform/serial_sim_wire.h"

class DialFarEnd {
 public:
  using Clock = std::chrono::steady_clock;
  // Everything received so far; called after each arrival.
  using DataHandler = std::function<void(DialFarEnd&, const std::string& received)>;
  // The computer's lines (simwire::kDtr, kRts) after a change.
  using LinesHandler = std::function<void(DialFarEnd&, uint8_t lines)>;
  // Every 10 ms while connected.
  using TickHandler = std::function<void(DialFarEnd&)>;

  static constexpr uint8_t kModemLines = simwire::kCts | simwire::kDsr;

  explicit DialFarEnd(uint8_t lines, DataHandler onData = {}, LinesHandler onLines = {}, TickHandler onTick = {})
      : lines_(lines), onData_(std::move(onData)), onLines_(std::move(onLines)), onTick_(std::move(onTick)) {}
  ~DialFarEnd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (listenFd_ >= 0) close(listenFd_);
  }

  bool Start(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    unlink(socketPath.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 1) != 0)
      return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  void Send(const std::string& bytes) {
    std::string wire;
    simwire::AppendData(wire, bytes);
    Write(wire);
  }
  void SetLines(uint8_t lines) {
    std::string wire;
    simwire::AppendLines(wire, lines);
    lines_ = lines;
    Write(wire);
  }
  uint8_t Lines() const { return lines_; }

  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // When the byte at the offset arrived; the epoch when it has not.
  Clock::time_point ArrivalOf(size_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [end, when] : arrivals_)
      if (offset < end) return when;
    return {};
  }
  // The computer's lines, each change in order.
  std::vector<uint8_t> LineHistory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lineHistory_;
  }

 private:
  void Write(const std::string& wire) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (fd_ >= 0) (void)send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
  }

  void Loop() {
    while (!stop_ && fd_ < 0) {
      pollfd p{listenFd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard<std::mutex> lock(writeMutex_);
        fd_ = fd;
      }
      SetLines(lines_);
    }
    simwire::Decoder decoder;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        if (onTick_) onTick_(*this);
        continue;
      }
      uint8_t buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      decoder.Feed(
          buffer, static_cast<size_t>(n),
          [this](const uint8_t* bytes, size_t count) {
            std::string copy;
            {
              std::lock_guard<std::mutex> lock(mutex_);
              received_.append(reinterpret_cast<const char*>(bytes), count);
              arrivals_.emplace_back(received_.size(), Clock::now());
              copy = received_;
            }
            if (onData_) onData_(*this, copy);
          },
          [this](uint8_t lines) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              lineHistory_.push_back(lines);
            }
            if (onLines_) onLines_(*this, lines);
          });
    }
  }

  std::atomic<uint8_t> lines_;
  const DataHandler onData_;
  const LinesHandler onLines_;
  const TickHandler onTick_;
  std::atomic<bool> stop_{false};
  int listenFd_ = -1;
  int fd_ = -1;  // set once by the far end's thread, under writeMutex_
  std::thread thread_;
  std::mutex writeMutex_;
  std::mutex mutex_;
  std::string received_;                                  // guarded by mutex_
  std::vector<std::pair<size_t, Clock::time_point>> arrivals_;  // end offset of each arrival
  std::vector<uint8_t> lineHistory_;                      // guarded by mutex_
};

// The frames in what the computer sent, in order: each as it went on the line (STX to ETX) and
// its body with the stuffing removed.
struct SentFrame {
  std::string wire;
  std::string body;
};

inline std::vector<SentFrame> FramesIn(const std::string& bytes) {
  std::vector<SentFrame> frames;
  bool inFrame = false;
  bool escaped = false;
  SentFrame frame;
  for (char c : bytes) {
    if (!inFrame) {
      if (c == 0x02) {
        inFrame = true;
        frame = {std::string(1, c), ""};
      }
      continue;
    }
    frame.wire += c;
    if (escaped) {
      frame.body += c;
      escaped = false;
    } else if (c == 0x10) {
      escaped = true;
    } else if (c == 0x03) {
      frames.push_back(frame);
      inFrame = false;
    } else {
      frame.body += c;
    }
  }
  return frames;
}

// Calls the action once for each frame the computer completes, with its number (1 onwards).
inline DialFarEnd::DataHandler OnEachFrame(std::function<void(DialFarEnd&, size_t, const SentFrame&)> action) {
  auto seen = std::make_shared<size_t>(0);
  return [seen, action](DialFarEnd& far, const std::string& received) {
    const std::vector<SentFrame> frames = FramesIn(received);
    while (*seen < frames.size()) {
      ++*seen;
      action(far, *seen, frames[*seen - 1]);
    }
  };
}

inline uint16_t FrameId(const SentFrame& frame) {
  return static_cast<uint16_t>(static_cast<uint8_t>(frame.body[0]) << 8 | static_cast<uint8_t>(frame.body[1]));
}

inline bool IsRequest(const SentFrame& frame) {
  return frame.body.size() > 2 && static_cast<uint8_t>(frame.body[2]) == DialFrame::kRequest;
}

// A frame as the dial-in host sends it: the body (frame id onwards) with its CRC, or a wrong
// one, stuffed and framed.
inline std::string HostFrame(const std::string& body, bool goodCrc = true) {
  uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  if (!goodCrc) crc = static_cast<uint16_t>(~crc);
  std::string unstuffed = body;
  unstuffed += static_cast<char>(crc >> 8);
  unstuffed += static_cast<char>(crc & 0xFF);
  std::string frame = "\x02";
  for (char c : unstuffed) {
    if (c != 0 && std::strchr("\x02\x03\x05\x0A\x0D\x10", c) != nullptr) frame += '\x10';
    frame += c;
  }
  return frame + "\x03";
}

// The host's response frame carrying the data.
inline std::string HostResponse(uint16_t frameId, const std::string& data, bool goodCrc = true) {
  std::string body;
  body += static_cast<char>(frameId >> 8);
  body += static_cast<char>(frameId & 0xFF);
  body += static_cast<char>(DialFrame::kResponse);
  body += static_cast<char>(DialFrame::kDataMarker);
  body += static_cast<char>(data.size() >> 8);
  body += static_cast<char>(data.size() & 0xFF);
  return HostFrame(body + data, goodCrc);
}

// The host's NAK of a request.
inline std::string HostNak(uint16_t frameId) {
  return HostFrame(std::string{static_cast<char>(frameId >> 8), static_cast<char>(frameId & 0xFF),
                               static_cast<char>(DialFrame::kNak)});
}
