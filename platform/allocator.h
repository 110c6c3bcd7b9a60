// The process's memory allocator. Safe to call once, from main, before other threads start.
#pragma once

// The server runs one thread per POS connection. Left alone, the allocator gives each of up to
// eight per core a pool of its own and keeps what they free, so the footprint grows with the
// number of threads ever busy at once and never comes back; pools in proportion to the cores
// keep it flat without making the threads that run at once wait for each other's pool.
// What a request frees stays in its pool for the next one rather than being handed back to the
// system each time.
void LimitAllocatorPools();
