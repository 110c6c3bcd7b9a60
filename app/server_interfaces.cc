#include "app/server_interfaces.h"

#include "app/mgmt_download.h"

bool CServerInterfaces::StartHostInterface() { return true; }

void CServerInterfaces::StopHostInterface() {}

std::unique_ptr<CParameterDownload> CServerInterfaces::NewParameterDownload() {
  return std::make_unique<CMgmtDownload>();
}
