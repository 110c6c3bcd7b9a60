#include "app/mgmt_download.h"

#include <memory>

#include "config/security_interface.h"
#include "foundation/message_pump.h"
#include "platform/sync.h"

unsigned RetrieveParametersThreadProc(CMgmtClient& client) {
  client.SetSuccess(false);
  client.SetSuccess(client.RetrieveParameters());
  return 0;
}

CMgmtDownload::CMgmtDownload()
    : m_client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials()) {}

bool CMgmtDownload::RunOnWorker() {
  std::unique_ptr<WorkerThread> thread(
      WorkerThread::Create([this] { RetrieveParametersThreadProc(m_client); }, true, false));
  if (thread == nullptr) return false;
  thread->Resume();
  Waitable* handles[] = {thread.get()};
  WaitWithMessagePump(1, handles);
  return true;
}
