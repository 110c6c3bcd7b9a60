// The faults the transport service stand-in plays, chosen per exchange by a script: each line
// "<transaction|ping|discovery> <N|*|P%> <fault> [value [value2]]" gives the Nth exchange of
// that kind (counted from 1 in this process), every one, or a share of them picked at random
// with the seed. The first line that matches an exchange decides. Blank lines and lines starting
// with "#" are skipped.
//
// Faults: delay MS, noanswer, drop, http STATUS, returncode N, status WORD, renegotiate,
// malformed, truncated, badlength DELTA, nolength [1: close-notify in the body's write, 2: once
// the client has read the body], big BYTES,
// cut, drip CHUNK PAUSE_MS, garbage. The README tells what each does.
//
// Safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace transportservice {

enum class ExchangeKind { kTransaction = 0, kPing = 1, kDiscovery = 2 };

struct Fault {
  std::string name;
  long value = 0;
  long value2 = 0;
  std::string word;  // the Status word of "status"
};

class FaultScript {
 public:
  explicit FaultScript(uint32_t seed = 1) : random_(seed) {}

  // Adds one line; false with the reason when it cannot be read.
  bool AddLine(const std::string& line, std::string& error);
  // Adds every line of the file; false with the first reason.
  bool LoadFile(const std::string& path, std::string& error);

  // Counts one more exchange of the kind and answers its fault, if any.
  std::optional<Fault> Next(ExchangeKind kind);

 private:
  struct Rule {
    ExchangeKind kind;
    long nth = 0;         // 0: not by number
    double share = -1;    // 0 to 1 when by share
    Fault fault;
  };

  std::mutex lock_;
  std::vector<Rule> rules_;        // guarded by lock_
  long counts_[3] = {0, 0, 0};     // exchanges seen by kind; guarded by lock_
  std::mt19937 random_;            // guarded by lock_
};

}  // namespace transportservice
