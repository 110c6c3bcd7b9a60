/*
 * Provides objects that threads can wait for, the wait itself, and worker threads built on both.
 * Each object guards its state and its list of waiters with its own mutex. A wait tries to take an
 * object, registers a notifier with each one, tries again and then sleeps until a state change
 * wakes it. A worker thread is such an object too: its body starts once an inner event is set, and
 * its end is a state change that releases a join.
 */
#include "platform/sync.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>

// Test and consumption share one lock, so a single set of an auto-reset event releases a single
// taker.
bool Waitable::TryAcquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SignalledLocked()) return false;
  ConsumeLocked();
  return true;
}

bool Waitable::IsSignalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SignalledLocked();
}

void Waitable::AddWaiter(WaitNotify* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiters_.push_back(waiter);
}

void Waitable::RemoveWaiter(WaitNotify* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

// The change runs with mutex_ held and must not call a locking method of the same object. Notify
// takes the waiter's mutex inside this one, so a waiter must not hold its own while it calls an
// object.
void Waitable::ChangeState(const std::function<void()>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change();
  // Notified under the lock so that a waiter cannot be removed and destroyed meanwhile.
  for (WaitNotify* waiter : waiters_) waiter->Notify();
}

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
  ChangeState([this] { set_ = true; });
}

void Event::Reset() {
  ChangeState([this] { set_ = false; });
}

void Event::Pulse() {
  // Waiters woken by the set take it before it is cleared only if they are already running;
  // like the platform's pulse, this is best effort.
  Set();
  std::this_thread::yield();
  Reset();
}

void Event::ConsumeLocked() {
  if (!manualReset_) set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) { return WaitForOne(*this, timeoutMs) == kWaitObject0; }

namespace {

class CvNotify : public WaitNotify {
 public:
  void Notify() override {
    std::lock_guard<std::mutex> lock(mutex);
    woken = true;
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  // Remembers a notification that arrives while the waiter is not asleep yet.
  bool woken = false;
};

// Stops at the first success, so later objects keep their signal: with 1 and 2 set, 1 is taken and
// 2 stays set.
uint32_t AcquireLowest(const std::vector<Waitable*>& objects) {
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->TryAcquire()) return static_cast<uint32_t>(i);
  }
  return kWaitTimeout;
}

}  // namespace

uint32_t WaitForAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs) {
  uint32_t index = AcquireLowest(objects);
  if (index != kWaitTimeout || timeoutMs == 0) return index;

  CvNotify notify;
  // Registered before the second look; a signal that falls between the first look and this line
  // would otherwise go unnoticed.
  for (Waitable* object : objects) object->AddWaiter(&notify);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    index = AcquireLowest(objects);
    if (index != kWaitTimeout) break;
    std::unique_lock<std::mutex> lock(notify.mutex);
    if (!notify.woken) {
      if (timeoutMs == kInfinite) {
        notify.cv.wait(lock, [&] { return notify.woken; });
      } else if (!notify.cv.wait_until(lock, deadline, [&] { return notify.woken; })) {
        // Released first because TryAcquire locks the object, and ChangeState takes these two
        // locks in the opposite order.
        lock.unlock();
        index = AcquireLowest(objects);  // a last look: a signal may race the deadline
        break;
      }
    }
    // Cleared before the objects are looked at again, so a notification during that look ends the
    // next sleep at once.
    notify.woken = false;
  }
  // The notifier lives on this stack frame, so each object has to forget it before the return.
  for (Waitable* object : objects) object->RemoveWaiter(&notify);
  return index;
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackScale = 4;  // instrumented frames are several times larger
#else
constexpr size_t kStackScale = 1;
#endif

// The attributes for a thread with the stack asked for; false when the system refuses them.
bool StackAttributes(pthread_attr_t& attributes, size_t stackBytes) {
  if (pthread_attr_init(&attributes) != 0) return false;
  if (stackBytes == 0) return true;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounded up to whole pages: with 4096-byte pages, 100000 becomes 25 pages, or 102400 bytes.
  const size_t wanted = std::max(stackBytes * kStackScale, static_cast<size_t>(PTHREAD_STACK_MIN));
  if (pthread_attr_setstacksize(&attributes, (wanted + page - 1) / page * page) == 0) return true;
  pthread_attr_destroy(&attributes);
  return false;
}

}  // namespace

WorkerThread* WorkerThread::Create(std::function<void()> body, bool suspended, bool autoDelete, size_t stackBytes) {
  pthread_attr_t attributes;
  if (!StackAttributes(attributes, stackBytes)) return nullptr;
  if (autoDelete) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto* thread = new WorkerThread(std::move(body), autoDelete);
  thread->joinable_ = !autoDelete;
  const bool started = pthread_create(&thread->thread_, &attributes, &WorkerThread::Start, thread) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    // Keeps the destructor from joining a thread that never started.
    thread->joinable_ = false;
    delete thread;  // the system has no thread to give
    return nullptr;
  }
  // Once resumed, an auto-deleting thread may finish and free itself at any moment, so its pointer
  // must not be relied on afterwards.
  if (!suspended) thread->Resume();
  return thread;
}

WorkerThread::WorkerThread(std::function<void()> body, bool autoDelete)
    : body_(std::move(body)), autoDelete_(autoDelete) {}

void* WorkerThread::Start(void* self) {
  static_cast<WorkerThread*>(self)->Run();
  return nullptr;
}

void WorkerThread::Resume() { resumed_.Set(); }

void WorkerThread::Run() {
  // Holds the new thread back until Resume, or until the destructor releases it with cancelled_
  // set, which skips the body.
  resumed_.Wait();
  if (!cancelled_) body_();
  if (autoDelete_) {
    delete this;
    return;
  }
  ChangeState([this] { ended_ = true; });
}

bool WorkerThread::Join(uint32_t timeoutMs) { return WaitForOne(*this, timeoutMs) == kWaitObject0; }

WorkerThread::~WorkerThread() {
  // An auto-deleting thread is detached and deleted by itself; nothing is waited for then.
  if (!resumed_.IsSignalled()) {
    // Set before the event, so that the thread finds it when it wakes.
    cancelled_ = true;
    resumed_.Set();
  }
  if (joinable_) pthread_join(thread_, nullptr);
}
