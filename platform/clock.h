// The 32-bit millisecond tick count and the design's fixed durations.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start; wraps after about 49.7 days.
uint32_t GetTickCount();

// Milliseconds from the earlier reading to the later one. When the counter wrapped (the later
// reading is the lower) the difference is taken modulo 2^32, less 1.
uint32_t ElapsedTicks(uint32_t earlier, uint32_t later);

// A duration the design fixes (30 s login, 3600 s idle ...), divided by the speed-up that tests
// set. The program itself never sets a speed-up.
uint32_t FixedDuration(uint32_t ms);
void SetFixedDurationSpeedUpForTests(uint32_t factor);
