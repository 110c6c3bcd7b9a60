// The frames of the dial link to the processor's dial-in host: a data frame carrying a host
// message and one-byte-type control frames (ACK, NAK), DLE-stuffed, with a CRC-16 (polynomial
// 0x8005, initial 0, no reflection, no final XOR) over the unstuffed bytes between STX and the
// CRC. Stateless: safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace DialFrame {
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kRequest = 0x84;   // sent by this system
inline constexpr uint8_t kResponse = 0x88;  // sent by the host
inline constexpr uint8_t kAck = 0x90;
inline constexpr uint8_t kNak = 0x98;
inline constexpr uint8_t kDataMarker = 0x08;
inline constexpr uint16_t kPolynomial = 0x8005;
}  // namespace DialFrame

uint16_t Crc16Byte(uint8_t byte, uint16_t polynomial, uint16_t running);
uint16_t Crc16(const uint8_t* bytes, size_t count);

// The stuffed request frame (type 0x84) carrying the data.
std::string BuildDataFrame(const std::string& data, uint16_t frameId);
// The stuffed ACK frame, or the NAK frame when nak is set.
std::string BuildControlFrame(uint16_t frameId, bool nak);
// Takes what arrived between STX and ETX, escapes included; leaves it unstuffed and tells
// whether its last two bytes are the CRC of the rest.
bool VerifyFrame(std::string& body);
// The byte at the index; 0 past the end.
uint8_t CharAt(const std::string& text, size_t index);
