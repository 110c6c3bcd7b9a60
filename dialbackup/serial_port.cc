/*
 * Opens a serial line, starts a thread that waits for its events, and moves bytes through two
 * fixed buffers. Open waits until the thread reports that it has started, and a failure after the
 * line is opened goes through Close, which undoes what was built so far. Writes end in
 * WriteBuffered, whose polling, like the wait for the carrier, runs through WaitAbort, so a single
 * event can end either. On a closed port the queries answer zero or false.
 */
#include "dialbackup/serial_port.h"

#include <algorithm>
#include <cstring>

#include "foundation/log_writer.h"
#include "foundation/message_pump.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {

bool SpeedAllowed(uint32_t speed) {
  for (uint32_t allowed : {300u, 1200u, 2400u, 9600u, 19200u, 115200u})
    if (speed == allowed) return true;
  return false;
}

}  // namespace

CSerialPort::~CSerialPort() { Close(); }

bool CSerialPort::Open(int port, uint32_t speed, char parity, char dataBits, char stopBits) {
  if (IsOpen() && !Close()) return false;
  // Close leaves m_evtStop set and nothing else here clears it. If it were still set, the new
  // event thread would be told to stop as soon as it began to wait.
  m_evtFailed.Pulse();
  m_evtStarted.Pulse();
  m_evtStop.Pulse();
  if (port < 1 || port > 255) return false;

  std::string reason;
  m_line = OpenSerialLine(port, reason);
  if (!m_line) return false;

  SerialSettings settings;
  const char upperParity = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  // The line is already open at this point, so a refused setting has to go through Close;
  // otherwise IsOpen would stay true after a failed Open.
  if (!SpeedAllowed(speed) || (upperParity != 'E' && upperParity != 'N' && upperParity != 'O') ||
      (dataBits != '7' && dataBits != '8') || (stopBits != '1' && stopBits != '2')) {
    Close();
    return false;
  }
  settings.baudRate = speed;
  settings.parity = upperParity;
  settings.dataBits = dataBits - '0';
  settings.stopBits = stopBits - '0';
  settings.ctsOutFlow = true;
  settings.dtr = true;
  settings.rts = true;
  if (!m_line->Apply(settings)) {
    Close();
    return false;
  }
  m_settings = settings;

  m_eventThread.reset(WorkerThread::Create([this] { CommEventThreadProc(this); }, true, false));
  if (!m_eventThread) {
    Close();
    return false;
  }
  m_eventThread->Resume();
  // The order matters: the wait answers the index of the event, so 1 means started and 0 means
  // that the event mask could not be set.
  Waitable* const events[] = {&m_evtFailed, &m_evtStarted};
  if (WaitWithMessagePump(2, events) != 1) {
    Close();
    return false;
  }
  m_portNumber = port;
  return true;
}

unsigned CSerialPort::CommEventThreadProc(CSerialPort* port) {
  port->CommEventThread();
  return 0;
}

void CSerialPort::CommEventThread() {
  if (!m_line->SetEventMask(EV_RXCHAR | EV_DSR | EV_RLSD | EV_RING)) {
    m_evtFailed.Set();
    return;
  }
  m_evtStarted.Set();
  std::vector<Waitable*> stops{&m_evtStop};
  // The pointer is read once, as the thread starts, so SetAbortEvent has to be called before Open
  // for this thread to watch the event.
  if (m_abortEvent) stops.push_back(m_abortEvent);
  // The events are not passed on: the line signals are polled where they matter.
  uint32_t events = 0;
  while (m_line->WaitEvent(stops, events)) {
  }
}

bool CSerialPort::Close() {
  if (!IsOpen()) return true;
  m_evtStop.Set();
  // The thread calls WaitEvent on m_line, so it must have ended before the line is destroyed
  // below.
  if (m_eventThread && m_evtStarted.IsSignalled()) m_eventThread->Join(kInfinite);
  m_evtStarted.Reset();
  m_eventThread.reset();
  m_line.reset();
  return true;
}

int CSerialPort::Write(const void* bytes, size_t count, uint32_t timeoutMs) {
  if (count > kWriteBufferSize) count = kWriteBufferSize - 1;
  std::memcpy(m_writeBuffer, bytes, count);
  return WriteBuffered(count, timeoutMs);
}

int CSerialPort::WriteString(const std::string& text, uint32_t timeoutMs) {
  return Write(text.data(), text.size(), timeoutMs);
}

