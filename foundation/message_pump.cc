#include "foundation/message_pump.h"

#include <memory>

int WaitWithMessagePump(int count, Waitable* const* handles) {
  return WaitForAnyPumpingMessages(count, handles);
}

bool RunOnWorkerWithMessagePump(std::function<void()> work) {
  std::unique_ptr<WorkerThread> thread(WorkerThread::Create(std::move(work), true, false));
  if (thread == nullptr) return false;
  thread->Resume();
  Waitable* handles[] = {thread.get()};
  // A quit taken meanwhile ends the pumping; the thread is still waited for, since its work
  // uses the caller's objects.
  WaitWithMessagePump(1, handles);
  return true;
}
