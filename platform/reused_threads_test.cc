#include "platform/reused_threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testsupport/log_folder.h"

namespace {

// How many of the threads are still there.
size_t Living(const std::set<pid_t>& threads) {
  size_t count = 0;
  for (pid_t thread : threads) count += std::filesystem::exists("/proc/self/task/" + std::to_string(thread)) ? 1 : 0;
  return count;
}

// Bodies that run at once get a thread each; later ones run on the threads that wait idle; those
// beyond the kept number end.
TEST(ReusedThreadsTest, BodiesNeverWaitForEachOtherAndFinishedThreadsAreReused) {
  constexpr int kAtOnce = 6;
  constexpr size_t kKept = 4;
  // Never destroyed, as the program's: its idle threads wait on it to the end.
  static ReusedThreads* const pool = new ReusedThreads(0, kKept);
  ReusedThreads& threads = *pool;
  std::mutex lock;
  std::set<pid_t> first, second;
  std::latch allRunning(kAtOnce);
  std::atomic<int> done{0};
  for (int i = 0; i < kAtOnce; ++i) {
    ASSERT_TRUE(threads.Run([&] {
      {
        std::lock_guard<std::mutex> guard(lock);
        first.insert(gettid());
      }
      allRunning.arrive_and_wait();  // holds until every body runs: none waits behind another
      ++done;
    }));
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return done == kAtOnce; }, 5000));
  EXPECT_EQ(first.size(), static_cast<size_t>(kAtOnce));
  ASSERT_TRUE(testsupport::Eventually([&] { return Living(first) == kKept; }, 5000))
      << "the threads beyond the kept number end";

  done = 0;
  for (int i = 0; i < static_cast<int>(kKept); ++i) {
    ASSERT_TRUE(threads.Run([&] {
      std::lock_guard<std::mutex> guard(lock);
      second.insert(gettid());
      ++done;
    }));
  }
  ASSERT_TRUE(testsupport::Eventually([&] { return done == static_cast<int>(kKept); }, 5000));
  for (pid_t thread : second) EXPECT_EQ(first.count(thread), 1u) << "ran on a new thread";
  EXPECT_EQ(Living(first), kKept);
}

}  // namespace
