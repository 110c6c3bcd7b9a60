// The texts of the traffic list and of the main window's title. Plain functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The line for a traffic message (WM_TRAFFIC_SENDING or WM_TRAFFIC_RECEIVED) with its traffic
// code; empty for any other message or code.
std::string TrafficText(uint32_t message, uint32_t code);

// The row of the list: the local time "[%m/%d/%y %H:%M:%S] " and the text.
std::string TrafficLine(const std::string& text, std::time_t now);

// The list holds at most kTrafficMaxRows; a line that makes it longer trims it to
// kTrafficRowsAfterTrim, the newest.
constexpr int kTrafficMaxRows = 50;
constexpr int kTrafficRowsAfterTrim = 25;
// The rows a list of rows holds after added lines went in one at a time.
int TrafficRowsAfterAdding(int rows, int added);

// "  Karvesh <partner> #Requests-> <n>    #Sockets-> <n>     <%H:%M:%S>".
std::string StatusTitle(const std::string& partnerName, int requests, int sockets, std::time_t now);

// "Karvesh <partner> OFFLINE       OFFLINE".
std::string OfflineTitle(const std::string& partnerName);
