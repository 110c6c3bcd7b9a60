#include "foundation/operator_alerts.h"

#include <set>

#include "foundation/log_writer.h"
#include "platform/window.h"

namespace {

// The queue lives as long as the program: workers may tell the operator until the last moment.
struct AlertQueue {
  CriticalSection lock;
  std::vector<std::string> pending;  // guarded by lock
  std::set<std::string> told;        // keys told and not cleared; guarded by lock
};

AlertQueue& Queue() {
  static AlertQueue* queue = new AlertQueue;
  return *queue;
}

void Show(const std::string& text) {
  {
    ScopedLock guard(Queue().lock);
    Queue().pending.push_back(text);
  }
  PostMessage(g_hwndTrafficView.load(), WM_OPERATOR_ALERT, 0, 0);
}

}  // namespace

void TellOperator(const std::string& text) {
  WriteLog(GetLogger(), "%s", text.c_str());
  Show(text);
}

bool TellOperatorOnce(const std::string& key, const std::string& text) {
  WriteLog(GetLogger(), "%s", text.c_str());
  {
    ScopedLock guard(Queue().lock);
    if (!Queue().told.insert(key).second) return false;
  }
  Show(text);
  return true;
}

void ClearOperatorAlert(const std::string& key) {
  ScopedLock guard(Queue().lock);
  Queue().told.erase(key);
}

std::vector<std::string> TakeOperatorAlerts() {
  std::vector<std::string> taken;
  ScopedLock guard(Queue().lock);
  taken.swap(Queue().pending);
  return taken;
}
