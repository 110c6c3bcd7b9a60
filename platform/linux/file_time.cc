/*
 * Reads the clock as a count of 100-nanosecond ticks since 1601, splits such a count into local
 * date fields and reports the current time zone. Both functions that need the zone take the same
 * lock around tzset and the calls and globals that depend on it.
 */
#include <time.h>

#include <mutex>

#include "platform/file_time.h"

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11644473600;
constexpr uint64_t kTicksPerSecond = 10000000;

// tzset and the zone globals it fills are shared by the whole process.
std::mutex g_zoneLock;

}  // namespace

uint64_t GetSystemTimeAsFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Half a second past 1970-01-01 00:00:01 gives 11644473601 * 10000000 + 500000000 / 100 =
  // 116444736015000000.
  return static_cast<uint64_t>(now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

bool FileTimeToLocalTime(uint64_t fileTime, SystemTimeFields& fields) {
  if (fileTime >= (1ull << 63)) return false;
  // Made signed before the subtraction, so a time before 1970 becomes a negative number of seconds
  // instead of wrapping around.
  const time_t seconds = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds);
  tm local{};
  {
    std::lock_guard<std::mutex> lock(g_zoneLock);
    tzset();
    if (localtime_r(&seconds, &local) == nullptr) return false;
  }
  const int year = local.tm_year + 1900;
  if (year < 1 || year > 65535) return false;
  fields.year = static_cast<uint16_t>(year);
  fields.month = static_cast<uint16_t>(local.tm_mon + 1);
  fields.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  fields.day = static_cast<uint16_t>(local.tm_mday);
  fields.hour = static_cast<uint16_t>(local.tm_hour);
  fields.minute = static_cast<uint16_t>(local.tm_min);
  fields.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second in the fields
  fields.milliseconds = static_cast<uint16_t>(fileTime % kTicksPerSecond / 10000);
  return true;
}

TimeZoneInformation GetTimeZoneInformation() {
  TimeZoneInformation info;
  const time_t now = time(nullptr);
  tm local{};
  std::lock_guard<std::mutex> lock(g_zoneLock);
  tzset();
  const bool haveLocal = localtime_r(&now, &local) != nullptr;
  // The global holds seconds west of UTC without daylight time: one hour east is -3600 and gives
  // -60.
  info.bias = static_cast<int32_t>(timezone / 60);
  info.standardName = tzname[0];
  info.daylightName = tzname[1];
  // The global only says that the zone has daylight time at all; tm_isdst says whether it applies
  // now.
  if (daylight != 0 && haveLocal) info.state = local.tm_isdst > 0 ? TimeZoneState::kDaylight : TimeZoneState::kStandard;
  return info;
}
