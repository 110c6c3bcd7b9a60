// Time services: the system's UTC clock as a file time (100-ns intervals since
// 1 January 1601 00:00 UTC), calendar-field conversions in the proleptic Gregorian calendar,
// local time by the machine's time-zone rules and the zone's information.
// Every operation is safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

struct SystemTimeFields {
  uint16_t year = 0;
  uint16_t month = 0;  // 1 to 12
  uint16_t dayOfWeek = 0;  // 0 Sunday; ignored on input
  uint16_t day = 0;  // 1 to 31
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// The current UTC moment.
uint64_t GetSystemTimeAsFileTime();

// The UTC fields of a file time; false for a count of 2^63 or more.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTimeFields& fields);

// The file time of UTC fields; false when they form no moment (a month 13, a 30 February,
// a year outside 1601 to 30827, an hour of 24 ...).
bool SystemTimeToFileTime(const SystemTimeFields& fields, uint64_t& fileTime);

// The local fields of a file time by the machine's time-zone rules for that moment; false when
// the conversion fails.
bool FileTimeToLocalTime(uint64_t fileTime, SystemTimeFields& fields);

enum class TimeZoneState { kUnknown, kStandard, kDaylight };  // kUnknown: the zone has no daylight time

// The machine's time zone as it stands now. Biases in minutes, UTC = local time + bias.
struct TimeZoneInformation {
  TimeZoneState state = TimeZoneState::kUnknown;
  int32_t bias = 0;  // of standard time
  int32_t standardBias = 0;  // added to bias in standard time
  std::string standardName;
  std::string daylightName;
};
TimeZoneInformation GetTimeZoneInformation();
