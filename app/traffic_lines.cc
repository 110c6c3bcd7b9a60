/*
 * Builds the texts of the traffic list and the window titles, and works out how many rows the list
 * keeps. The functions hold no state between calls: the results follow from the arguments and,
 * where a time is shown, from the local time zone. The row stamp and the status title share one
 * clock format.
 */
#include "app/traffic_lines.h"

#include "app/app_texts.h"
#include "foundation/program_signals.h"
#include "foundation/text_helpers.h"

namespace {

// localtime_r fills the caller's own struct, whereas localtime may share one buffer between
// threads.
std::tm Local(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// "%H:%M:%S"
std::string ClockText(const std::tm& t) { return FormatText("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec); }

}  // namespace

std::string TrafficText(uint32_t message, uint32_t code) {
  const bool sending = message == WM_TRAFFIC_SENDING;
  if (!sending && message != WM_TRAFFIC_RECEIVED) return "";
  switch (code) {
    case kTrafficSecureTransport:
      return sending ? "Sending Auth Request (IP) to Stelvar Data." : "Auth Response Received (IP) from Stelvar Data.";
    case kTrafficServiceDiscovery:
      return sending ? "Sending Service Discovery Request to Stelvar Data."
                     : "Service Discovery Response Received from Stelvar Data.(Pinging Servers will commence.)";
    case kTrafficDialBackup:
      return sending ? "Sending Auth Request (Dial) to Stelvar Data."
                     : "Auth Response Received (Dial) from Stelvar Data.";
    default:
      return "";
  }
}

std::string TrafficLine(const std::string& text, std::time_t now) {
  // "[%m/%d/%y %H:%M:%S] ": a two-digit year.
  const std::tm t = Local(now);
  // tm_mon counts from 0 and tm_year from 1900, so March 2026 is held as 2 and 126 and comes out
  // as 03 and 26.
  return FormatText("[%02d/%02d/%02d %s] ", t.tm_mon + 1, t.tm_mday, t.tm_year % 100, ClockText(t).c_str()) + text;
}

// Counts line by line because a large addition can trim more than once. From 50 rows, one line
// makes 51 and trims to 25; 26 further lines reach 51 again and trim to 25 once more.
int TrafficRowsAfterAdding(int rows, int added) {
  for (int i = 0; i < added; ++i) {
    if (++rows > kTrafficMaxRows) rows = kTrafficRowsAfterTrim;
  }
  return rows;
}

std::string StatusTitle(const std::string& partnerName, int requests, int sockets, std::time_t now) {
  const std::string name = std::string(kWindowTitle) + " " + partnerName + " ";
  return FormatText("  %s #Requests-> %d    #Sockets-> %d     %s%s", name.c_str(), requests, sockets,
                    ClockText(Local(now)).c_str(), "");
}

std::string OfflineTitle(const std::string& partnerName) {
  return std::string(kWindowTitle) + " " + partnerName + " OFFLINE       OFFLINE";
}
