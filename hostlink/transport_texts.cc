#include "hostlink/transport_texts.h"

#include <cstdio>
#include <unordered_map>

#include "foundation/text_helpers.h"
#include "hostlink/host_list.h"

namespace {

// A code the service gives below this is the table's code less 50000.
constexpr int kShiftBelow = 1000;
constexpr int kShift = 50000;

int Shifted(int code) { return code < kShiftBelow ? code + kShift : code; }

const std::unordered_map<int, const char*>& ErrorTexts() {
  static const std::unordered_map<int, const char*> texts = {
      {50001, "Invalid Datawire ID (DID) Specified"},
      {50002, "Invalid Packet ID Specified (Datawire)"},
      {50003, "Invalid Destination IP (Datawire)"},
      {50004, "Invalid Destination Port (Datawire)"},
      {50005, "Invalid Data Length (Datawire)"},
      {50006, "Invalid Session ID (Datawire)"},
      {50007, "Socket Error(Datawire)"},
      {50008, "Network or Bad Address (Datawire)"},
      {50009, "Send Error (Datawire)"},
      {50010, "Receive Error (Datawire)"},
      {50011, "Response Timed Out (DataWire)"},
      {50012, "Insane Packet (Datawire)"},
      {50013, "Authentication Error Check MID TID"},
      {50014, "NULL Query (Datawire)"},
      {50015, "NULL Response (Datawire)"},
      {50016, "Server Not Available (Datawire)"},
      {50030, "System is Out of Memory! (Datawire)"},
      {50035, "Invalid Service Name (Datawire)"},
      {50037, "Session Already Exists (Datawire)"},
      {50038, "Service Discovery Unavailable (Datawire)"},
      {50039, "Internal Error (Datawire)"},
      {50040, "The Host Service is not in service (Datawire)"},
      {50041, "XML Error From Datawire - Check TIDS(Parameters)"},
      {50042, "HTTP Error\t(Datawire)"},
      {50043, "Internet Error (Datawire)"},
      {50044, "Bad Url Error (Datawire)"},
      {50045, "No Service (Datawire)"},
      {50046, "XML (Parser) Error From Datawire - Check TIDS(Parameters)"},
      {50047, "Overflow on Request (Datawire)"},
      {50048, "Bad Response (Datawire)"},
      {50049, "Package Stopped (Datawire)"},
      {50050, "Other Error  (Datawire)"},
      {50051, "Overflow on Response (Datawire)"},
      {50052, "Internet Timeout (Datawire)"},
      {50053, "Send Error from Datawire"},
      {50054, "Receive error From Datawire"},
      {50055, "Retry error From Datawire"},
      {50056, "Duplicated Request error From Datawire"},
      {50057, "Failed Request error From Datawire"},
      {50058, "Access Denied error From Datawire"},
      {50059, "Invalid Merchant error From Datawire"},
      {50060, "Data Not Found error From Datawire"},
      {50061, "Lib Expired error From Datawire"},
      {50062, "Invalid Server Cert error From Datawire"},
      {50200, "Host is Busy (Datawire)"},
      {50201, "Host is not Available (Datawire)"},
      {50202, "Unable To Connect Host (Datawire)"},
      {50203, "Host Disconnected (Datawire)"},
      {50204, "Unknown Host Com Error (Datawire)"},
      {50205, "No Response (Datawire)"},
      {50206, "Unable To Send (Datawire)"},
      {50405, "SRP Timeout error From Datawire"},
      {50505, "Network Error From Datawire"},
      {50999, "TimeStamp Expired (Datawire)"},
  };
  return texts;
}

bool IsAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeForTransport(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (IsAlphanumeric(c)) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "|%02x", c);
      out += escaped;
    }
  }
  return out;
}

std::string UnescapeFromTransport(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '|') {
      out += text[i++];
      continue;
    }
    int value = 0;
    for (size_t k = i + 1; k < i + 3 && k < text.size() && HexValue(text[k]) >= 0; ++k) {
      value = value * 16 + HexValue(text[k]);
    }
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

std::string FormatClientRef(int number) { return FormatText("%07dV000500", number); }

std::string TransportErrorText(int code) {
  const auto found = ErrorTexts().find(Shifted(code));
  return FormatText("DW:%d %s", code, found == ErrorTexts().end() ? "Unknown Datawire Error" : found->second);
}

bool IsRetryableError(int code) {
  const int shifted = Shifted(code);
  const bool retryable = (shifted >= 50001 && shifted <= 50004) || (shifted >= 50006 && shifted <= 50011) ||
                         shifted == 50013 || shifted == 50016 || (shifted >= 50200 && shifted <= 50206);
  if (retryable) g_HostList.AdvanceHost();
  return retryable;
}

std::vector<std::string> DiscoveredHostNames(const std::string& reply) {
  static const std::string kOpen = "<URL>";
  static const std::string kClose = "</URL>";
  static const std::string kScheme = "https://";
  std::vector<std::string> hosts;
  size_t at = 0;
  for (;;) {
    const size_t open = reply.find(kOpen, at);
    if (open == std::string::npos) break;
    const size_t close = reply.find(kClose, open + kOpen.size());
    if (close == std::string::npos) break;
    std::string url = reply.substr(open + kOpen.size(), close - open - kOpen.size());
    const size_t path = url.rfind("/sd");
    if (path != std::string::npos) url.erase(path);
    if (url.find(kScheme) != std::string::npos) url = MidFrom(url, kScheme.size());
    hosts.push_back(url);
    at = close;
  }
  return hosts;
}
