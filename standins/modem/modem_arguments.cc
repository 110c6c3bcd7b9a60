/*
 * Turns the command line into ModemOptions and the few values the program keeps outside them.
 * Plain switches go through a table of member pointers, while flags with a value are matched
 * afterwards and take the next argument. The first bad argument ends the parse, and what was set
 * before it stays in the caller's variables.
 */
#include <cstdlib>
#include <cstring>

#include "standins/modem/modem_standin.h"

namespace modem {
namespace {

struct Switch {
  const char* flag;
  bool ModemOptions::*member;
};

const Switch kSwitches[] = {
    {"--dsr-off", &ModemOptions::dsrOff},
    {"--cts-off", &ModemOptions::ctsOff},
    {"--no-answer-to-at", &ModemOptions::silent},
    {"--setup-error", &ModemOptions::setupErrorAfterInit},
    {"--dial-silent", &ModemOptions::dialSilent},
    {"--connect-no-carrier", &ModemOptions::connectWithoutCarrier},
    {"--ignore-dtr", &ModemOptions::ignoreDtr},
    {"--no-enq", &ModemOptions::noEnq},
    {"--drop-carrier", &ModemOptions::dropCarrier},
    {"--garbage", &ModemOptions::garbage},
    {"--cut-frame", &ModemOptions::cutFrame},
    {"--flood", &ModemOptions::flood},
    {"--no-response", &ModemOptions::noResponse},
    {"--hang-up-after-exchange", &ModemOptions::hangUpAfterExchange},
};

// Takes a whole decimal number from 0 to 65535. "12x", "-1" and an empty text fail and leave count
// as it was.
bool Count(const char* text, int& count) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > 65535) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace

bool ParseModemArguments(int argc, char** argv, ModemOptions& options, std::string& socketPath,
                         int& processorPort, bool& printEvents, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    bool known = flag == "--print-events";
    if (known) printEvents = true;
    for (const Switch& s : kSwitches) {
      if (flag == s.flag) {
        options.*s.member = true;
        known = true;
      }
    }
    if (known) continue;
    // A flag such as "--socket" at the end of the line lands here too, so the message names both
    // causes.
    if (i + 1 >= argc) {
      error = "unknown flag or missing value: " + flag;
      return false;
    }
    const char* value = argv[++i];
    if (flag == "--socket") {
      socketPath = value;
    } else if (flag == "--dial-result") {
      options.dialResult = value;
    } else if ((flag == "--bad-crc" && Count(value, options.badCrcResponses)) ||
               (flag == "--nak-request" && Count(value, options.nakRequests)) ||
               (flag == "--processor-port" && Count(value, processorPort) && processorPort < 65536)) {
    } else {
      // Count stores a good number inside the condition, so the branch above has nothing left to
      // do; "--bad-crc x" falls through to here.
      error = "unknown flag or bad value: " + flag + " " + value;
      return false;
    }
  }
  // The result is judged by error alone, so the caller must pass it in empty.
  if (socketPath.empty()) error = "--socket PATH is required";
  return error.empty();
}

}  // namespace modem
