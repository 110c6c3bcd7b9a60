/*
 * Checks CDateTime's text forms, field validation, valid range, ordering and local-zone output,
 * and the minute count of CDateTimeSpan. Most tests build a value from explicit UTC fields, make
 * one call and compare the outcome through FormatFields, which shows the value down to the
 * millisecond. The table tests start each case from 5 May 2020 5:05:05.005, which no case gives as
 * input, so a kept value, a value reset to count 0 and a newly stored one can be told apart.
 */
#include "foundation/date_time.h"

#include <gtest/gtest.h>

#include "testsupport/temp_folder.h"

namespace {

// The count 0 (1 January 1601) in the colon form.
const char kZeroFields[] = "1601:1:1:0:0:0:0";

TEST(DateTimeTest, TimestampFormRoundTrips) {
  const CDateTime moment(2016, 2, 1, 0, 0, 0, 0);
  EXPECT_EQ(moment.FormatTimestamp(), "20160201000000");
  CDateTime parsed(2000, 1, 1, 0, 0, 0, 0);
  EXPECT_TRUE(parsed.ParseTimestamp("20160201000000"));
  EXPECT_EQ(parsed.Difference(moment).GetMinutes(), 0);
  EXPECT_FALSE(parsed.IsBefore(moment));
  EXPECT_FALSE(moment.IsBefore(parsed));
}

// A text that forms no date fails and resets the value to count 0, while a real date outside 2010
// to 2115 also returns false but is still stored. Pieces are cut by position, four characters and
// then two each: "2016021" gives 2016, 02 and 1.
TEST(DateTimeTest, ParseTimestampCases) {
  struct Case {
    std::string text;
    bool valid;
    std::string fields;  // the value afterwards
  };
  const Case cases[] = {
      {"2016021", true, "2016:2:1:0:0:0:0"},  // missing pieces count 0
      {"20160203", true, "2016:2:3:0:0:0:0"},
      {"20091231235959", false, "2009:12:31:23:59:59:0"},
      {"20100101000000", true, "2010:1:1:0:0:0:0"},
      {"21151231235959", true, "2115:12:31:23:59:59:0"},
      {"21160101000000", false, "2116:1:1:0:0:0:0"},
      {"20161301000000", false, kZeroFields},
      {"20160230000000", false, kZeroFields},
      {"20160101240000", false, kZeroFields},
      {"", false, kZeroFields},
      {"2016 2 1 2 3 4", true, "2016:2:1:2:3:4:0"},  // leading blanks allowed in a piece
      {"2016-1", false, kZeroFields},
  };
  for (const auto& c : cases) {
    CDateTime value(2020, 5, 5, 5, 5, 5, 5);
    EXPECT_EQ(value.ParseTimestamp(c.text), c.valid) << c.text;
    EXPECT_EQ(value.FormatFields(), c.fields) << c.text;
  }
}

// FormatFields writes its numbers bare, whereas FormatUtc pads minutes and seconds but not the
// hour, and drops the milliseconds.
TEST(DateTimeTest, FieldsFormRoundTripsWithoutPadding) {
  const CDateTime moment(2016, 3, 14, 9, 5, 7, 250);
  EXPECT_EQ(moment.FormatFields(), "2016:3:14:9:5:7:250");
  EXPECT_EQ(moment.FormatUtc(), "3/14/2016 9:05:07");
  CDateTime parsed;
  EXPECT_TRUE(parsed.ParseFields("2016:3:14:9:5:7:250"));
  EXPECT_EQ(parsed.FormatFields(), moment.FormatFields());
}

// A text refused here leaves the old value in place, unlike ParseTimestamp, which resets it. A
// real date out of range still replaces the value although the result is false, so the result
// alone does not tell whether the value changed.
TEST(DateTimeTest, ParseFieldsCases) {
  // Must match the starting value built in the loop below.
  const std::string before = "2020:5:5:5:5:5:5";
  struct Case {
    std::string text;
    bool result;
    std::string fields;
  };
  const Case cases[] = {
      {"2016:13:1:0:0:0:0", false, before},
      {"2016:2:30:0:0:0:0", false, before},
      {"67552:3:14:9:5:7:0", false, before},  // not cut to 16 bits (67552 = 2016 + 65536)
      {"2016:3:-1:0:0:0:0", false, before},
      {"2016:3:14", true, "2016:3:14:0:0:0:0"},  // missing fields count 0
      {"2009:12:31:23:59:59:999", false, "2009:12:31:23:59:59:999"},  // a date, but out of range
      {"2016:3:14:9:5:7:1000", false, before},
      {"", false, before},
  };
  for (const auto& c : cases) {
    CDateTime value(2020, 5, 5, 5, 5, 5, 5);
    EXPECT_EQ(value.ParseFields(c.text), c.result) << c.text;
    EXPECT_EQ(value.FormatFields(), c.fields) << c.text;
  }
}

// SetFields accepts the years 1601 to 30827, far wider than IsValid. 2100 is no leap year because
// it divides by 100 but not by 400; 2000 divides by both and keeps its 29 February.
TEST(DateTimeTest, SetFieldsRefusesImpossibleFieldsAndKeepsTheValue) {
  struct Case {
    int year, month, day, hour, minute, second, ms;
    bool ok;
  };
  const Case cases[] = {
      {2016, 2, 29, 0, 0, 0, 0, true},    {2100, 2, 29, 0, 0, 0, 0, false}, {2000, 2, 29, 0, 0, 0, 0, true},
      {2015, 4, 31, 0, 0, 0, 0, false},   {2015, 12, 31, 23, 59, 59, 999, true}, {2015, 1, 1, 24, 0, 0, 0, false},
      {2015, 1, 1, 0, 60, 0, 0, false},   {2015, 1, 1, 0, 0, 60, 0, false}, {2015, 0, 1, 0, 0, 0, 0, false},
      {2015, 1, 0, 0, 0, 0, 0, false},    {1600, 12, 31, 0, 0, 0, 0, false}, {1601, 1, 1, 0, 0, 0, 0, true},
      {30827, 12, 31, 23, 59, 59, 999, true}, {30828, 1, 1, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    CDateTime value(2020, 5, 5, 5, 5, 5, 5);
    EXPECT_EQ(value.SetFields(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms), c.ok) << c.year << "-" << c.month << "-" << c.day;
    if (!c.ok) {
      EXPECT_EQ(value.FormatFields(), "2020:5:5:5:5:5:5");
    }
  }
  // The constructor leaves the count at 0 when the fields form no date.
  EXPECT_EQ(CDateTime(2016, 2, 30, 0, 0, 0, 0).FormatFields(), kZeroFields);
}

TEST(DateTimeTest, IsValidCoversTheYears2010To2115) {
  EXPECT_FALSE(CDateTime(2009, 12, 31, 23, 59, 59, 999).IsValid());
  EXPECT_TRUE(CDateTime(2010, 1, 1, 0, 0, 0, 0).IsValid());
  EXPECT_TRUE(CDateTime(2115, 12, 31, 23, 59, 59, 999).IsValid());
  EXPECT_FALSE(CDateTime(2116, 1, 1, 0, 0, 0, 0).IsValid());
  // Holds as long as the machine's clock is within 2010 to 2115.
  EXPECT_TRUE(CDateTime().IsValid());  // the current moment
}

TEST(DateTimeTest, DifferenceAndOrder) {
  const CDateTime origin(1601, 1, 1, 0, 0, 0, 0);
  const CDateTime unixEpoch(1970, 1, 1, 0, 0, 0, 0);
  // The result is this value minus the argument: 11644473600 / 60 = 194074560, and swapping the
  // two flips the sign.
  EXPECT_EQ(unixEpoch.Difference(origin).GetMinutes(), 194074560);  // 11644473600 s
  EXPECT_EQ(origin.Difference(unixEpoch).GetMinutes(), -194074560);
  EXPECT_TRUE(origin.IsBefore(unixEpoch));
  EXPECT_FALSE(unixEpoch.IsBefore(origin));
  EXPECT_FALSE(origin.IsBefore(origin));
  const CDateTime a(2016, 3, 1, 0, 0, 0, 0);
  const CDateTime b(2016, 2, 28, 23, 0, 0, 0);
  // 28 February 23:00 to 29 February 23:00 is 24 hours, and one more hour reaches 1 March.
  EXPECT_EQ(a.Difference(b).GetMinutes(), 25 * 60);  // across a leap day
  const CDateTime now;
  const CDateTime later;
  // Two readings may fall on the same tick, so only "not before" can be asserted.
  EXPECT_FALSE(later.IsBefore(now));
}

// A tick is 100 ns, so a minute is 600000000 ticks. Rounding down would turn -599999999 into -1
// minute; truncation gives 0.
TEST(DateTimeTest, SpanMinutesTruncateTowardZero) {
  const std::pair<int64_t, int32_t> cases[] = {
      {599999999, 0}, {600000000, 1}, {-600000000, -1}, {-599999999, 0}, {1200000000, 2}, {0, 0},
  };
  for (const auto& [ticks, minutes] : cases) EXPECT_EQ(CDateTimeSpan(ticks).GetMinutes(), minutes) << ticks;
  CDateTimeSpan span(0);
  EXPECT_TRUE(span.SetTicks(-1800000000));
  EXPECT_EQ(span.GetMinutes(), -3);
}

// Zone rules in the POSIX form, which needs no zone files.
TEST(DateTimeTest, LocalFormsFollowTheZoneRules) {
  testsupport::TempFolder folder;  // puts TZ back afterwards
  const auto Zone = [&folder](const char* rule) { folder.SetEnv("TZ", rule); };
  const CDateTime moment(2016, 1, 10, 12, 3, 4, 0);
  // The POSIX offset is what is added to local time to reach UTC, so -9 lies east: 12:03:04
  // becomes 21:03:04.
  Zone("JST-9");  // no daylight time: the standard bias (0) is shown
  EXPECT_EQ(moment.FormatLocalWithZone(), "1/10/2016 21:03:04 JST (0)");
  Zone("UTC0");
  EXPECT_EQ(moment.FormatLocalWithZone(), "1/10/2016 12:03:04 UTC (0)");
  Zone("XST-1XDT-2,0/0,J365/25");  // daylight time all year: its name with the base bias
  EXPECT_EQ(moment.FormatLocalWithZone(), "1/10/2016 14:03:04 XDT (-1)");

  // Daylight time runs from the second Sunday of March to the first Sunday of November. In July
  // the clock is 4 hours behind UTC, yet the number shown stays the standard 5.
  Zone("EST5EDT,M3.2.0,M11.1.0");
  const std::string text = CDateTime(2016, 7, 4, 3, 0, 0, 0).FormatLocalWithZone();  // 23:00 EDT the day before
  EXPECT_TRUE(text == "7/3/2016 23:00:00 EST (5)" || text == "7/3/2016 23:00:00 EDT (5)") << text;
  EXPECT_EQ(CDateTime(2016, 3, 14, 3, 0, 0, 0).FormatLocalDate(), "3/13/2016");
  // In January midnight in this zone is 5:00 UTC, so one second less belongs to the previous day.
  EXPECT_EQ(CDateTime(2016, 1, 14, 5, 0, 0, 0).FormatLocalDate(), "1/14/2016");
  EXPECT_EQ(CDateTime(2016, 1, 14, 4, 59, 59, 0).FormatLocalDate(), "1/13/2016");
}

}  // namespace
