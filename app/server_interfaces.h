// The interface objects of the running server, held by the main view for the life of the
// window: the reversal worker, the host interface and the dial backup, constructed in that order
// and destroyed in the reverse order. Window thread only.
#pragma once

#include "app/view_seams.h"
#include "dialbackup/dial_backup.h"
#include "hostlink/reverse_worker.h"
#include "hostlink/stelvar_data_interface.h"

class CServerInterfaces : public CViewInterfaces {
 public:
  CServerInterfaces() = default;

  bool StartReverseWorker() override { return m_reverseWorker.Start(); }
  void StopReverseWorker() override { m_reverseWorker.Stop(); }
  bool StartHostInterface() override { return m_hostInterface.Start(); }
  void StopHostInterface() override { m_hostInterface.Stop(); }
  bool StartDialBackup(int comPort) override { return m_dialBackup.Start(comPort); }
  std::string GetDialBackupLastErrorText() override { return m_dialBackup.GetLastErrorText(); }
  void StopDialBackup() override { m_dialBackup.Stop(); }
  std::unique_ptr<CParameterDownload> NewParameterDownload() override;

 private:
  CReverseWorker m_reverseWorker;
  CStelvarDataInterface m_hostInterface;
  CDialBackup m_dialBackup;
};
