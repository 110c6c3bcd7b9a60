/*
 * Checks that known errno values give the system's exact message text and that unknown numbers, up
 * to 0xFFFFFFFF, give an empty string.
 */
#include "platform/system_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(SystemErrorTest, TextOfKnownAndUnknownNumbers) {
  EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(GetSystemErrorText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(GetSystemErrorText(99999), "");
  EXPECT_EQ(GetSystemErrorText(0x7FFFFFFF), "");
  EXPECT_EQ(GetSystemErrorText(0xFFFFFFFF), "");
}

}  // namespace
