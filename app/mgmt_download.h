// The parameter download through a management client on the process's security interface.
// Built, run and destroyed on the window thread; the client is used meanwhile by the one worker
// thread of each run, which the window thread waits for.
#pragma once

#include "app/view_seams.h"
#include "config/mgmt_client.h"

// One RetrieveParameters run: the client's success flag cleared, then set to its result.
unsigned RetrieveParametersThreadProc(CMgmtClient& client);

class CMgmtDownload : public CParameterDownload {
 public:
  CMgmtDownload();

  // A worker thread made suspended and not deleted on its own, resumed, waited for while
  // window messages flow, then deleted.
  bool RunOnWorker() override;
  bool Succeeded() const override { return m_client.GetSuccess(); }
  std::string GetLastErrorText() const override { return m_client.GetLastErrorText(); }
  void Disconnect() override { m_client.Disconnect(); }

 private:
  CMgmtClient m_client;
};
