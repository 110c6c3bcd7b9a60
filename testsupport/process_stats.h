// What the system counts for another process of this machine, for benchmarks that run the
// server in a child process. Safe to call from any thread.
#pragma once

#include <sys/types.h>

namespace testsupport {

// User plus system CPU time of the process so far, in seconds; 0 when it cannot be read.
double ProcessCpuSeconds(pid_t pid);
// The process's peak resident memory in MiB; 0 when it cannot be read.
double ProcessPeakMiB(pid_t pid);

}  // namespace testsupport
