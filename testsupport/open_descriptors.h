// The descriptors a process of this machine holds open, for tests that connections or files leave
// none behind. Any thread; for this process, other threads opening files meanwhile count too.
#pragma once

#include <sys/types.h>

namespace testsupport {

// The entries of /proc/<pid>/fd (for this process, the one reading them opens counts too); 0
// when they cannot be read.
int OpenDescriptors(pid_t pid);

}  // namespace testsupport
