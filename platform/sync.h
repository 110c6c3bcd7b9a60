// Synchronisation services: events, waits on several objects, worker threads, locks.
// Every operation is safe to call from any thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;      // first index of a successful wait
constexpr uint32_t kWaitTimeout = 258;    // no object was signalled in time

// Someone blocked on one or more waitables; told when any of them may have become signalled.
class WaitNotify {
 public:
  virtual void Notify() = 0;

 protected:
  ~WaitNotify() = default;
};

// An object that can be waited for: an event or a thread's end.
class Waitable {
 public:
  Waitable() = default;
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
  virtual ~Waitable() = default;

  // Consumes the signal when signalled (an auto-reset event resets); true when it was signalled.
  bool TryAcquire();
  bool IsSignalled() const;

  // The notifier is told after every change that may signal this object, until removed.
  void AddWaiter(WaitNotify* waiter);
  void RemoveWaiter(WaitNotify* waiter);

 protected:
  // Called with the state lock held.
  virtual bool SignalledLocked() const = 0;
  virtual void ConsumeLocked() {}
  // Changes the state under the lock, then wakes every waiter.
  void ChangeState(const std::function<void()>& change);

 private:
  mutable std::mutex mutex_;
  std::vector<WaitNotify*> waiters_;  // guarded by mutex_
};

class Event : public Waitable {
 public:
  Event(bool manualReset, bool initiallySet);

  void Set();
  void Reset();
  // Releases the current waiters (all for manual reset, one for auto reset) and leaves it clear.
  void Pulse();
  // True when signalled within the time-out (an auto-reset event is consumed).
  bool Wait(uint32_t timeoutMs = kInfinite);

 protected:
  bool SignalledLocked() const override { return set_; }
  void ConsumeLocked() override;

 private:
  const bool manualReset_;
  bool set_;  // guarded by the base's lock
};

// Index of the lowest signalled object (consuming it), or kWaitTimeout.
uint32_t WaitForAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs);
inline uint32_t WaitForOne(Waitable& object, uint32_t timeoutMs) { return WaitForAny({&object}, timeoutMs); }

// A worker thread. Signalled once the body has returned.
class WorkerThread : public Waitable {
 public:
  // An auto-deleting thread deletes itself when its body returns; nobody may wait for it then.
  // A suspended thread runs its body only after Resume(). A stack size of 0 is the system's
  // default; another is what the body needs (sanitizer builds give it more). Null when no thread
  // could be made.
  static WorkerThread* Create(std::function<void()> body, bool suspended, bool autoDelete,
                              size_t stackBytes = 0);

  void Resume();
  // True when the thread has ended within the time-out.
  bool Join(uint32_t timeoutMs = kInfinite);
  bool HasEnded() const { return IsSignalled(); }
  // Waits for the end of a started thread; a never-resumed thread ends without running its body.
  ~WorkerThread() override;

 protected:
  bool SignalledLocked() const override { return ended_; }

 private:
  WorkerThread(std::function<void()> body, bool autoDelete);
  static void* Start(void* self);
  void Run();

  std::function<void()> body_;
  const bool autoDelete_;
  Event resumed_{true, false};
  std::atomic<bool> cancelled_{false};
  bool ended_ = false;  // guarded by the base's lock
  pthread_t thread_{};
  bool joinable_ = false;
};

// Recursive, since an owner may re-enter.
using CriticalSection = std::recursive_mutex;
using ScopedLock = std::lock_guard<std::recursive_mutex>;
