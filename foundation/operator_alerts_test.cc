/*
 * Checks through the public calls that a keyed alert is queued once until its key is cleared, with
 * unkeyed alerts keeping their place in the order.
 */
#include "foundation/operator_alerts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(OperatorAlertsTest, ConditionIsToldOnceUntilCleared) {
  // Empties the queue, which outlives a single test, so that earlier texts cannot spoil the
  // comparisons.
  TakeOperatorAlerts();
  EXPECT_TRUE(TellOperatorOnce("disk", "Disk full"));
  EXPECT_FALSE(TellOperatorOnce("disk", "Disk full"));
  TellOperator("Reversal abandoned");
  EXPECT_TRUE(TellOperatorOnce("stan", "STAN file damaged"));
  EXPECT_THAT(TakeOperatorAlerts(), ElementsAre("Disk full", "Reversal abandoned", "STAN file damaged"));
  EXPECT_THAT(TakeOperatorAlerts(), IsEmpty());

  ClearOperatorAlert("disk");
  EXPECT_TRUE(TellOperatorOnce("disk", "Disk full again"));
  EXPECT_THAT(TakeOperatorAlerts(), ElementsAre("Disk full again"));
}
