// The processor's dial-in host side of the dial link, written from the host's side: it reads the
// computer's DLE-stuffed frames and checks their CRC-16, and builds ENQ, ACK/NAK and response
// frames. Frame layout: STX, id (2), type, [0x08, length (2), data,] CRC (2), ETX; every byte of
// 02 03 05 0A 0D 10 between STX and ETX is sent after a DLE. One instance per connection thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace modem {

// CRC-16 with polynomial 0x8005, initial value 0, no reflection, no final XOR.
uint16_t HostCrc16(const std::string& bytes);

struct HostFrame {
  bool crcOk = false;
  uint16_t id = 0;
  uint8_t type = 0;
  std::string data;  // of a data frame
};

// Frames as the host sends them. A wrong CRC is the true one with both bytes flipped.
std::string HostControlFrame(uint16_t id, uint8_t type);
std::string HostResponseFrame(uint16_t id, const std::string& data, bool wrongCrc);

// Collects frames from the bytes of the line; bytes outside a frame are ignored.
class HostFrameReader {
 public:
  void Feed(uint8_t byte, const std::function<void(const HostFrame&)>& onFrame);

 private:
  bool inFrame_ = false;
  bool escaped_ = false;
  std::string body_;  // unstuffed
};

}  // namespace modem
