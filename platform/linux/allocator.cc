#include "platform/allocator.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>

namespace {
// Two pools a core: threads running at once seldom wait for each other's pool, and the
// footprint stays bounded by the cores, not by the connections.
constexpr long kPoolsPerCore = 2;
constexpr long kFewestPools = 4;
// Well above what one request allocates and frees, so that its memory stays with the pool for
// the next request instead of going back to the system and being mapped again.
constexpr int kTrimThresholdBytes = 16 * 1024 * 1024;
constexpr int kMapThresholdBytes = 1024 * 1024;
}  // namespace

void LimitAllocatorPools() {
  const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(kFewestPools, cores * kPoolsPerCore)));
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}
