#include "app/host_app.h"

#include <errno.h>
#include <sys/stat.h>

#include <QApplication>
#include <cstdio>

#include "app/app_texts.h"
#include "app/main_frame.h"
#include "app/qrv_view.h"
#include "app/server_interfaces.h"
#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "foundation/crypto_service.h"
#include "foundation/log_writer.h"
#include "foundation/operator_alerts.h"
#include "platform/message_box.h"
#include "foundation/text_helpers.h"
#include "platform/net.h"
#include "platform/settings.h"

namespace {

const char kUsage[] =
    "usage: qrv_server [--pos-port N]\n"
    "  --pos-port N  listen for POS clients on port N instead of 9000 (a second server beside a\n"
    "                running one, for tests and local runs)\n";

// A start-up that cannot go on: the design's text, then what failed where when the system said,
// shown to the operator and kept in the log.
void TellFatalStart(const std::string& text, const std::string& fault = {}) {
  const std::string shown = fault.empty() ? text : text + "\r\n" + fault;
  WriteLog(GetLogger(), "%s", shown.c_str());
  ShowMessageBox(shown, MB_OK);
}

}  // namespace

CHostApp::CHostApp(int posPort) : m_posPort(posPort) {}

CHostApp::~CHostApp() = default;

bool CHostApp::InitInstance(const std::vector<std::string>& arguments) {
  std::string lockError;
  m_hMutex = CreateInstanceLock(kInstanceMutexName, lockError);
  if (m_hMutex == nullptr) {
    // Nothing failed: another server runs. The box keeps its own text; the log says which lock.
    WriteLog(GetLogger(), "%s", lockError.c_str());
    TellFatalStart("Only one instance of QRV Stelvar TCPIP may be run at a time!");
    return false;
  }
  // A failure shows later as socket errors.
  InitWinsock();

  if (mkdir(kLogFolder, 0700) != 0 && errno != EEXIST) {
    ShowMessageBox("Unable to create Log Directory - logging disabled!", MB_OK);
  }

  if (!g_ParameterStore.LoadParameters()) {
    TellFatalStart("Failed ->" + g_ParameterStore.GetLastError().text);
    return false;
  }
  if (!g_CryptoService.StartCrypto()) {
    g_CryptoService.StopCrypto();
    TellFatalStart("Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!",
                   g_CryptoService.StartFault());
    return false;
  }
  if (!g_SecurityInterface.Initialize()) {
    g_SecurityInterface.Release();
    TellFatalStart("Could Not Start SSPI \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!");
    return false;
  }

  if (!ProcessShellCommand(arguments)) return false;
  m_frame = std::make_unique<CMainFrame>(std::make_unique<CServerInterfaces>(), m_posPort);
  if (!m_frame->OnCreate()) return false;
  m_frame->View()->OnInitialUpdate();
  m_frame->showNormal();

  WriteLog(GetLogger(), "Server Startup %s", kProductVersion.c_str());
  WriteLog(GetLogger(), "%s", " ** STANDARD PRODUCT **");
  // The shipped keys stand in for an ignored or damaged secrets file, which logins then fail on.
  if (const std::string problem = SecretsFileProblem(); !problem.empty()) TellOperator(problem);
  return true;
}

int CHostApp::Run() {
  const int result = QApplication::exec();
  m_frame.reset();
  return result;
}

int CHostApp::ExitInstance() {
  m_frame.reset();
  g_SecurityInterface.Release();
  g_CryptoService.StopCrypto();
  ReleaseInstanceLock(m_hMutex);
  m_hMutex = nullptr;
  if (m_winsockStarted) NetCleanup();
  m_winsockStarted = false;
  WriteLog(GetLogger(), "%s", "Server Shutdown . . .");
  return 0;
}

bool CHostApp::InitWinsock() {
  NetRaiseDescriptorLimit();  // a burst of POS connections must not use up the soft limit of 1,024
  m_winsockStarted = NetStartup(2, 0) == 0;
  return m_winsockStarted;
}

bool CHostApp::ProcessShellCommand(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const bool portFollows = arguments[i] == "--pos-port" && i + 1 < arguments.size();
    const std::string port = portFollows ? arguments[i + 1] : "";
    if (!portFollows || port.empty() || port.size() > 5 || !IsAllDigits(port) || LeadingDigits(port) < 1 ||
        LeadingDigits(port) > 65535) {
      std::fputs(kUsage, stderr);
      return false;
    }
    m_posPort = static_cast<int>(LeadingDigits(port));
    ++i;
  }
  return true;
}
