// The processor host's record balanced against the approvals the POS clients received: every
// approval the POS did not receive reversed, no received one reversed, the amounts alike.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "standins/processor_host/processor_host.h"

namespace hostlink_test {

// Cents of an amount text such as "12.5" or "31.00".
inline long long Cents(const std::string& amount) {
  const size_t dot = amount.find('.');
  if (dot == std::string::npos) return std::atoll(amount.c_str()) * 100;
  const std::string fraction = (amount.substr(dot + 1) + "00").substr(0, 2);
  return std::atoll(amount.substr(0, dot).c_str()) * 100 + std::atoll(fraction.c_str());
}

// What the processor host recorded against what the POS clients saw (approved cents by approval
// code).
struct Balance {
  int hostApprovals = 0, hostPartials = 0, hostReversals = 0;
  int notReversed = 0, wronglyReversed = 0, amountsDiffer = 0;
  long long hostOpenCents = 0, posCents = 0;

  bool Holds() const {
    return notReversed == 0 && wronglyReversed == 0 && amountsDiffer == 0 && hostOpenCents == posCents;
  }
};

// Prints the first approvals not reversed when report is set.
inline Balance Reckon(const std::vector<processorhost::HostEvent>& record, const std::map<std::string, long long>& received,
                      bool report = true) {
  Balance balance;
  std::map<std::string, int> reversalsByReference;
  for (const auto& event : record) {
    if (event.kind == "REVERSAL") ++balance.hostReversals, ++reversalsByReference[event.reference];
  }
  for (const auto& [authCode, cents] : received) balance.posCents += cents;
  for (const auto& event : record) {
    if (event.kind != "APPROVAL" && event.kind != "PARTIAL") continue;
    ++balance.hostApprovals;
    balance.hostPartials += event.kind == "PARTIAL";
    const auto seen = received.find(event.authCode);
    const bool reversed = reversalsByReference[event.reference] > 0;
    if (report && seen == received.end() && !reversed && balance.notReversed < 10) {
      std::fprintf(stderr, "not reversed: %s ref %s code %c cents %lld auth %s\n", event.kind.c_str(),
                   event.reference.c_str(), event.tranCode, event.cents, event.authCode.c_str());
    }
    balance.notReversed += seen == received.end() && !reversed;
    balance.wronglyReversed += seen != received.end() && reversed;
    balance.amountsDiffer += seen != received.end() && seen->second != event.cents;
    if (!reversed) balance.hostOpenCents += event.cents;
  }
  return balance;
}

}  // namespace hostlink_test
