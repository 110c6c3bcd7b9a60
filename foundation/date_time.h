// A moment in UTC and the difference of two moments. Plain values: a value is used by one thread
// at a time; the zone and local-time readings are safe from any thread.
#pragma once

#include <cstdint>
#include <string>

// A signed count of 100-ns intervals.
class CDateTimeSpan {
 public:
  explicit CDateTimeSpan(int64_t ticks) : m_ticks(ticks) {}
  CDateTimeSpan(const CDateTimeSpan&) = default;
  CDateTimeSpan& operator=(const CDateTimeSpan&) = default;
  virtual ~CDateTimeSpan() = default;

  bool SetTicks(int64_t ticks);
  // Whole minutes, truncated toward zero.
  int32_t GetMinutes() const;

 private:
  int64_t m_ticks;
};

// The moment as a file time: 100-ns intervals since 1 January 1601 00:00 UTC.
class CDateTime {
 public:
  // The current moment.
  CDateTime();
  // From UTC fields; the count stays 0 when they form no date.
  CDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds);
  CDateTime(const CDateTime&) = default;
  CDateTime& operator=(const CDateTime&) = default;
  virtual ~CDateTime() = default;

  // True when the UTC fields form a date, which becomes the value; else the value is unchanged.
  bool SetFields(int year, int month, int day, int hour, int minute, int second, int milliseconds);

  bool IsBefore(const CDateTime& other) const;
  // This moment minus the other.
  CDateTimeSpan Difference(const CDateTime& other) const;

  std::string FormatTimestamp() const;  // UTC "%04d%02d%02d%02d%02d%02d"
  std::string FormatFields() const;  // UTC "%d:%d:%d:%d:%d:%d:%d", milliseconds last
  std::string FormatUtc() const;  // UTC "%d/%d/%d %d:%02d:%02d", month first
  std::string FormatLocalWithZone() const;  // local "%d/%d/%d %d:%02d:%02d %s (%d)", zone name and bias in hours
  std::string FormatLocalDate() const;  // local "%d/%d/%d", month first

  // Reads the FormatTimestamp form (missing pieces count 0); the value becomes count 0 when
  // the fields form no date. True when the result IsValid.
  bool ParseTimestamp(const std::string& text);
  // Reads the FormatFields form; false (value unchanged) when the fields form no date, else
  // IsValid.
  bool ParseFields(const std::string& text);

  // True when the moment lies in the years 2010 to 2115.
  bool IsValid() const;

 private:
  uint64_t Ticks() const { return (static_cast<uint64_t>(m_high) << 32) | m_low; }
  void SetTicks(uint64_t ticks);

  uint32_t m_low = 0;
  uint32_t m_high = 0;
};
