// The Hayes modem commands of the serial port.
#include <algorithm>
#include <thread>

#include "dialbackup/serial_port.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kCommandWriteMs = 5000;
constexpr uint32_t kEchoSettleMs = 40;  // the modem's echo of the command arrives, then is dropped
// Used as it stands, whereas the wait for OK after the carrier drops goes through FixedDuration.
constexpr uint32_t kDtrDropMs = 300;
constexpr uint32_t kOkAfterHangupMs = 2000;
constexpr uint32_t kEscapeGuardMs = 1500;
constexpr uint32_t kInitSettleMs = 200;

}  // namespace

// With a CR, the text goes out first, its echo is purged, and the CR follows on its own. A Hayes
// modem acts on the CR, so purging after it could discard the answer. Without a CR, old input is
// purged before the write.
int CSerialPort::SendCommand(const std::string& text, bool withCr) {
  if (!withCr) {
    PurgeRx();
    return WriteString(text, FixedDuration(kCommandWriteMs));
  }
  const int written = WriteString(text, FixedDuration(kCommandWriteMs));
  if (written != SerialResult::kSuccess) return written;
  if (WaitAbort(kEchoSettleMs) == SerialResult::kAborted) return SerialResult::kAborted;
  PurgeRx();
  m_writeBuffer[0] = '\r';
  return WriteBuffered(1, FixedDuration(kCommandWriteMs));
}

int CSerialPort::ReadLine(uint32_t timeoutMs, std::string& line) {
  line.clear();
  const uint32_t start = GetTickCount();
  while (ElapsedTicks(start, GetTickCount()) < timeoutMs) {
    // Paces the loop at about a millisecond and lets an abort end the wait early.
    if (WaitAbort(1) == SerialResult::kAborted) return SerialResult::kAborted;
    if (BytesWaiting() == 0) continue;
    const int n = Read(-1);
    for (int i = 0; i < n; ++i) {
      const char c = static_cast<char>(m_readBuffer[i]);
      if (c == '\n') {
        // Blank lines are skipped: in "\r\nCONNECT\r\n" the first newline finds nothing collected,
        // the second returns CONNECT.
        if (!line.empty()) return SerialResult::kSuccess;
      } else if (c != '\r') {
        line += c;
      }
    }
  }
  // After a timeout the line keeps whatever part had arrived.
  return SerialResult::kTimeout;
}

int CSerialPort::WaitForOk(uint32_t timeoutMs) {
  // Each read counts up to its first zero byte; "0\r" is the numeric form of OK.
  return CollectUntil(timeoutMs, true, {"OK", "0\r"});
}

int CSerialPort::CollectUntil(uint32_t timeoutMs, bool cutAtZero, std::initializer_list<const char*> answers) {
  std::string collected;
  const uint32_t start = GetTickCount();
  while (ElapsedTicks(start, GetTickCount()) < timeoutMs) {
    if (WaitAbort(1) == SerialResult::kAborted) return SerialResult::kAborted;
    if (BytesWaiting() == 0) continue;
    const int n = Read(-1);
    const uint8_t* end = cutAtZero ? std::find(m_readBuffer, m_readBuffer + n, 0) : m_readBuffer + n;
    // Text accumulates across reads, so an OK split into "O" and "K" is still found.
    collected.append(reinterpret_cast<const char*>(m_readBuffer), static_cast<size_t>(end - m_readBuffer));
    for (const char* answer : answers)
      if (collected.find(answer) != std::string::npos) return SerialResult::kSuccess;
  }
  return SerialResult::kTimeout;
}

bool CSerialPort::HangupByDtr() {
  ClearDtr();
  bool hungUp = false;
  const uint32_t start = GetTickCount();
  for (;;) {
    if (!IsCarrierOn()) {
      hungUp = WaitForOk(FixedDuration(kOkAfterHangupMs)) == SerialResult::kSuccess;
      break;
    }
    if (ElapsedTicks(start, GetTickCount()) >= kDtrDropMs) break;
    if (WaitAbort(1) == SerialResult::kAborted) break;
  }
  // DTR is raised again on every way out, including timeout and abort.
  SetDtr();
  return hungUp;
}

bool CSerialPort::Hangup() {
  if (HangupByDtr()) return true;
  // Hayes modems take +++ as an escape only with silence on both sides, hence a pause before and
  // after it and no CR.
  if (WaitAbort(FixedDuration(kEscapeGuardMs)) == SerialResult::kAborted) return false;
  SendCommand("+++", false);
  if (WaitAbort(FixedDuration(kEscapeGuardMs)) == SerialResult::kAborted) return false;
  SendCommand("ATH0", true);
  return WaitForOk(FixedDuration(kOkAfterHangupMs)) == SerialResult::kSuccess;
}

int CSerialPort::InitModem(std::string& text, uint32_t timeoutMs) {
  // Set in advance and not changed later, even on success, so the return code decides the outcome.
  text = "Timeout on Response.";
  std::this_thread::sleep_for(std::chrono::milliseconds(kInitSettleMs));
  const int sent = SendCommand(kModemSetupString, true);
  if (sent != SerialResult::kSuccess) return sent;
  // Stricter than WaitForOk: the full line with both CR LF pairs must arrive.
  return CollectUntil(timeoutMs, false, {"\r\nOK\r\n"});
}
