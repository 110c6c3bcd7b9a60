// The simulated serial line: what a modem cable carries, sent over a Unix stream socket.
// Both ends send messages of a type byte and a body:
//   'D' n b1 ... bn   n (1 to 255) data bytes
//   'L' bits          the sender's modem-control lines that are on, all at once
// The computer sends its DTR and RTS; the modem sends CTS, DSR, RI and carrier (the MS_ bits of
// platform/serial.h). Stateless functions are safe from any thread; a decoder belongs to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace simwire {

constexpr uint8_t kData = 'D';
constexpr uint8_t kLines = 'L';

constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRing = 0x40;
constexpr uint8_t kCarrier = 0x80;

// Appends the data bytes as messages of up to 255 bytes.
void AppendData(std::string& wire, const uint8_t* bytes, size_t count);
void AppendData(std::string& wire, const std::string& bytes);
void AppendLines(std::string& wire, uint8_t lines);

// Splits what arrives into data bytes and line changes. A byte where a type is due that is no
// known type is dropped.
class Decoder {
 public:
  using DataSink = std::function<void(const uint8_t* bytes, size_t count)>;
  using LinesSink = std::function<void(uint8_t lines)>;

  void Feed(const uint8_t* bytes, size_t count, const DataSink& onData, const LinesSink& onLines);

 private:
  enum class Step { kType, kLength, kData, kLines };
  Step step_ = Step::kType;
  size_t remaining_ = 0;
};

}  // namespace simwire
