// The descriptors this process holds open, for tests that a connection or file leaves none
// behind. Any thread; other threads opening files meanwhile count too.
#pragma once

namespace testsupport {

// The entries of /proc/self/fd, without the one that reading it opens; -1 when unreadable.
int OpenDescriptorCount();

}  // namespace testsupport
