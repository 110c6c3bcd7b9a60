/*
 * Runs each piece of work on its own thread and flags its end, so that Start can join finished
 * threads without waiting for live ones.
 */
#include "testsupport/thread_set.h"

namespace testsupport {

void ThreadSet::Start(std::function<void()> work) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(entries_, [](Entry& entry) {
    if (!*entry.done) return false;
    entry.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  entries_.push_back({std::thread([work = std::move(work), done] {
                        work();
                        *done = true;
                      }),
                      done});
}

void ThreadSet::JoinAll() {
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Taken out under the lock and joined outside it, so a long join blocks no Start.
    entries.swap(entries_);
  }
  for (Entry& entry : entries) entry.thread.join();
}

}  // namespace testsupport
