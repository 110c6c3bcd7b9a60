#include "app/server_interfaces.h"

bool CServerInterfaces::StartHostInterface() { return true; }

void CServerInterfaces::StopHostInterface() {}

bool CServerInterfaces::StartDialBackup(int) { return true; }

std::string CServerInterfaces::GetDialBackupLastErrorText() { return ""; }

void CServerInterfaces::StopDialBackup() {}

std::unique_ptr<CParameterDownload> CServerInterfaces::NewParameterDownload() { return nullptr; }
