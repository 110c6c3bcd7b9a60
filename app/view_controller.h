// What the main view decides: the interface start and stop in their fixed order, the
// configuration check, the first parameter download of the process, and the status title.
// Window thread only.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "app/view_seams.h"
#include "clientserver/pos_server.h"
#include "config/param_table.h"

class CViewController {
 public:
  // The shell and the interfaces outlive the controller. The POS server listens on posPort.
  CViewController(CViewShell& shell, CViewInterfaces& interfaces, int posPort = CPosServer::kDefaultPort);
  CViewController(const CViewController&) = delete;
  CViewController& operator=(const CViewController&) = delete;
  // Deletes the client server when one is held.
  ~CViewController();

  // The interface start (WM_START_INTERFACES, and after the setup dialog).
  void OnStartInterfaces();
  // The interface stop (WM_STOP_INTERFACES, failed starts, before a restart).
  void StopInterfaces();
  // True when the stored set may be used; otherwise its message has been shown.
  bool CheckConfiguration();
  // The first start's download: runs it once, whatever its outcome.
  void RetrieveParameters();

  // The status title at a timer tick; none while no client server is held.
  std::optional<std::string> StatusTitleNow(std::time_t now) const;
  std::string OfflineTitleNow() const;

  bool HoldsPosServer() const { return m_server != nullptr; }

 private:
  CViewShell& m_shell;
  CViewInterfaces& m_interfaces;
  const int m_posPort;
  std::unique_ptr<CPosServer> m_server;
};

// True when both tables hold the same records: number, format, name and value, exactly.
bool ParamMapsEqual(const CParamTable& first, const CParamTable& second);

// The process-wide parameters-retrieved flag: set by the first interface start, never cleared
// in the program.
bool ParametersRetrieved();
void ResetParametersRetrievedForTests();
