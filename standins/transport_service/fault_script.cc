/*
 * Turns script lines into rules and picks the fault of an exchange from them. AddLine parses into
 * a local rule and takes lock_ only to append it, so a refused line changes nothing. Next counts
 * the exchange and walks the rules in the order they were added, under the same lock, which keeps
 * counters, rules and random generator consistent between threads.
 */
#include "standins/transport_service/fault_script.h"

#include <cstdlib>
#include <sstream>

#include "testsupport/line_file.h"

namespace transportservice {

namespace {

const char* const kFaults[] = {"delay",     "noanswer", "drop", "http",     "returncode",
                               "status",    "renegotiate", "malformed", "truncated", "badlength",
                               "nolength",  "big",      "cut",  "drip",     "garbage"};

bool KnownFault(const std::string& name) {
  for (const char* fault : kFaults) {
    if (name == fault) return true;
  }
  return false;
}

}  // namespace

bool FaultScript::AddLine(const std::string& line, std::string& error) {
  std::istringstream words(line);
  std::string kind;
  std::string which;
  Rule rule{};
  if (!(words >> kind) || kind[0] == '#') return true;
  if (kind == "transaction") {
    rule.kind = ExchangeKind::kTransaction;
  } else if (kind == "ping") {
    rule.kind = ExchangeKind::kPing;
  } else if (kind == "discovery") {
    rule.kind = ExchangeKind::kDiscovery;
  } else {
    error = "unknown exchange kind in: " + line;
    return false;
  }
  if (!(words >> which >> rule.fault.name) || !KnownFault(rule.fault.name)) {
    error = "missing or unknown fault in: " + line;
    return false;
  }
  // Stays null for "*", which has no number to check below.
  char* end = nullptr;
  if (which == "*") {
    rule.share = 1;
  } else if (which.back() == '%') {
    rule.share = std::strtod(which.c_str(), &end) / 100.0;
  } else {
    rule.nth = std::strtol(which.c_str(), &end, 10);
  }
  // "25%" stops at the percent sign and gives share 0.25; "5x" stops at the x and is refused, as
  // is "0", because numbering starts at 1.
  if (end != nullptr && (end == which.c_str() || (*end != '\0' && *end != '%') || (rule.nth <= 0 && rule.share < 0))) {
    error = "bad exchange number or share in: " + line;
    return false;
  }
  if (rule.fault.name == "status") {
    words >> rule.fault.word;
  } else {
    // Numbers left out stay 0 and are no error.
    words >> rule.fault.value >> rule.fault.value2;
  }
  std::lock_guard<std::mutex> guard(lock_);
  rules_.push_back(rule);
  return true;
}

bool FaultScript::LoadFile(const std::string& path, std::string& error) {
  return testsupport::ForEachLine(path, [&](const std::string& line) { return AddLine(line, error); }, error);
}

std::optional<Fault> FaultScript::Next(ExchangeKind kind) {
  std::lock_guard<std::mutex> guard(lock_);
  // Counted even when no rule fits, so N in a rule is the exchange's place among all of its kind.
  const long count = ++counts_[static_cast<int>(kind)];
  for (const Rule& rule : rules_) {
    if (rule.kind != kind) continue;
    if (rule.nth == count) return rule.fault;
    if (rule.share >= 1) return rule.fault;
    // A draw is made only when a share rule is reached, so a seed repeats its faults only for the
    // same order of exchanges.
    if (rule.share > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < rule.share) return rule.fault;
  }
  return std::nullopt;
}

}  // namespace transportservice
