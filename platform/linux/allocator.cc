#include "platform/allocator.h"

#include <malloc.h>

namespace {
constexpr int kAllocatorPools = 4;
}  // namespace

void LimitAllocatorPools() { mallopt(M_ARENA_MAX, kAllocatorPools); }
