// The application: start-up (one instance, the socket library, the log folder, the merchant
// parameters, the crypto service, the security interface, the main window) and shutdown, which
// releases what start-up took and runs in full after a failed start too.
// Window thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clientserver/pos_server.h"
#include "platform/window.h"

class CMainFrame;

class CHostApp {
 public:
  // The POS server listens on posPort (9000 in the program).
  explicit CHostApp(int posPort = CPosServer::kDefaultPort);
  CHostApp(const CHostApp&) = delete;
  CHostApp& operator=(const CHostApp&) = delete;
  ~CHostApp();

  // True when the message loop is to run; every failure has shown its message. The arguments
  // are the command line after the program name: "--pos-port N" or nothing.
  bool InitInstance(const std::vector<std::string>& arguments = {});
  // Runs the message loop, then destroys the main window (and with it the interface objects).
  int Run();
  // The exit code.
  int ExitInstance();
  // True when the socket library runs at version 2.0.
  bool InitWinsock();
  // Carries out the command line; false (usage on standard error) for one it does not know.
  bool ProcessShellCommand(const std::vector<std::string>& arguments);

  CMainFrame* MainFrame() const { return m_frame.get(); }

 private:
  int m_posPort;
  InstanceLock* m_hMutex = nullptr;  // the single-instance lock while held
  bool m_winsockStarted = false;
  std::unique_ptr<CMainFrame> m_frame;
};
