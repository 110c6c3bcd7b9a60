// A serial line to a modem, with the operations of a COM port driver: line settings with CTS
// output flow control, an output queue that a write fills and the line drains, a receive queue
// read without blocking, the modem-control lines and a wait for line events.
//
// A COM number maps onto a device through the installation setting "serial.com<N>": a terminal
// device path (shipped /dev/ttyS<N-1>), or "sim:<socket path>" for the simulated line on which
// the modem stand-in plays the modem (a pseudo-terminal cannot carry the modem lines).
//
// Every member is safe to call from any thread (each line has its own lock); a line is normally
// used by one thread while a second one waits for its events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"

// Modem-status bits of GetModemStatus.
constexpr uint32_t MS_CTS_ON = 0x0010;
constexpr uint32_t MS_DSR_ON = 0x0020;
constexpr uint32_t MS_RING_ON = 0x0040;
constexpr uint32_t MS_RLSD_ON = 0x0080;  // carrier detect

// Line errors of SerialStatus.
constexpr uint32_t CE_RXOVER = 0x0001;  // receive queue overflowed
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;

// Line events of SetEventMask and WaitEvent.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_DSR = 0x0010;
constexpr uint32_t EV_RLSD = 0x0020;
constexpr uint32_t EV_RING = 0x0100;

struct SerialSettings {
  uint32_t baudRate = 0;  // 300, 1200, 2400, 9600, 19200 or 115200
  char parity = 'N';      // 'N', 'E' or 'O'
  int dataBits = 8;       // 7 or 8
  int stopBits = 1;       // 1 or 2
  bool ctsOutFlow = false;  // output waits while CTS is off
  bool dtr = false;
  bool rts = false;
};

struct SerialStatus {
  uint32_t errors = 0;    // CE_ bits seen since the last query
  uint32_t inQueue = 0;   // bytes received and not yet read
  uint32_t outQueue = 0;  // bytes written and not yet sent
  bool ctsHold = false;   // output waits for CTS
  bool dsrHold = false;   // output waits for DSR (never: no DSR flow control)
};

enum class SerialWriteStart { kDone, kPending, kFailed };

class SerialLine {
 public:
  // The receive queue holds this much; bytes beyond are dropped with CE_RXOVER.
  static constexpr size_t kInQueueBytes = 4096;

  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  virtual ~SerialLine() = default;

  virtual bool Apply(const SerialSettings& settings) = 0;
  // Reports and clears the line errors, and gives the queue counts and holds.
  virtual bool QueryStatus(SerialStatus& status) = 0;
  // Queues the bytes for sending: kDone when they have all gone out, kPending while some wait
  // in the output queue (CancelWrite drops them).
  virtual SerialWriteStart StartWrite(const uint8_t* bytes, size_t count) = 0;
  virtual void CancelWrite() = 0;
  // Never blocks: up to count bytes that have arrived; -1 on a failing line.
  virtual int Read(uint8_t* bytes, size_t count) = 0;
  virtual void PurgeRx() = 0;
  virtual bool SetDtr(bool on) = 0;
  virtual bool SetRts(bool on) = 0;
  // MS_ bits of the lines that are on.
  virtual bool GetModemStatus(uint32_t& lines) = 0;

  bool SetEventMask(uint32_t mask);
  // Waits until an event of the mask happens (true, the EV_ bits in events) or one of the
  // objects is signalled (false). An empty mask waits only for the objects.
  bool WaitEvent(const std::vector<Waitable*>& stopObjects, uint32_t& events);

 protected:
  // Bytes waiting in the receive queue, leaving the error state alone.
  virtual uint32_t InputWaiting() = 0;

 private:
  std::atomic<uint32_t> eventMask_{0};
};

// Opens the device of the COM number for reading and writing, not shared with another opener.
// Null, with the reason in errorText, when it cannot be opened.
std::unique_ptr<SerialLine> OpenSerialLine(int comNumber, std::string& errorText);

// The device the COM number maps onto: the setting's value, or /dev/ttyS<N-1>.
std::string SerialDeviceName(int comNumber);
