// A stand-in program run as a real child process for a test: started with its arguments, its
// standard output read line by line, ended with SIGTERM (and waited for) when the object goes.
// Used by one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class ChildProgram {
 public:
  ChildProgram() = default;
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // False when the program could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // The rest of the first line that starts with the prefix, or "" when none came in the time
  // (the program's other lines are skipped).
  std::string WaitForLine(const std::string& prefix, int timeoutMs = 10000);
  // Ends the program and waits for it; true when it was still running.
  bool Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace testsupport
