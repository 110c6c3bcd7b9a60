/*
 * Turns the command line into a ServiceOptions, one flag and value pair at a time, from left to
 * right. ParseServiceArgs hands parameter values to AddValue, directly or line by line through
 * ReadValues, and faults to SetFault; the other flags are stored in place. A later flag overwrites
 * an earlier one for the same setting. The first bad item stops the parsing with its reason in
 * error, and options may then be partly filled, so the caller must not use it.
 */
#include "standins/management_service/service_options.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "testsupport/line_file.h"

namespace mgmtservice {
namespace {

const std::vector<std::pair<std::string, Fault>>& FaultNames() {
  static const std::vector<std::pair<std::string, Fault>> kNames = {
      {"wrong-answer", Fault::kWrongAnswer},   {"no-answer", Fault::kNoAnswer},
      {"refuse", Fault::kRefuse},              {"missing", Fault::kMissing},
      {"double", Fault::kDouble},              {"bad-value", Fault::kBadValue},
      {"oversize", Fault::kOversize},          {"silent-challenge", Fault::kSilentChallenge},
      {"silent-reply", Fault::kSilentReply},   {"cut-reply", Fault::kCutReply},
      {"wrong-length", Fault::kWrongLength},   {"binary-reply", Fault::kBinaryReply},
      {"no-blank-line", Fault::kNoBlankLine},  {"empty-challenge", Fault::kEmptyChallenge},
      {"empty-reply", Fault::kEmptyReply},
  };
  return kNames;
}

bool ParseNumber(const std::string& text, long& number) {
  char* end = nullptr;
  number = std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up: "12" passes and "12x" stops at the x. An empty text needs its
  // own test, because there end already points at the closing NUL. Signs are accepted, so callers
  // check the range.
  return !text.empty() && *end == '\0';
}

bool AddValue(const std::string& item, ServiceOptions& options, std::string& error) {
  const std::size_t equals = item.find('=');
  long number = 0;
  // An item such as "=x" fails here too, because its number is empty.
  if (equals == std::string::npos || !ParseNumber(item.substr(0, equals), number) || number < 0 ||
      number > 27) {
    error = "a parameter value is N=VALUE with N from 0 to 27: " + item;
    return false;
  }
  // Only the first '=' separates: "3=a=b" sets parameter 3 to "a=b", and "3=" sets it to an empty
  // value. A repeated number keeps the last value.
  options.values[static_cast<int>(number)] = item.substr(equals + 1);
  return true;
}

bool ReadValues(const std::string& path, ServiceOptions& options, std::string& error) {
  return testsupport::ForEachLine(path, [&](std::string line) {
    // Removes what a CRLF line end leaves behind, before the test for an empty line, so a blank
    // line in such a file still counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and comments count as success and never reach AddValue, which would refuse them
    // for having no number.
    return line.empty() || line[0] == '#' || AddValue(line, options, error);
  }, error);
}

bool SetFault(const std::string& text, ServiceOptions& options, std::string& error) {
  const std::size_t equals = text.find('=');
  // Without an '=' the position is npos, and substr then takes the whole text as the name.
  const std::string name = text.substr(0, equals);
  const std::string argument = equals == std::string::npos ? "" : text.substr(equals + 1);
  for (const auto& [known, fault] : FaultNames()) {
    if (known != name) continue;
    options.fault = fault;
    // The one fault whose argument is text, so it leaves before the number is parsed. "refuse" and
    // "refuse=" both get the default text.
    if (fault == Fault::kRefuse) {
      options.faultText = argument.empty() ? "Merchant not registered" : argument;
      return true;
    }
    // Stays -1 when no argument follows, which the rest of the program reads as no number given.
    long number = -1;
    if (!argument.empty() && !ParseNumber(argument, number)) {
      error = "the fault's argument is a number: " + text;
      return false;
    }
    options.faultNumber = static_cast<int>(number);
    // These faults have no default to fall back on. "missing" alone and "missing=28" are refused,
    // while "wrong-length=28" passes, because there N is a length and not a parameter number.
    const bool needsNumber = fault == Fault::kMissing || fault == Fault::kDouble ||
                             fault == Fault::kBadValue || fault == Fault::kWrongLength;
    if (needsNumber && (number < 0 || (fault != Fault::kWrongLength && number > 27))) {
      error = "the fault needs a parameter number or length: " + text;
      return false;
    }
    return true;
  }
  error = "unknown fault: " + name;
  return false;
}

}  // namespace

bool ParseServiceArgs(int argc, char** argv, ServiceOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Each flag takes a value, so one test serves them all; it runs before the name is looked at,
    // so an unknown flag at the very end is reported as missing its value.
    if (i + 1 >= argc) {
      error = "missing value after " + flag;
      return false;
    }
    // Steps over the value, so a value that itself starts with "--" is not taken for a flag.
    const std::string value = argv[++i];
    long number = 0;
    if (flag == "--param") {
      if (!AddValue(value, options, error)) return false;
    } else if (flag == "--params") {
      if (!ReadValues(value, options, error)) return false;
    } else if (flag == "--fault") {
      if (!SetFault(value, options, error)) return false;
    } else if (flag == "--cert") {
      options.cert.certFile = value;
    } else if (flag == "--key") {
      options.cert.keyFile = value;
    } else if (flag == "--cert-dir") {
      options.certFolder = value;
    } else if (flag == "--challenge") {
      options.challenge = value;
    } else if (flag == "--primary") {
      options.primaryAddress = value;
    } else if (flag == "--primary-mode") {
      if (value == "refuse") {
        options.primary = Primary::kRefuse;
      } else if (value == "close") {
        options.primary = Primary::kClose;
      } else if (value == "silent") {
        options.primary = Primary::kSilent;
      } else {
        error = "the primary mode is refuse, close or silent";
        return false;
      }
    } else if (flag == "--silence" && ParseNumber(value, number) && number >= 0) {
      options.silenceMs = static_cast<uint32_t>(number);
    } else if (flag == "--fault-connections" && ParseNumber(value, number) && number >= 0) {
      // Negative counts are refused, so playing the fault on all connections is had only by
      // leaving this flag out.
      options.faultConnections = static_cast<int>(number);
    } else if (flag == "--port" && ParseNumber(value, number) && number >= 0 && number <= 65535) {
      options.port = static_cast<uint16_t>(number);
    } else {
      error = "unknown flag or bad value: " + flag + " " + value;
      return false;
    }
  }
  return true;
}

}  // namespace mgmtservice
