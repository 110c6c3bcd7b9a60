/*
 * Pins the exact wording and spacing of the traffic texts and the window titles. Lines that show a
 * time use one fixed moment in a time zone set by the fixture, so the results do not depend on the
 * machine or the day.
 */
#include "app/traffic_lines.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "foundation/program_signals.h"

namespace {

class TrafficLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamps are in local time. tzset makes the C library take up the new zone, which
    // localtime_r need not do by itself.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // 2026-03-05 07:08:09 UTC
  const std::time_t kMoment = 1772694489;
};

TEST_F(TrafficLinesTest, EachTrafficCodeHasItsSendingAndReceivedText) {
  struct Case {
    uint32_t message;
    uint32_t code;
    const char* text;
  };
  // The codes stand as plain numbers, so a changed constant shows up here. The last two rows cover
  // the empty result: an unknown code with a known message, and a known code with another message.
  const Case cases[] = {
      {WM_TRAFFIC_SENDING, 0, "Sending Auth Request (IP) to Stelvar Data."},
      {WM_TRAFFIC_RECEIVED, 0, "Auth Response Received (IP) from Stelvar Data."},
      {WM_TRAFFIC_SENDING, 3, "Sending Service Discovery Request to Stelvar Data."},
      {WM_TRAFFIC_RECEIVED, 3,
       "Service Discovery Response Received from Stelvar Data.(Pinging Servers will commence.)"},
      {WM_TRAFFIC_SENDING, 20, "Sending Auth Request (Dial) to Stelvar Data."},
      {WM_TRAFFIC_RECEIVED, 20, "Auth Response Received (Dial) from Stelvar Data."},
      {WM_TRAFFIC_SENDING, 1, ""},
      {WM_SHOW_OFFLINE, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrafficText(c.message, c.code), c.text) << c.message << " " << c.code;
}

TEST_F(TrafficLinesTest, LineAndTitlesHaveTheirExactForms) {
  EXPECT_EQ(TrafficLine("Sending", kMoment), "[03/05/26 07:08:09] Sending");
  // The default partner name is one blank: four blanks before "#Requests->".
  EXPECT_EQ(StatusTitle(" ", 3, 12, kMoment), "  Karvesh    #Requests-> 3    #Sockets-> 12     07:08:09");
  // Two blanks follow "Acme": one ends the name and one comes from the format.
  EXPECT_EQ(StatusTitle("Acme", 0, 0, kMoment), "  Karvesh Acme  #Requests-> 0    #Sockets-> 0     07:08:09");
  EXPECT_EQ(OfflineTitle(" "), "Karvesh   OFFLINE       OFFLINE");
}

}  // namespace
