#include "hostlink/active_id_list.h"

#include <gtest/gtest.h>

#include "foundation/program_signals.h"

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
  for (int i = 1; i < CActiveIdList::kMaxId; ++i) ASSERT_TRUE(ids_.Release(ids_.Allocate()));
  const int held = ids_.Allocate();
  EXPECT_EQ(held, 999999);
  EXPECT_EQ(ids_.Allocate(), 1);
  ids_.RemoveAll();
  EXPECT_EQ(ids_.GetCount(), 0);
  EXPECT_FALSE(ids_.Release(held));
  EXPECT_EQ(ids_.Allocate(), 2);
}

TEST_F(ActiveIdListTest, RefusesNewIdsWhileStopping) {
  EXPECT_EQ(ids_.Allocate(), 1);
  g_evtStop.Set();
  EXPECT_EQ(ids_.Allocate(), 0);
  EXPECT_EQ(ids_.GetCount(), 1);
  EXPECT_TRUE(ids_.Release(1));
  g_evtStop.Reset();
  EXPECT_EQ(ids_.Allocate(), 2);
}
