// The dial backup: a worker thread that serves the main queue's records handed over for
// dialling (QueueState 8) over a Hayes modem, one framed request and response per record, and
// writes the outcome back: 9 done, 10 failed before the exchange, 11 failed during it. A call
// that succeeded stays up for the next record; g_evtDialConnected tells the request workers.
//
// Start, Stop and GetLastErrorText: window thread. Everything else runs on the worker thread,
// which alone uses the serial port. The abort event is shared with the port and set by Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dialbackup/serial_port.h"
#include "platform/sync.h"
#include "transaction/transaction.h"

class CDialBackup {
 public:
  static constexpr int kSignalDsr = 1;
  static constexpr int kSignalCts = 2;

  CDialBackup() = default;
  CDialBackup(const CDialBackup&) = delete;
  CDialBackup& operator=(const CDialBackup&) = delete;
  // Stops the worker, then the port is closed.
  virtual ~CDialBackup();

  // Opens and checks the port and the modem on the worker thread and waits, pumping window
  // messages, until it serves records (true) or has failed (false; see GetLastErrorText).
  bool Start(int comPort);
  // Ends every wait at once and waits for the worker's end. Always true.
  bool Stop();
  std::string GetLastErrorText();
  // True when the port is open and the line (kSignalDsr or kSignalCts) is on.
  bool IsModemSignalActive(int signal);

 private:
  friend class DialBackupTestAccess;

  static unsigned DialBackupThreadProc(CDialBackup* dialBackup);
  void Run();
  // The worker's checks at start; false (failed event set, port closed) on the first failure.
  bool OpenAndCheck();
  void Serve(CTransaction& record, bool& skipHangup);
  void SetLastErrorText(const std::string& text);

  // Modem commands (they set the last error text).
  bool ConfigureModem();
  bool DialHost();
  bool EndCall();

  // The dial link exchange.
  bool WaitForEnq();
  bool ExchangeRequest(CTransaction& record);

  CSerialPort m_serialPort;
  int m_comPort = 0;
  std::unique_ptr<WorkerThread> m_thread;
  Event m_evtFailed{false, false};
  Event m_evtStarted{true, false};
  Event m_evtAbort{true, false};
  std::mutex m_errorLock;
  std::string m_lastErrorText;  // guarded by m_errorLock
};
