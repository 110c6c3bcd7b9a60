#include "foundation/program_signals.h"

#include <gtest/gtest.h>

namespace {

// Both stay set for every thread that tests them until cleared.
TEST(ProgramSignalsTest, EventsStartClearAndAreManualReset) {
  for (Event* event : {&g_evtStop, &g_evtDialConnected}) {
    EXPECT_FALSE(event->IsSignalled());
    event->Set();
    EXPECT_TRUE(event->Wait(0));
    EXPECT_TRUE(event->Wait(0));
    event->Reset();
    EXPECT_FALSE(event->Wait(0));
  }
}

}  // namespace
