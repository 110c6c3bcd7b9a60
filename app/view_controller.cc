/*
 * Starts and stops the program's interfaces in a fixed order and keeps the operator informed. A
 * start retrieves the parameters at most once per process and checks the configuration; it then
 * brings up the reversal worker, the host interface, dial backup where the transport asks for it,
 * and last the server for clients. A stop first ends the accepting of clients, then the other
 * parts, and finally drains and destroys the server. Stop steps that may block run beside a
 * message pump, and a status title is given only while m_server is set.
 */
#include "app/view_controller.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include "app/traffic_lines.h"
#include "config/parameter_store.h"
#include "foundation/log_writer.h"
#include "foundation/message_pump.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "transaction/transaction_queue.h"

namespace {

// Belongs to the process and not to a controller, so neither a restart of the interfaces nor a
// second controller retrieves again.
std::atomic<bool> g_parametersRetrieved{false};

constexpr uint32_t kDrainStepMs = 500;
constexpr uint32_t kDrainGraceMs = 5000;

std::string CurrentParam(int number) { return g_ParameterStore.GetParameters().GetTable().GetParamValue(number); }

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A step that blocks runs beside the window thread, which keeps painting and taking its
// messages (traffic lines, "Please Wait . . .") until the step ends.
void RunPumping(const std::function<void()>& step) {
  // When the pump reports false, the step runs on this thread, so it is carried out in either
  // case; the window then takes no messages until it ends. RunPumping returns after the step,
  // which lets callers pass steps that capture locals by reference.
  if (!RunOnWorkerWithMessagePump(step)) step();
}

// Waits in steps until no session is left, then for the grace time more, each step first
// waiting again while sessions are left.
void DrainClients(const CPosServer& server) {
  const uint32_t step = FixedDuration(kDrainStepMs);
  while (server.GetConnectionCount() != 0) SleepMs(step);
  // The grace time starts when the count has first reached zero and is not started again. A
  // session that appears meanwhile is waited for in full, and that wait counts against the grace
  // time.
  const uint32_t graceStart = GetTickCount();
  while (ElapsedTicks(graceStart, GetTickCount()) < FixedDuration(kDrainGraceMs)) {
    while (server.GetConnectionCount() > 0) SleepMs(step);
    SleepMs(step);
  }
}

// Ends the progress dialog however the start or stop leaves.
class ProgressScope {
 public:
  explicit ProgressScope(CProgressShow& show) : m_show(show) { m_show.BeginProgress(); }
  ~ProgressScope() { m_show.EndProgress(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  CProgressShow& m_show;
};

}  // namespace

bool ParametersRetrieved() { return g_parametersRetrieved.load(); }
void ResetParametersRetrievedForTests() { g_parametersRetrieved = false; }

// Equal counts, together with each number of the first table being found in the second, mean that
// both hold the same numbers, so no pass the other way is needed. Format, key and value must agree
// too: one differing value is enough for false.
bool ParamMapsEqual(const CParamTable& first, const CParamTable& second) {
  if (first.GetCount() != second.GetCount()) return false;
  for (const auto& [number, record] : first.Records()) {
    const CParamRecord* other = second.Find(number);
    if (other == nullptr) return false;
    const CParamFormat& a = record.GetFormat();
    const CParamFormat& b = other->GetFormat();
    if (a.GetType() != b.GetType() || a.GetMinLength() != b.GetMinLength() ||
        a.GetMaxLength() != b.GetMaxLength() || a.IsLengthChecked() != b.IsLengthChecked() ||
        record.GetKey() != other->GetKey() || record.GetValue() != other->GetValue()) {
      return false;
    }
  }
  return true;
}

CViewController::CViewController(CViewShell& shell, CViewInterfaces& interfaces, int posPort)
    : m_shell(shell), m_interfaces(interfaces), m_posPort(posPort) {}

CViewController::~CViewController() = default;

// An unusable configuration ends the start before any interface runs, so there is nothing to stop.
// If the reversal worker or dial backup fails, or the operator gives up on the host interface,
// StopInterfaces takes down what was already started.
void CViewController::OnStartInterfaces() {
  m_shell.PostShowOffline();
  ProgressScope progress(m_shell);
  // Fifty milliseconds of message handling, in which the posted offline notice and the progress
  // dialog can be dealt with before the steps below.
  RunPumping([] { SleepMs(50); });

  if (!g_parametersRetrieved.load()) {
    m_shell.SetProgressText("Retrieving Parameters ...");
    // Set first: one try per process, whatever its outcome.
    g_parametersRetrieved = true;
    RetrieveParameters();
  }
  if (!CheckConfiguration()) return;

  // Emptied before the reversal worker starts, so entries left from an earlier run are gone by
  // then.
  g_TransactionQueue.Clear();

  m_shell.SetProgressText("Starting the Server Transaction Reversal Thread ...");
  if (!m_interfaces.StartReverseWorker()) {
    ShowMessageBox("Failed to Start Server Transaction Reversal Thread!", MB_OK);
    WriteLog(GetLogger(), "%s", "Failed to Start Server Transaction Reversal Thread!");
    StopInterfaces();
    return;
  }

  m_shell.SetProgressText("Doing Service Discovery to Stelvar Data (Datawire) ...");
  // There is no limit on the tries: only a success or an answer other than Yes ends the loop.
  while (!m_interfaces.StartHostInterface()) {
    if (ShowMessageBox("Retry?", MB_YESNO) != IDYES) {
      StopInterfaces();
      return;
    }
  }

  // In the setup dialog's numbering 1 is IP with dial backup and 2 is dial only; 0, IP only, skips
  // this step.
  const long long transport = LeadingDigits(CurrentParam(PARAM_TRANSPORT_METHOD));
  if (transport == 1 || transport == 2) {
    m_shell.SetProgressText("Starting Dial Backup Support...");
    const int comPort = static_cast<int>(LeadingDigits(CurrentParam(PARAM_MODEM_COM_PORT)));
    if (!m_interfaces.StartDialBackup(comPort)) {
      ShowMessageBox(m_interfaces.GetDialBackupLastErrorText(), MB_OK);
      StopInterfaces();
      return;
    }
  }

  m_shell.SetProgressText("Initializing Client TCP/IP Interface....");
  if (m_server == nullptr) {
    // The nothrow form gives null when memory runs out, which is what the check below relies on. A
    // server still held from an earlier start is used again; after StopInterfaces a new one is
    // made.
    m_server.reset(new (std::nothrow) CPosServer(m_posPort));
    if (m_server == nullptr) {
      StopInterfaces();
      ShowMessageBox("Failed to Allocate memory for TCP/IP Server!", MB_OK);
      return;
    }
  }
  const int result = m_server->Start();
  if (result != 0) {
    ShowMessageBox("Failed to start TCP/IP Server!", MB_OK);
    WriteLog(GetLogger(), "Failed to initialize TCP/IP Server interface return code: %d.", result);
    return;
  }
  WriteLog(GetLogger(), "%s", "TCP/IP Server initialized successfully.");
  m_shell.StartStatusTimer();
  WriteLog(GetLogger(), "%s", "Interfaces initialized successfully.");
}

void CViewController::RetrieveParameters() {
  std::unique_ptr<CParameterDownload> download = m_interfaces.NewParameterDownload();
  // The outcome is not looked at: the configuration check judges what the store holds.
  if (download != nullptr) download->RunOnWorker();
}

// Table and version both equal to the defaults mean that nothing was configured. An equal version
// with a differing table, for example a merchant ID filled in, is accepted. A differing version is
// reported as a problem with the file.
bool CViewController::CheckConfiguration() {
  CParamSet defaults;
  defaults.ResetToDefaults();
  const CParamSet current = g_ParameterStore.GetParameters();
  if (ParamMapsEqual(defaults.GetTable(), current.GetTable()) && defaults.GetVersion() == current.GetVersion()) {
    ShowMessageBox("Configuration not Set! - Use Setup | Merchant Parameters", MB_OK);
    return false;
  }
  if (g_ParameterStore.GetParameters().GetVersion() == defaults.GetVersion()) return true;
  ShowMessageBox("Problem reading Configuration File - Use Setup | Merchant Parameters", MB_OK);
  return false;
}

// Also called to undo a partial start, so m_server may be null here and the stop calls on
// m_interfaces must accept parts that never started.
void CViewController::StopInterfaces() {
  m_shell.KillStatusTimer();
  // When called from OnStartInterfaces, whose own scope is still open, the shell gets a second
  // BeginProgress before the first EndProgress, so the calls nest.
  ProgressScope progress(m_shell);

  m_shell.SetProgressText("Stopping New Client Connections ...");
  int acceptResult = 0;
  if (m_server != nullptr) RunPumping([this, &acceptResult] { acceptResult = m_server->StopAccepting(); });
  // The operator is told of the failure, but the stop goes on with the remaining parts.
  if (acceptResult == 1) ShowMessageBox("Error Stopping TCP/IP Accept thread!", MB_OK);

  m_shell.SetProgressText("Shutting down the Server Transaction Reversal Thread ...");
  RunPumping([this] { m_interfaces.StopReverseWorker(); });

  m_shell.SetProgressText("Shutting down Stelvar Data (Datawire) Interface ...");
  RunPumping([this] { m_interfaces.StopHostInterface(); });

  m_shell.SetProgressText("Shutting down Dial Backup...");
  RunPumping([this] { m_interfaces.StopDialBackup(); });

  m_shell.SetProgressText("Shutting down Clients...");
  if (m_server != nullptr) {
    m_server->GoingDown = 1;
    // Taken off the view first: the status title reads it while the drain runs.
    std::unique_ptr<CPosServer> server = std::move(m_server);
    // The destructor waits for the last sessions.
    RunPumping([&server] {
      DrainClients(*server);
      // Destroyed inside the step, so that the destructor's wait does not hold up the window
      // thread.
      server.reset();
    });
  }

  WriteLog(GetLogger(), "%s", "Interfaces Stopped.");
}

// No value means no server: before the first one is made, and from the moment a stop has taken it
// off the controller, even while its last sessions are still draining.
std::optional<std::string> CViewController::StatusTitleNow(std::time_t now) const {
  if (m_server == nullptr) return std::nullopt;
  return StatusTitle(CurrentParam(PARAM_PARTNER_NAME), g_TransactionQueue.GetCount(), m_server->GetConnectionCount(),
                     now);
}

std::string CViewController::OfflineTitleNow() const { return OfflineTitle(CurrentParam(PARAM_PARTNER_NAME)); }
