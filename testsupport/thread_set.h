// Threads that serve one connection each, for the stand-ins: every Start joins the threads that
// have ended, so a long run keeps few; destruction joins the rest (their work must end on its
// own, e.g. on a stop flag the owner sets first).
//
// Safe to call from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class ThreadSet {
 public:
  ThreadSet() = default;
  ~ThreadSet() { JoinAll(); }
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;

  void Start(std::function<void()> work);
  void JoinAll();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex lock_;
  std::vector<Entry> entries_;  // guarded by lock_
};

}  // namespace testsupport
