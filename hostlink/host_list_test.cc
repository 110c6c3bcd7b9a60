/*
 * Drives one list through its public calls and follows the cursor by the host names that come
 * back. The helpers start from "none", so a call that fails shows up as that text. Reading the
 * current host turns an unset cursor into 0, which decides what the following step returns.
 */
#include "hostlink/host_list.h"

#include <gtest/gtest.h>

class HostListTest : public ::testing::Test {
 protected:
  std::string Current() {
    std::string host = "none";
    list_.GetCurrentHost(host);
    return host;
  }
  std::string Next() {
    std::string host = "none";
    list_.GetNextHost(host);
    return host;
  }

  CHostList list_;
};

TEST_F(HostListTest, EmptyListAnswersFalseAndLeavesTheTextAlone) {
  std::string host = "untouched";
  EXPECT_FALSE(list_.GetCurrentHost(host));
  EXPECT_FALSE(list_.GetNextHost(host));
  EXPECT_FALSE(list_.AdvanceHost());
  EXPECT_EQ(host, "untouched");
  EXPECT_FALSE(list_.SetHosts("", "", "", ""));
  EXPECT_FALSE(list_.GetCurrentHost(host));
}

TEST_F(HostListTest, SetHostsSkipsEmptyNamesAndStartsOnTheFirst) {
  EXPECT_TRUE(list_.SetHosts("", "b", "", "d"));
  EXPECT_EQ(Current(), "b");
  EXPECT_EQ(Next(), "d");
  EXPECT_EQ(Next(), "b");
}

TEST_F(HostListTest, CursorWrapsAndIsSharedByEveryCaller) {
  list_.SetHosts("a", "b", "c", "");
  EXPECT_EQ(Current(), "a");
  EXPECT_EQ(Next(), "b");
  EXPECT_EQ(Current(), "b");
  EXPECT_TRUE(list_.AdvanceHost());
  EXPECT_EQ(Current(), "c");
  EXPECT_TRUE(list_.AdvanceHost());
  // The step from c left the cursor at none, which is read as a.
  EXPECT_EQ(Current(), "a");
  EXPECT_EQ(Next(), "b");
  EXPECT_EQ(Next(), "c");
  EXPECT_EQ(Next(), "a");
}

TEST_F(HostListTest, OneHostIsAlwaysTheNextToo) {
  list_.SetHosts("only", "", "", "");
  // The first step goes from none to 0, the second from 0 to none, read as 0 again.
  EXPECT_EQ(Next(), "only");
  EXPECT_EQ(Next(), "only");
  EXPECT_EQ(Current(), "only");
}

TEST_F(HostListTest, ReplacingTheListPutsTheCursorBackOnTheFirst) {
  list_.SetHosts("a", "b", "", "");
  EXPECT_EQ(Current(), "a");
  EXPECT_EQ(Next(), "b");
  // A failover after a replacement lands on the new list's first host.
  list_.SetHosts("x", "y", "z", "");
  // No read came between, so the step goes from none to 0, not to 1.
  EXPECT_EQ(Next(), "x");
}
