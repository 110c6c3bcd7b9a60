// The dial backup's COM port and the Hayes modem commands sent through it.
//
// Used by the dial backup worker thread only; the port's event thread only waits for line
// events. Every wait also watches the abort event given by SetAbortEvent (set from the window
// thread), so a stop ends any command within a few milliseconds. Waits answer the codes below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/serial.h"
#include "platform/sync.h"

namespace SerialResult {
inline constexpr int kSuccess = 0;
inline constexpr int kPortError = 1;
inline constexpr int kTimeout = 5;
inline constexpr int kAborted = 6;
}  // namespace SerialResult

// Factory defaults, echo off, verbose result words, carrier detect following the line, hang-up
// when DTR drops, among others.
inline constexpr char kModemSetupString[] = "AT&FE0Q0V1&C1&Q6X4$F1&D2S7=23S12=4S25=8";

class CSerialPort {
 public:
  static constexpr size_t kReadBufferSize = 1024;
  static constexpr size_t kWriteBufferSize = 4096;

  CSerialPort() = default;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;
  virtual ~CSerialPort();

  // Opens COM port 1 to 255 at the speed and framing ('E'/'N'/'O' parity, '7'/'8' data bits,
  // '1'/'2' stop bits, either case), with CTS output flow control and DTR and RTS raised, and
  // starts its event thread. Any other value: false and the port closed.
  bool Open(int port, uint32_t speed, char parity, char dataBits, char stopBits);
  bool Close();
  bool IsOpen() const { return m_line != nullptr; }

  // Up to 4,096 bytes go whole; a longer run is cut to 4,095.
  int Write(const void* bytes, size_t count, uint32_t timeoutMs);
  int WriteString(const std::string& text, uint32_t timeoutMs);
  // Sends count bytes already in the write buffer and waits until the output queue drains.
  int WriteBuffered(size_t count, uint32_t timeoutMs);
  static std::string FormatCommStatus(const SerialStatus& status);

  int BytesWaiting();
  // Reads what has arrived, at most max bytes (-1: all) and at most 1,023, into the read buffer.
  int Read(int max);
  const uint8_t* ReadBuffer() const { return m_readBuffer; }
  void PurgeRx();

  void SetDtr();
  void ClearDtr();
  bool IsDsrOn();
  bool IsCtsOn();
  bool IsCarrierOn();

  // The event is not owned; it must outlive the port's use.
  void SetAbortEvent(Event* abortEvent) { m_abortEvent = abortEvent; }
  // 6 when the abort event is set within the time, else 5.
  int WaitAbort(uint32_t ms);
  bool WaitForCarrier(uint32_t ms);

  // Modem commands.
  int SendCommand(const std::string& text, bool withCr);
  // 0 with a line that is never empty, 5 or 6.
  int ReadLine(uint32_t timeoutMs, std::string& line);
  int WaitForOk(uint32_t timeoutMs);
  bool HangupByDtr();
  // DTR first; when that leaves the carrier on, the escape sequence and "ATH0".
  bool Hangup();
  int InitModem(std::string& text, uint32_t timeoutMs);

 private:
  static unsigned CommEventThreadProc(CSerialPort* port);
  bool ModemLine(uint32_t bit);
  // Collects what arrives until it holds one of the answers (0), the time is up (5) or the
  // abort event is set (6).
  int CollectUntil(uint32_t timeoutMs, bool cutAtZero, std::initializer_list<const char*> answers);
  void CommEventThread();

  int m_portNumber = 0;
  std::unique_ptr<SerialLine> m_line;  // null while closed
  SerialSettings m_settings;
  Event* m_abortEvent = nullptr;
  std::unique_ptr<WorkerThread> m_eventThread;
  Event m_evtFailed{true, false};
  Event m_evtStarted{true, false};
  Event m_evtStop{true, false};
  uint8_t m_readBuffer[kReadBufferSize] = {};
  uint8_t m_writeBuffer[kWriteBufferSize] = {};
};
