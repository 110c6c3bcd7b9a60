/*
 * Makes a new management-client download for each request, owned by the caller.
 */
#include "app/server_interfaces.h"

#include "app/mgmt_download.h"

std::unique_ptr<CParameterDownload> CServerInterfaces::NewParameterDownload() {
  return std::make_unique<CMgmtDownload>();
}
