#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <vector>

#include "platform/window_qt.h"

std::atomic<HWND> g_hwndTrafficView{nullptr};

struct WindowTarget {
  std::mutex mutex;
  QObject* object;  // guarded by mutex; null once the object is destroyed
};

namespace {

// Handles are never freed: a poster may hold one for the process's life.
std::vector<WindowTarget*>& Targets() {
  static auto* targets = new std::vector<WindowTarget*>;
  return *targets;
}
std::mutex g_targetsMutex;

// Swallows the application's quit request while a pumping wait runs, and wakes the loop: the
// request may be taken at the start of a pass that would then block for further input.
class QuitCatcher : public QObject {
 public:
  explicit QuitCatcher(QAbstractEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
  bool quitTaken = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit) return false;
    quitTaken = true;
    m_dispatcher->wakeUp();
    return true;
  }

 private:
  QAbstractEventDispatcher* m_dispatcher;
};

// Wakes the thread's event loop when a waited-for object may have become signalled. The wake-up
// stays pending until the loop next looks, so a signal between the check and the block is not
// lost.
class DispatcherWake : public WaitNotify {
 public:
  explicit DispatcherWake(QAbstractEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
  void Notify() override { m_dispatcher->wakeUp(); }

 private:
  QAbstractEventDispatcher* m_dispatcher;
};

int PlainWait(const std::vector<Waitable*>& objects) {
  uint32_t index = WaitForAny(objects, kInfinite);
  return index < objects.size() ? static_cast<int>(index) : -1;
}

}  // namespace

PrivateMessageEvent::PrivateMessageEvent(uint32_t message, WPARAM wParam, LPARAM lParam)
    : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

QEvent::Type PrivateMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

HWND RegisterWindow(QObject* object) {
  auto* target = new WindowTarget{{}, object};
  {
    std::lock_guard<std::mutex> lock(g_targetsMutex);
    Targets().push_back(target);
  }
  // Runs inside the object's destructor on its own thread, before Qt drops its queued events.
  QObject::connect(object, &QObject::destroyed, [target] {
    std::lock_guard<std::mutex> lock(target->mutex);
    target->object = nullptr;
  });
  return target;
}

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return false;
  std::lock_guard<std::mutex> lock(window->mutex);
  if (window->object == nullptr) return false;
  QCoreApplication::postEvent(window->object, new PrivateMessageEvent(message, wParam, lParam));
  return true;
}

int WaitForAnyPumpingMessages(int count, Waitable* const* objects) {
  if (count < 1 || objects == nullptr) return -1;
  const std::vector<Waitable*> list(objects, objects + count);
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return PlainWait(list);
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return PlainWait(list);

  QuitCatcher quit(dispatcher);
  app->installEventFilter(&quit);
  DispatcherWake wake(dispatcher);
  for (Waitable* object : list) object->AddWaiter(&wake);

  int result = -1;
  QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
  for (;;) {
    // What is queued is dispatched before the objects are looked at.
    dispatcher->processEvents(flags);
    if (quit.quitTaken) break;
    uint32_t index = WaitForAny(list, 0);
    if (index < list.size()) {
      result = static_cast<int>(index);
      break;
    }
    flags = QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents;
  }

  for (Waitable* object : list) object->RemoveWaiter(&wake);
  app->removeEventFilter(&quit);
  return result;
}
