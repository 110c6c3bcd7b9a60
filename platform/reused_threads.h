// Threads for bodies that each need a thread of their own, such as the host link's request
// workers: a body goes to a thread that has finished an earlier one and waits idle, or to a new
// thread when none waits, so that no body ever waits behind another. Making and ending a thread
// for every body costs more than the work of a short one. At most idleKept threads wait idle;
// one that finishes beyond them ends.
//
// Safe to call from any thread. Never destroyed: idle threads wait on it for as long as the
// process lives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class ReusedThreads {
 public:
  // stackBytes as WorkerThread::Create takes it.
  ReusedThreads(size_t stackBytes, size_t idleKept) : stackBytes_(stackBytes), idleKept_(idleKept) {}
  ReusedThreads(const ReusedThreads&) = delete;
  ReusedThreads& operator=(const ReusedThreads&) = delete;

  // False when the body found no idle thread and no thread could be made; it did not run then.
  bool Run(std::function<void()> body);

 private:
  void Serve(std::function<void()> body);

  const size_t stackBytes_;
  const size_t idleKept_;
  std::mutex lock_;
  std::condition_variable handed_;
  std::deque<std::function<void()>> bodies_;  // handed to idle threads, not yet taken
  size_t idle_ = 0;                           // threads waiting for a body
};
