// Runs a command line through the shell to its end, for tests of the command-line programs.
#pragma once

#include <string>

namespace testsupport {

struct ProgramRun {
  int exitCode = -1;   // -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

ProgramRun RunProgram(const std::string& commandLine);

}  // namespace testsupport