int CSerialPort::WriteBuffered(size_t count, uint32_t timeoutMs) {
  if (count == 0) return SerialResult::kSuccess;
  SerialStatus status;
  if (!IsOpen() || !m_line->QueryStatus(status)) return SerialResult::kPortError;
  // Cuts the write to one byte less than the free room. With 4,000 bytes queued and 200 to send,
  // 96 are free and 95 go out; with a full queue the count becomes 0. The result code does not
  // report the cut.
  if (kWriteBufferSize - std::min<size_t>(status.outQueue, kWriteBufferSize) < count)
    count = kWriteBufferSize - 1 - std::min<size_t>(status.outQueue, kWriteBufferSize - 1);

  switch (m_line->StartWrite(m_writeBuffer, count)) {
    case SerialWriteStart::kDone:
      return SerialResult::kSuccess;
    case SerialWriteStart::kFailed:
      m_line->QueryStatus(status);
      return SerialResult::kPortError;
    case SerialWriteStart::kPending:
      break;
  }
  const uint32_t start = GetTickCount();
  if (!m_line->QueryStatus(status)) return SerialResult::kPortError;
  while (status.outQueue != 0) {
    if (WaitAbort(1) == SerialResult::kAborted) {
      m_line->CancelWrite();
      return SerialResult::kAborted;
    }
    if (ElapsedTicks(start, GetTickCount()) > timeoutMs) {
      m_line->CancelWrite();
      // The status still dates from before CancelWrite, so the log shows how many bytes were
      // stuck.
      WriteLog(GetLogger(), "TIMED OUT! on TRANSMIT!! [%s]\n", FormatCommStatus(status).c_str());
      return SerialResult::kTimeout;
    }
    if (!m_line->QueryStatus(status)) return SerialResult::kPortError;
  }
  return SerialResult::kSuccess;
}

std::string CSerialPort::FormatCommStatus(const SerialStatus& status) {
  return FormatText("COMSTAT [cbInQue = %d,cbOutQue = %d, ctsHold = %d,DsrHold = %d]", static_cast<int>(status.inQueue),
                    static_cast<int>(status.outQueue), status.ctsHold ? 1 : 0, status.dsrHold ? 1 : 0);
}

int CSerialPort::BytesWaiting() {
  SerialStatus status;
  if (!IsOpen() || !m_line->QueryStatus(status)) return 0;
  return static_cast<int>(status.inQueue);
}

int CSerialPort::Read(int max) {
  SerialStatus status;
  if (!IsOpen() || !m_line->QueryStatus(status) || status.errors != 0 || status.inQueue == 0) return 0;
  size_t count = std::min<size_t>(status.inQueue, kReadBufferSize - 1);
  if (max >= 0) count = std::min<size_t>(count, static_cast<size_t>(max));
  const int n = m_line->Read(m_readBuffer, count);
  if (n < 0) {
    m_line->QueryStatus(status);
    return 0;
  }
  return n;
}

void CSerialPort::PurgeRx() {
  if (IsOpen()) m_line->PurgeRx();
}

void CSerialPort::SetDtr() {
  if (IsOpen()) m_line->SetDtr(true);
}

void CSerialPort::ClearDtr() {
  if (IsOpen()) m_line->SetDtr(false);
}

bool CSerialPort::ModemLine(uint32_t bit) {
  uint32_t lines = 0;
  // A closed port or a failed query also reads as "off", so false alone does not prove that the
  // signal is low.
  return IsOpen() && m_line->GetModemStatus(lines) && (lines & bit) != 0;
}

bool CSerialPort::IsDsrOn() { return ModemLine(MS_DSR_ON); }
bool CSerialPort::IsCtsOn() { return ModemLine(MS_CTS_ON); }
bool CSerialPort::IsCarrierOn() { return ModemLine(MS_RLSD_ON); }

int CSerialPort::WaitAbort(uint32_t ms) {
  if (m_abortEvent) return m_abortEvent->Wait(ms) ? SerialResult::kAborted : SerialResult::kTimeout;
  // Without an abort event this is a plain sleep that nothing can cut short.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return SerialResult::kTimeout;
}

bool CSerialPort::WaitForCarrier(uint32_t ms) {
  const uint32_t start = GetTickCount();
  for (;;) {
    // The time is checked first and the carrier only after a 5 ms wait, so a limit of 0 answers
    // false even with the carrier on. An abort also wins over a carrier that is already there.
    if (ElapsedTicks(start, GetTickCount()) >= ms) return false;
    if (WaitAbort(5) == SerialResult::kAborted) return false;
    if (IsCarrierOn()) return true;
  }
}
