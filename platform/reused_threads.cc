/*
 * Pairs bodies with idle threads through a queue and two counts under one lock, starting a thread
 * when no idle one is unclaimed.
 */
#include "platform/reused_threads.h"

#include "platform/sync.h"

bool ReusedThreads::Run(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A notified thread counts as idle until it wakes, so queued bodies are set against it: with 2
    // idle and 2 queued, a third body gets a new thread.
    if (idle_ > bodies_.size()) {
      bodies_.push_back(std::move(body));
      handed_.notify_one();
      return true;
    }
  }
  WorkerThread* thread = WorkerThread::Create(
      [this, first = std::move(body)]() mutable { Serve(std::move(first)); }, true, true, stackBytes_);
  if (thread == nullptr) return false;
  thread->Resume();
  return true;
}

void ReusedThreads::Serve(std::function<void()> body) {
  for (;;) {
    body();
    body = nullptr;  // what the body held goes before the wait
    std::unique_lock<std::mutex> lock(lock_);
    if (idle_ >= idleKept_) return;
    ++idle_;
    handed_.wait(lock, [this] { return !bodies_.empty(); });
    --idle_;
    body = std::move(bodies_.front());
    bodies_.pop_front();
  }
}
