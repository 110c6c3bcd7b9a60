/*
 * Converts moments between a 64-bit tick count, calendar fields and text. Values built from fields
 * or parsed from text pass through SetFields, which refuses what forms no date. The formatters go
 * the other way, through UtcFields or LocalFields. IsValid then narrows a convertible count to the
 * accepted years, and both parsers end with it.
 */
#include "foundation/date_time.h"

#include "foundation/text_helpers.h"
#include "platform/file_time.h"

namespace {

// 60 seconds of 10,000,000 ticks of 100 ns each.
constexpr int64_t kTicksPerMinute = 600000000;

// UTC fields of a count; all zero for a count the platform cannot convert.
SystemTimeFields UtcFields(uint64_t ticks) {
  SystemTimeFields fields;
  if (!FileTimeToSystemTime(ticks, fields)) fields = SystemTimeFields();
  return fields;
}

// Local fields of a count; the UTC fields when the local conversion fails.
SystemTimeFields LocalFields(uint64_t ticks) {
  SystemTimeFields fields;
  if (!FileTimeToLocalTime(ticks, fields)) fields = UtcFields(ticks);
  return fields;
}

}  // namespace

bool CDateTimeSpan::SetTicks(int64_t ticks) {
  m_ticks = ticks;
  return true;
}

// Integer division drops the part minute on either side of zero: -900000000 ticks, minus one and a
// half minutes, give -1.
int32_t CDateTimeSpan::GetMinutes() const { return static_cast<int32_t>(m_ticks / kTicksPerMinute); }

CDateTime::CDateTime() { SetTicks(GetSystemTimeAsFileTime()); }

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  // The result can be ignored: refused fields leave the count at 0, which lies in 1601 and so
  // fails IsValid.
  SetFields(year, month, day, hour, minute, second, milliseconds);
}

void CDateTime::SetTicks(uint64_t ticks) {
  m_low = static_cast<uint32_t>(ticks);
  m_high = static_cast<uint32_t>(ticks >> 32);
}

bool CDateTime::SetFields(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
  const int values[] = {year, month, day, hour, minute, second, milliseconds};
  for (int value : values) {
    // Refused rather than cut to 16 bits, which could turn 67546 into the year 2010.
    if (value < 0 || value > 0xFFFF) return false;
  }
  SystemTimeFields fields;
  fields.year = static_cast<uint16_t>(year);
  fields.month = static_cast<uint16_t>(month);
  fields.day = static_cast<uint16_t>(day);
  fields.hour = static_cast<uint16_t>(hour);
  fields.minute = static_cast<uint16_t>(minute);
  fields.second = static_cast<uint16_t>(second);
  fields.milliseconds = static_cast<uint16_t>(milliseconds);
  // Converted into a local first, so a failed conversion leaves the old value in place.
  uint64_t ticks = 0;
  if (!SystemTimeToFileTime(fields, ticks)) return false;
  SetTicks(ticks);
  return true;
}

bool CDateTime::IsBefore(const CDateTime& other) const { return Ticks() < other.Ticks(); }

CDateTimeSpan CDateTime::Difference(const CDateTime& other) const {
  // The unsigned difference wraps when the other moment is later, and the cast turns it into the
  // negative span: 5 - 8 gives -3.
  return CDateTimeSpan(static_cast<int64_t>(Ticks() - other.Ticks()));
}

std::string CDateTime::FormatTimestamp() const {
  const SystemTimeFields f = UtcFields(Ticks());
  return FormatText("%04d%02d%02d%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string CDateTime::FormatFields() const {
  const SystemTimeFields f = UtcFields(Ticks());
  return FormatText("%d:%d:%d:%d:%d:%d:%d", f.year, f.month, f.day, f.hour, f.minute, f.second, f.milliseconds);
}

std::string CDateTime::FormatUtc() const {
  const SystemTimeFields f = UtcFields(Ticks());
  return FormatText("%d/%d/%d %d:%02d:%02d", f.month, f.day, f.year, f.hour, f.minute, f.second);
}

std::string CDateTime::FormatLocalWithZone() const {
  const TimeZoneInformation zone = GetTimeZoneInformation();
  std::string name = zone.standardName;
  int32_t bias = zone.bias;
  if (zone.state == TimeZoneState::kDaylight) {
    name = zone.daylightName;
  } else if (zone.state == TimeZoneState::kUnknown) {
    bias = zone.standardBias;
  }
  const SystemTimeFields f = LocalFields(Ticks());
  // The bias is in minutes and the division drops the remainder, so a zone of -330 prints as -5.
  return FormatText("%d/%d/%d %d:%02d:%02d %s (%d)", f.month, f.day, f.year, f.hour, f.minute, f.second, name.c_str(),
                bias / 60);
}

std::string CDateTime::FormatLocalDate() const {
  const SystemTimeFields f = LocalFields(Ticks());
  return FormatText("%d/%d/%d", f.month, f.day, f.year);
}

bool CDateTime::ParseTimestamp(const std::string& text) {
  // Cuts at fixed places: 20240315093000 gives 2024, 3, 15, 9, 30, 0. Building a new value,
  // instead of calling SetFields on this one, is what makes bad text replace the old moment with
  // count 0.
  CDateTime parsed(LeadingNumber(SafeMid(text, 0, 4)), LeadingNumber(SafeMid(text, 4, 2)),
                   LeadingNumber(SafeMid(text, 6, 2)), LeadingNumber(SafeMid(text, 8, 2)),
                   LeadingNumber(SafeMid(text, 10, 2)), LeadingNumber(SafeMid(text, 12, 2)), 0);
  *this = parsed;
  return IsValid();
}

bool CDateTime::ParseFields(const std::string& text) {
  FieldMap fields;
  SplitFields(':', text, fields);
  int values[7];
  // GetField counts from 1, the array from 0.
  for (int i = 0; i < 7; ++i) values[i] = LeadingNumber(GetField(fields, i + 1));
  if (!SetFields(values[0], values[1], values[2], values[3], values[4], values[5], values[6])) return false;
  return IsValid();
}

bool CDateTime::IsValid() const {
  SystemTimeFields f;
  // The year test also rejects count 0, the mark of a failed construction.
  if (!FileTimeToSystemTime(Ticks(), f)) return false;
  return f.year >= 2010 && f.year <= 2115 && f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 &&
         f.hour <= 24 && f.minute <= 59 && f.second <= 59 && f.milliseconds <= 999;
}
