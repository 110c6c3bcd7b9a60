// The dial backup's modem commands: set-up before each call, dialling, hang-up.
#include "config/parameter_store.h"
#include "dialbackup/dial_backup.h"
#include "foundation/program_signals.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kSetupAnswerMs = 5000;
constexpr uint32_t kDialAnswerMs = 30000;
constexpr uint32_t kCarrierAfterConnectMs = 100;
constexpr char kTransmitFailed[] = "Com Port Transmit Failed!";

// Result words that end a dial as a failure.
constexpr const char* kDialFailures[] = {"NO CARRIER", "ERROR",       "NO DIALTONE", "BUSY",
                                         "NO ANSWER",  "LINE IN USE", "DIGITAL"};

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

// Tries twice. A failed write ends it at once, while silence or an answer without OK leads to the
// second try.
bool CDialBackup::ConfigureModem() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Drops leftover input, so a late answer to the first try is not taken for the second's.
    m_serialPort.PurgeRx();
    if (m_serialPort.SendCommand(kModemSetupString, true) != SerialResult::kSuccess) {
      SetLastErrorText(kTransmitFailed);
      return false;
    }
    std::string line;
    if (m_serialPort.ReadLine(FixedDuration(kSetupAnswerMs), line) == SerialResult::kSuccess) {
      // Stored before the check, so after success the last error text holds the modem's OK line.
      SetLastErrorText(line);
      if (Contains(line, "OK")) return true;
    } else {
      SetLastErrorText("Modem Failed - No Response to Init Command");
    }
  }
  return false;
}

bool CDialBackup::DialHost() {
  const CParamTable params = g_ParameterStore.GetParameters().GetTable();
  // An empty prefix and the number 5551234 give ATDT5551234.
  std::string command = "ATDT";
  command += params.GetParamValue(PARAM_DIAL_PREFIX);
  command += params.GetParamValue(PARAM_AUTHORIZATION_PHONE);
  if (m_serialPort.SendCommand(command, true) != SerialResult::kSuccess) {
    SetLastErrorText(kTransmitFailed);
    return false;
  }
  std::string line;
  if (m_serialPort.ReadLine(FixedDuration(kDialAnswerMs), line) != SerialResult::kSuccess) {
    SetLastErrorText("Modem Failed - No Response to Dial Command");
    return false;
  }
  // CONNECT alone is not enough: without carrier within 100 ms the code goes on to the failure
  // words, and a plain CONNECT line ends as "Failed To Connect."
  if (Contains(line, "CONNECT") && m_serialPort.WaitForCarrier(kCarrierAfterConnectMs)) return true;
  for (const char* word : kDialFailures) {
    if (Contains(line, word)) {
      SetLastErrorText(line);
      return false;
    }
  }
  SetLastErrorText("Failed To Connect.");
  return false;
}

bool CDialBackup::EndCall() {
  // The connected event is cleared before the hang-up, which can take seconds, and stays cleared
  // even if the hang-up fails.
  if (g_evtDialConnected.IsSignalled()) g_evtDialConnected.Reset();
  return m_serialPort.Hangup();
}
