#include "platform/allocator.h"

#include <malloc.h>

namespace {
constexpr int kAllocatorPools = 4;
// Well above what one request allocates and frees, so that its memory stays with the pool for
// the next request instead of going back to the system and being mapped again.
constexpr int kTrimThresholdBytes = 16 * 1024 * 1024;
constexpr int kMapThresholdBytes = 1024 * 1024;
}  // namespace

void LimitAllocatorPools() {
  mallopt(M_ARENA_MAX, kAllocatorPools);
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}
