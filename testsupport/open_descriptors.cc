/*
 * Counts the entries of /proc/<pid>/fd, giving 0 when that folder cannot be opened; a process
 * counting itself also counts the descriptor used for the listing.
 */
#include "testsupport/open_descriptors.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

int OpenDescriptors(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace testsupport
