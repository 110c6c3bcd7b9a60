/*
 * Reads CPU time and peak memory of a process from its text files under /proc, afresh on each
 * call. A file that cannot be opened reads as empty and leads to 0.
 */
#include "testsupport/process_stats.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testsupport {

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last ')' is sought because the name may contain parentheses itself.
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  // Fields 14 and 15 are utime and stime in clock ticks; the name (field 2) may hold blanks.
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14 || number == 15) ticks += std::stod(field);
    if (number == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ProcessPeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this figure in kB, so 2048 becomes 2.0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace testsupport
