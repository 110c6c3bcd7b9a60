/*
 * Builds and checks the frames of the dial link. The two builders assemble an unstuffed body that
 * starts with the frame id, and hand it to one framing helper that appends the CRC, escapes and
 * encloses it. The check undoes this in reverse order: it strips the escapes first and only then
 * compares the CRC, because the CRC covers the unstuffed bytes.
 */
#include "dialbackup/dial_frames.h"

namespace {

bool NeedsEscape(uint8_t byte) {
  return byte == 0x02 || byte == 0x03 || byte == 0x05 || byte == 0x0A || byte == 0x0D || byte == 0x10;
}

// CRC appended, every byte of the stuffing set escaped, STX and ETX around.
std::string Frame(std::string body) {
  // The CRC joins the body before the escape loop, since a CRC byte can itself equal a control
  // value.
  const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  body.push_back(static_cast<char>(crc >> 8));
  body.push_back(static_cast<char>(crc & 0xFF));
  std::string frame(1, static_cast<char>(DialFrame::kStx));
  for (char c : body) {
    if (NeedsEscape(static_cast<uint8_t>(c))) frame.push_back(static_cast<char>(DialFrame::kDle));
    frame.push_back(c);
  }
  frame.push_back(static_cast<char>(DialFrame::kEtx));
  return frame;
}

std::string FrameIdBytes(uint16_t frameId) {
  return {static_cast<char>(frameId >> 8), static_cast<char>(frameId & 0xFF)};
}

}  // namespace

uint16_t Crc16Byte(uint8_t byte, uint16_t polynomial, uint16_t running) {
  uint16_t x = static_cast<uint16_t>(byte << 8);
  // Works from the top bit down. Byte 0x01 on a running value of 0 shifts seven times without
  // effect, then its set bit brings in the polynomial and the result is 0x8005.
  for (int bit = 0; bit < 8; ++bit) {
    if ((x ^ running) & 0x8000)
      running = static_cast<uint16_t>((running << 1) ^ polynomial);
    else
      running = static_cast<uint16_t>(running << 1);
    x = static_cast<uint16_t>(x << 1);
  }
  return running;
}

uint16_t Crc16(const uint8_t* bytes, size_t count) {
  uint16_t running = 0;
  for (size_t i = 0; i < count; ++i) running = Crc16Byte(bytes[i], DialFrame::kPolynomial, running);
  return running;
}

std::string BuildDataFrame(const std::string& data, uint16_t frameId) {
  std::string body = FrameIdBytes(frameId);
  body.push_back(static_cast<char>(DialFrame::kRequest));
  body.push_back(static_cast<char>(DialFrame::kDataMarker));
  // Length goes high byte first, so 300 bytes give 0x01 0x2C. The field has 16 bits, so data must
  // not exceed 65535 bytes.
  body.push_back(static_cast<char>((data.size() >> 8) & 0xFF));
  body.push_back(static_cast<char>(data.size() & 0xFF));
  return Frame(body + data);
}

std::string BuildControlFrame(uint16_t frameId, bool nak) {
  std::string body = FrameIdBytes(frameId);
  body.push_back(static_cast<char>(nak ? DialFrame::kNak : DialFrame::kAck));
  return Frame(body);
}

bool VerifyFrame(std::string& body) {
  std::string plain;
  plain.reserve(body.size());
  bool escaped = false;
  for (char c : body) {
    // A DLE right after a DLE is data, so the pair leaves one 0x10. The body is rewritten even
    // when the check then fails.
    if (!escaped && static_cast<uint8_t>(c) == DialFrame::kDle) {
      escaped = true;
      continue;
    }
    escaped = false;
    plain.push_back(c);
  }
  body = plain;
  // Too short to hold a CRC: not a frame.
  if (body.size() < 2) return false;
  const size_t n = body.size() - 2;
  const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(body.data()), n);
  return CharAt(body, n) == (crc >> 8) && CharAt(body, n + 1) == (crc & 0xFF);
}

uint8_t CharAt(const std::string& text, size_t index) {
  // The unsigned cast lets bytes such as 0x88 compare equal to the frame constants where char is
  // signed.
  return index < text.size() ? static_cast<uint8_t>(text[index]) : 0;
}
