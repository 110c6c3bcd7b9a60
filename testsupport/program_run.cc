/*
 * Runs the command with popen, collects its output to the end and then takes the exit status.
 */
#include "testsupport/program_run.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

ProgramRun RunProgram(const std::string& commandLine) {
  ProgramRun run;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
  // Waits for the shell to finish; draining the pipe beforehand keeps the child from blocking on a
  // full one.
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace testsupport
