/*
 * Checks the two calendar conversions against each other and against gmtime_r over a long run of
 * moments, then at fixed limits, and compares the current file time with the C clock. Both tests
 * use the same epoch offset, 11644473600 seconds from 1601 to 1970.
 */
#include "platform/file_time.h"

#include <time.h>

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kUnixEpoch = 11644473600ull * kTicksPerSecond;

// Every few days from 1601 to the last year the fields can hold: fields and counts agree both
// ways, and with the C library's calendar.
TEST(FileTimeTest, CalendarAgreesWithTheCLibraryAndRoundTrips) {
  // The odd time of day in the step makes the hour, minute, second and millisecond vary along with
  // the date.
  const uint64_t step = 37 * 86400 * kTicksPerSecond + 3723004 * 10000ull;  // 37 days, 1:02:03.004
  for (uint64_t ticks = 0; ticks < 9150000000000000000ull; ticks += step) {
    SystemTimeFields fields;
    ASSERT_TRUE(FileTimeToSystemTime(ticks, fields));
    uint64_t back = 0;
    ASSERT_TRUE(SystemTimeToFileTime(fields, back));
    ASSERT_EQ(back, ticks - ticks % 10000) << ticks;

    // Made signed before the subtraction, because moments before 1970 give negative seconds.
    const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - 11644473600);
    tm utc{};
    ASSERT_NE(gmtime_r(&seconds, &utc), nullptr);
    ASSERT_EQ(fields.year, utc.tm_year + 1900) << ticks;
    ASSERT_EQ(fields.month, utc.tm_mon + 1);
    ASSERT_EQ(fields.day, utc.tm_mday);
    ASSERT_EQ(fields.dayOfWeek, utc.tm_wday);
    ASSERT_EQ(fields.hour, utc.tm_hour);
    ASSERT_EQ(fields.minute, utc.tm_min);
    ASSERT_EQ(fields.second, utc.tm_sec);
  }
}

TEST(FileTimeTest, KnownMomentsAndLimits) {
  SystemTimeFields fields;
  ASSERT_TRUE(FileTimeToSystemTime(kUnixEpoch, fields));
  EXPECT_EQ(fields.year, 1970);
  EXPECT_EQ(fields.dayOfWeek, 4);  // a Thursday
  EXPECT_FALSE(FileTimeToSystemTime(1ull << 63, fields));
  // The last count accepted, one below the refused 2^63.
  ASSERT_TRUE(FileTimeToSystemTime((1ull << 63) - 1, fields));
  EXPECT_EQ(fields.year, 30828);

  const uint64_t now = GetSystemTimeAsFileTime();
  const uint64_t unixNow = static_cast<uint64_t>(time(nullptr)) * kTicksPerSecond + kUnixEpoch;
  // The two clocks are read one after the other and time() drops the fraction of a second, so a
  // small gap either way is allowed; subtracting the smaller avoids unsigned wrap.
  EXPECT_LT(now > unixNow ? now - unixNow : unixNow - now, 2 * kTicksPerSecond);
}

}  // namespace
