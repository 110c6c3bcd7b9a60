/*
 * Builds and reads frames that run from STX to ETX, with DLE in front of bytes that could be
 * mistaken for control characters. The two builders lay out a body, and WithCrc appends the
 * checksum before Stuffed escapes and wraps the result. HostFrameReader does the reverse one byte
 * at a time, keeping its state between calls, so a frame may arrive in pieces of any size.
 */
#include "standins/modem/dialin_host.h"

#include <array>

namespace modem {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kDle = 0x10;

const std::array<uint16_t, 256>& CrcTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned crc = i << 8;
      // Works on the top bit first. For i = 1 the value 0x0100 reaches 0x8000 after seven shifts,
      // and the eighth brings in the polynomial, so t[1] is 0x8005. Bits above the sixteenth are
      // dropped by the cast below.
      for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
      t[i] = static_cast<uint16_t>(crc);
    }
    return t;
  }();
  return table;
}

std::string Stuffed(const std::string& unstuffed) {
  std::string frame(1, static_cast<char>(kStx));
  for (unsigned char c : unstuffed) {
    switch (c) {
      case 0x02: case 0x03: case 0x05: case 0x0A: case 0x0D: case 0x10:
        // The bytes 0x41 0x03 go out as 02 41 10 03 03: the first 03 is data and the second ends
        // the frame.
        frame.push_back(static_cast<char>(kDle));
        break;
      default:
        break;
    }
    frame.push_back(static_cast<char>(c));
  }
  frame.push_back(static_cast<char>(kEtx));
  return frame;
}

std::string WithCrc(std::string body, bool wrong) {
  uint16_t crc = HostCrc16(body);
  // Flipping all the bits gives a checksum that is sure to differ from the right one.
  if (wrong) crc ^= 0xFFFF;
  // High byte first, and before stuffing: the checksum covers the plain bytes, and its own two
  // bytes are escaped when they need it.
  body.push_back(static_cast<char>(crc >> 8));
  body.push_back(static_cast<char>(crc));
  return Stuffed(body);
}

}  // namespace

uint16_t HostCrc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char c : bytes) crc = static_cast<uint16_t>((crc << 8) ^ CrcTable()[((crc >> 8) ^ c) & 0xFF]);
  return crc;
}

std::string HostControlFrame(uint16_t id, uint8_t type) {
  return WithCrc({static_cast<char>(id >> 8), static_cast<char>(id), static_cast<char>(type)}, false);
}

std::string HostResponseFrame(uint16_t id, const std::string& data, bool wrongCrc) {
  // The head is six bytes, with the data length in the last two, high byte first: 300 bytes give
  // 0x01 0x2C. Two bytes hold at most 65535.
  std::string body{static_cast<char>(id >> 8), static_cast<char>(id), static_cast<char>(0x88), 0x08,
                   static_cast<char>(data.size() >> 8), static_cast<char>(data.size())};
  return WithCrc(body + data, wrongCrc);
}

void HostFrameReader::Feed(uint8_t byte, const std::function<void(const HostFrame&)>& onFrame) {
  if (!inFrame_) {
    if (byte == kStx) {
      inFrame_ = true;
      escaped_ = false;
      body_.clear();
    }
    return;
  }
  // Must come before the tests for DLE and ETX, or an escaped 0x03 in the data would end the frame
  // early.
  if (escaped_) {
    escaped_ = false;
    body_.push_back(static_cast<char>(byte));
    return;
  }
  if (byte == kDle) {
    escaped_ = true;
    return;
  }
  if (byte != kEtx) {
    body_.push_back(static_cast<char>(byte));
    return;
  }
  inFrame_ = false;
  HostFrame frame;
  // Two id bytes, one type byte and two checksum bytes are the least a frame can hold. A shorter
  // one is still reported, with the fields left as HostFrame sets them.
  if (body_.size() >= 5) {
    const std::string covered = body_.substr(0, body_.size() - 2);
    const uint16_t sent = static_cast<uint16_t>((static_cast<uint8_t>(body_[body_.size() - 2]) << 8) |
                                                static_cast<uint8_t>(body_.back()));
    frame.crcOk = HostCrc16(covered) == sent;
    frame.id = static_cast<uint16_t>((static_cast<uint8_t>(body_[0]) << 8) | static_cast<uint8_t>(body_[1]));
    frame.type = static_cast<uint8_t>(body_[2]);
    // Control frames have only three bytes before the checksum, so they skip this and carry no
    // data.
    if (covered.size() >= 6) {
      const size_t length = (static_cast<uint8_t>(covered[4]) << 8) | static_cast<uint8_t>(covered[5]);
      frame.data = covered.substr(6, length);
      // substr returns less when the frame is shorter than it announces, so a frame with a
      // matching checksum but missing data is marked bad as well.
      if (frame.data.size() != length) frame.crcOk = false;
    }
  }
  onFrame(frame);
}

}  // namespace modem
