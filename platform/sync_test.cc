/*
 * Runs events, waits on several objects and worker threads against real time, then checks tick
 * arithmetic and scaled durations. A wait with time-out 0 probes a state without blocking, and a
 * successful probe of an auto-reset event also clears it. A worker that does not delete itself
 * belongs to the test, which deletes it before the locals its body captures go out of scope.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

#include "platform/clock.h"

TEST(EventTest, ManualResetStaysSetAutoResetIsConsumed) {
  Event manual(true, false);
  Event autoReset(false, false);
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  autoReset.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(autoReset.Wait(0));
  EXPECT_FALSE(autoReset.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(10));
}

TEST(EventTest, WaitTimesOutAndWakesOnSetFromAnotherThread) {
  Event event(true, false);
  const uint32_t start = GetTickCount();
  EXPECT_FALSE(event.Wait(50));
  // Allows 5 ms less than the 50 asked for, so tick granularity cannot fail the test.
  EXPECT_GE(ElapsedTicks(start, GetTickCount()), 45u);

  WorkerThread* setter = WorkerThread::Create([&] { event.Set(); }, false, false);
  EXPECT_TRUE(event.Wait(kInfinite));
  EXPECT_TRUE(setter->Join(1000));
  delete setter;
}

TEST(WaitForAnyTest, LowestSignalledIndexWins) {
  Event a(true, false), b(true, true), c(false, true);
  // Only the winner is consumed: b, being manual-reset, stays set, and c keeps its signal for the
  // next wait.
  EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), 1u);
  EXPECT_EQ(WaitForAny({&a, &c, &b}, 0), 1u);  // auto-reset c is consumed
  EXPECT_EQ(WaitForAny({&a, &c}, 0), kWaitTimeout);
}

TEST(WaitForAnyTest, WakesForThreadEnd) {
  Event never(true, false);
  Event go(true, false);
  WorkerThread* worker = WorkerThread::Create([&] { go.Wait(); }, true, false);
  // The suspended worker has not ended, so this wait must run out.
  EXPECT_EQ(WaitForAny({&never, worker}, 20), kWaitTimeout);
  worker->Resume();
  go.Set();
  EXPECT_EQ(WaitForAny({&never, worker}, 2000), 1u);
  EXPECT_TRUE(worker->HasEnded());
  delete worker;
}

TEST(WorkerThreadTest, SuspendedThreadDeletedUnresumedNeverRuns) {
  std::atomic<bool> ran{false};
  WorkerThread* worker = WorkerThread::Create([&] { ran = true; }, true, false);
  delete worker;
  // The destructor has waited for the thread's end, so this value is final.
  EXPECT_FALSE(ran);
}

TEST(WorkerThreadTest, AutoDeleteThreadRunsAndCleansUp) {
  Event done(true, false);
  WorkerThread::Create([&] { done.Set(); }, false, true);
  EXPECT_TRUE(done.Wait(2000));
}

TEST(WorkerThreadTest, RunsOnTheStackAskedForInsteadOfTheDefault) {
  constexpr size_t kAsked = 256 * 1024;
  for (const bool autoDelete : {false, true}) {
    SCOPED_TRACE(autoDelete ? "auto-deleting" : "joined");
    Event done(true, false);
    size_t stack = 0;
    WorkerThread* worker = WorkerThread::Create(
        [&] {
          pthread_attr_t attributes;
          if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
          }
          // Set after the size is stored, so the waiting test reads a finished value.
          done.Set();
        },
        false, autoDelete, kAsked);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(done.Wait(2000));
    if (!autoDelete) delete worker;
    EXPECT_GE(stack, kAsked);
    // The bound is 1 MiB, well below the default, so a request that was ignored fails here.
    EXPECT_LE(stack, 4 * kAsked);  // sanitizer builds give four times as much; the default is 8 MiB
  }
}

TEST(ClockTest, ElapsedHandlesWrap) {
  struct Case { uint32_t earlier, later, expected; };
  const Case cases[] = {
      {100, 350, 250},
      {0, 0, 0},
      {0xFFFFFF00u, 0x10u, 0x10u + 0x100u - 1u},
      {0xFFFFFFFFu, 0u, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedTicks(c.earlier, c.later), c.expected) << c.earlier;
}

TEST(ClockTest, FixedDurationSpeedUp) {
  EXPECT_EQ(FixedDuration(30000), 30000u);
  SetFixedDurationSpeedUpForTests(100);
  EXPECT_EQ(FixedDuration(30000), 300u);
  // 5 / 100 would truncate to 0; the result is held at 1.
  EXPECT_EQ(FixedDuration(5), 1u);
  // The factor outlives the test, so it is put back to 1.
  SetFixedDurationSpeedUpForTests(1);
}
