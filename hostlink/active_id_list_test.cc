/*
 * Tests the numbering, the release and the refusal of ids during a stop. A subclass sets the
 * protected last id to reach the wrap quickly. The fixture resets the global stop event after each
 * test, so a stop set in one cannot refuse ids in the next.
 */
#include "hostlink/active_id_list.h"

#include <gtest/gtest.h>

#include "foundation/program_signals.h"

// Starts numbering near the end of the id range, so the wrap needs no million ids.
class IdListNearTheLastId : public CActiveIdList {
 public:
  explicit IdListNearTheLastId(int lastId) { lastId_ = lastId; }
};

class ActiveIdListTest : public ::testing::Test {
 protected:
  ~ActiveIdListTest() override { g_evtStop.Reset(); }

  CActiveIdList ids_;
};

TEST_F(ActiveIdListTest, IdsCountUpAndAreReleasedOnce) {
  EXPECT_EQ(ids_.Allocate(), 1);
  EXPECT_EQ(ids_.Allocate(), 2);
  EXPECT_EQ(ids_.Allocate(), 3);
  EXPECT_EQ(ids_.GetCount(), 3);
  EXPECT_TRUE(ids_.Release(2));
  EXPECT_FALSE(ids_.Release(2));
  EXPECT_FALSE(ids_.Release(9));
  EXPECT_EQ(ids_.GetCount(), 2);
}

TEST_F(ActiveIdListTest, IdAfter999999IsOneAndRemoveAllKeepsTheNumbering) {
  IdListNearTheLastId ids(999998);
  const int held = ids.Allocate();
  EXPECT_EQ(held, 999999);
  EXPECT_EQ(ids.Allocate(), 1);
  EXPECT_EQ(ids.GetCount(), 2);
  ids.RemoveAll();
  EXPECT_EQ(ids.GetCount(), 0);
  EXPECT_FALSE(ids.Release(held));
  // Numbering goes on from 1, the last id handed out before RemoveAll.
  EXPECT_EQ(ids.Allocate(), 2);
}

TEST_F(ActiveIdListTest, RefusesNewIdsWhileStopping) {
  EXPECT_EQ(ids_.Allocate(), 1);
  g_evtStop.Set();
  EXPECT_EQ(ids_.Allocate(), 0);
  EXPECT_EQ(ids_.GetCount(), 1);
  EXPECT_TRUE(ids_.Release(1));
  g_evtStop.Reset();
  // The refused call used up no number, so 2 follows 1.
  EXPECT_EQ(ids_.Allocate(), 2);
}
