// The process's memory allocator. Safe to call once, from main, before other threads start.
#pragma once

// The server runs one thread per POS connection. Left alone, the allocator gives each of up to
// eight per core a pool of its own and keeps what they free, so the footprint grows with the
// number of threads ever busy at once and never comes back; a few shared pools keep it flat.
// What a request frees stays in its pool for the next one rather than being handed back to the
// system each time.
void LimitAllocatorPools();
