/*
 * Converts between a file time and calendar fields through a day number counted from 1 March of
 * year 0. Starting the year in March puts the leap day last, so month lengths follow one formula.
 * A file time is split into whole days and milliseconds of the day; the days go through
 * CivilFromDays one way and DaysFromCivil the other, with kDays1601 shifting between the two
 * origins. No state is shared.
 */
#include "platform/file_time.h"

namespace {

constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerDay = 86400000ull * kTicksPerMs;
// Days from 1 March of year 0 to 1 January 1601 in the proleptic Gregorian calendar.
constexpr int64_t kDays1601 = 584694;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1 March of year 0 (the era arithmetic of civil calendars; valid for years >= 0).
int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as months 10 and 11 of the previous March-based year.
  const int y = month <= 2 ? year - 1 : year;
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  // The term with 153 gives the days before the month: 1 March yields 0, 1 January yields 306.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<int64_t>(era) * 146097 + dayOfEra;
}

void CivilFromDays(int64_t days, SystemTimeFields& fields) {
  const int64_t era = days / 146097;
  const int dayOfEra = static_cast<int>(days - era * 146097);
  // The corrections remove leap days before the division: day 1460, a 29 February, gives (1460 -
  // 1) / 365 = 3, where a plain 1460 / 365 would give year 4.
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int mp = (5 * dayOfYear + 2) / 153;
  const int month = mp < 10 ? mp + 3 : mp - 9;
  fields.day = static_cast<uint16_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
  fields.month = static_cast<uint16_t>(month);
  fields.year = static_cast<uint16_t>(era * 400 + yearOfEra + (month <= 2 ? 1 : 0));
}

}  // namespace

bool FileTimeToSystemTime(uint64_t fileTime, SystemTimeFields& fields) {
  if (fileTime >= (1ull << 63)) return false;
  const uint64_t days = fileTime / kTicksPerDay;
  // Whatever is finer than a millisecond is dropped here.
  const uint64_t msOfDay = (fileTime % kTicksPerDay) / kTicksPerMs;
  CivilFromDays(static_cast<int64_t>(days) + kDays1601, fields);
  fields.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
  fields.hour = static_cast<uint16_t>(msOfDay / 3600000);
  fields.minute = static_cast<uint16_t>(msOfDay / 60000 % 60);
  fields.second = static_cast<uint16_t>(msOfDay / 1000 % 60);
  fields.milliseconds = static_cast<uint16_t>(msOfDay % 1000);
  return true;
}

bool SystemTimeToFileTime(const SystemTimeFields& fields, uint64_t& fileTime) {
  if (fields.year < 1601 || fields.year > 30827 || fields.month < 1 || fields.month > 12) return false;
  if (fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month)) return false;
  // A leap second, written as second 60, is refused too.
  if (fields.hour > 23 || fields.minute > 59 || fields.second > 59 || fields.milliseconds > 999) return false;
  // The year check above keeps this difference from going below zero, so the cast to unsigned
  // keeps its value.
  const uint64_t days = static_cast<uint64_t>(DaysFromCivil(fields.year, fields.month, fields.day) - kDays1601);
  const uint64_t ms = ((fields.hour * 60ull + fields.minute) * 60 + fields.second) * 1000 + fields.milliseconds;
  fileTime = days * kTicksPerDay + ms * kTicksPerMs;
  return true;
}
