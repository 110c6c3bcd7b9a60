/*
 * Runs a parameter retrieval on a worker thread; its outcome stays in the client's success flag,
 * since the thread function's return value is discarded.
 */
#include "app/mgmt_download.h"

#include "config/security_interface.h"
#include "foundation/message_pump.h"

unsigned RetrieveParametersThreadProc(CMgmtClient& client) {
  client.SetSuccess(false);
  client.SetSuccess(client.RetrieveParameters());
  return 0;
}

CMgmtDownload::CMgmtDownload()
    : m_client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials()) {}

bool CMgmtDownload::RunOnWorker() {
  return RunOnWorkerWithMessagePump([this] { RetrieveParametersThreadProc(m_client); });
}
