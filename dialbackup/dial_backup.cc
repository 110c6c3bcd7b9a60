/*
 * Runs the dial worker. Start creates the thread and waits for one of two events, while the worker
 * checks the port and modem and then passes over a snapshot of the transaction queue until the
 * abort event is set. Serve changes the snapshot's record, so a result reaches the queue only
 * through Update. The connected event is set before an exchange and cleared between passes once
 * the carrier is gone.
 */
#include "dialbackup/dial_backup.h"

#include "foundation/message_pump.h"
#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "transaction/transaction_queue.h"

namespace {

constexpr uint32_t kModemSpeed = 19200;
constexpr uint32_t kInitModemMs = 2000;
constexpr uint32_t kPassMs = 50;

}  // namespace

CDialBackup::~CDialBackup() {
  // The worker has to end before the port is closed here, as it uses the port without a lock.
  Stop();
  m_serialPort.Close();
}

bool CDialBackup::Start(int comPort) {
  m_comPort = comPort;
  m_evtFailed.Pulse();
  m_evtStarted.Pulse();
  m_evtAbort.Pulse();

  m_thread.reset(WorkerThread::Create([this] { DialBackupThreadProc(this); }, true, false));
  if (!m_thread) return false;
  m_thread->Resume();
  Waitable* const events[] = {&m_evtFailed, &m_evtStarted};
  // Index 1 is m_evtStarted; index 0, the failed event, gives false.
  return WaitWithMessagePump(2, events) == 1;
}

bool CDialBackup::Stop() {
  // Set before the join, because Run leaves its loop on this event.
  m_evtAbort.Set();
  if (m_thread && m_evtStarted.IsSignalled()) m_thread->Join(kInfinite);
  m_evtStarted.Reset();
  m_thread.reset();
  return true;
}

std::string CDialBackup::GetLastErrorText() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_lastErrorText;
}

void CDialBackup::SetLastErrorText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_errorLock);
  m_lastErrorText = text;
}

bool CDialBackup::IsModemSignalActive(int signal) {
  if (!m_serialPort.IsOpen()) return false;
  if (signal == kSignalDsr) return m_serialPort.IsDsrOn();
  if (signal == kSignalCts) return m_serialPort.IsCtsOn();
  return false;
}

unsigned CDialBackup::DialBackupThreadProc(CDialBackup* dialBackup) {
  dialBackup->Run();
  return 0;
}

bool CDialBackup::OpenAndCheck() {
  g_evtDialConnected.Reset();
  m_serialPort.SetAbortEvent(&m_evtAbort);
  if (!m_serialPort.Open(m_comPort, kModemSpeed, 'N', '8', '1')) {
    SetLastErrorText(FormatText("Could not Open Com Port %d.", m_comPort));
    m_evtFailed.Set();
    return false;
  }
  std::string failure;
  std::string initText;
  if (!IsModemSignalActive(kSignalDsr)) {
    failure = FormatText("DSR found Inactive on Com Port %d.\r\nMake Sure Quorvel Device is Connected and Powered.",
                         m_comPort);
  } else if (!IsModemSignalActive(kSignalCts)) {
    failure = FormatText(
        "CTS found Inactive on Com Port %d.\r\nYou may have a defective COM Port.\r\n"
        "If you are emulating a COM Port,(USB to Serial Converter or equivalent)\r\n"
        "the emulation may not fully support Flow Control.\r\nFlow Control is required.\r\n",
        m_comPort);
  } else if (m_serialPort.InitModem(initText, FixedDuration(kInitModemMs)) != SerialResult::kSuccess) {
    failure = FormatText("Failed to Initialize Device on Com Port %d.\r\n%s", m_comPort, initText.c_str());
  }
  if (failure.empty()) return true;
  // The text is stored and the port closed before the event is set: the event wakes Start, whose
  // caller may read the text at once.
  SetLastErrorText(failure);
  m_serialPort.Close();
  m_evtFailed.Set();
  return false;
}

void CDialBackup::Run() {
  if (!OpenAndCheck()) return;
  m_evtStarted.Set();
  bool skipHangup = false;
  TransactionList records;
  for (;;) {
    g_TransactionQueue.Snapshot(records);
    for (CTransaction& record : records) {
      if (record.QueueState == QueueState::kToDial && record.IntakeStatus == IntakeStatus::kAccepted)
        Serve(record, skipHangup);
    }
    // Also the pause between passes; without it the loop would spin on the queue.
    if (m_evtAbort.Wait(kPassMs)) break;
    if (!m_serialPort.IsCarrierOn() && g_evtDialConnected.IsSignalled()) g_evtDialConnected.Reset();
  }
  m_serialPort.Close();
}

// skipHangup belongs to Run and carries over from one record to the next. A failed exchange of
// anything but a reversal sets it, so a reversal that follows may use the call if it is still up.
// It is cleared when a record finds the carrier off.
void CDialBackup::Serve(CTransaction& record, bool& skipHangup) {
  const auto fail = [&](int state, const std::string& text) {
    record.QueueState = state;
    record.ErrorText = text;
    g_TransactionQueue.Update(record.QueueId, record);
  };
  // A reversal goes out on a fresh call.
  if (m_serialPort.IsCarrierOn() && !skipHangup && record.TranKind == TranKind::kReversal) {
    // The second EndCall runs only when the first one failed.
    if (!EndCall() && !EndCall()) return fail(QueueState::kDialFailedBefore, "Failed to Hang up Modem!");
  }
  if (!m_serialPort.IsCarrierOn()) {
    skipHangup = false;
    if (!ConfigureModem() || !DialHost()) return fail(QueueState::kDialFailedBefore, GetLastErrorText());
  }
  if (!m_serialPort.IsCarrierOn()) return;  // stays in state 8 for a later pass
  g_evtDialConnected.Set();

  if (ExchangeRequest(record)) {
    record.ParseHostResponse();
    record.QueueState = QueueState::kDialDone;
  } else {
    record.QueueState = QueueState::kDialFailedDuring;
    if (record.TranKind != TranKind::kReversal) skipHangup = true;
    // Copied before EndCall, which can replace the last error text with its own.
    record.ErrorText = GetLastErrorText();
    EndCall();
  }
  g_TransactionQueue.Update(record.QueueId, record);
}
