/*
 * Supplies a wrapping 32-bit millisecond clock and durations that tests can shorten through one
 * shared atomic factor.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<uint32_t> g_speedUp{1};
}

uint32_t GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count restarts about every 49.7 days.
  return static_cast<uint32_t>(ms);
}

uint32_t ElapsedTicks(uint32_t earlier, uint32_t later) {
  if (later >= earlier) return later - earlier;
  return later - earlier - 1;  // unsigned arithmetic is already modulo 2^32
}

uint32_t FixedDuration(uint32_t ms) {
  const uint32_t factor = g_speedUp.load();
  if (factor <= 1 || ms == 0) return ms;
  const uint32_t scaled = ms / factor;
  // 5 ms at factor 10 divides to 0; a nonzero duration stays at least 1.
  return scaled == 0 ? 1 : scaled;
}

void SetFixedDurationSpeedUpForTests(uint32_t factor) { g_speedUp = factor == 0 ? 1 : factor; }
