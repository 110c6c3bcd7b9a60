// A program run by a test as a child process, for the stand-ins: started with its arguments,
// its standard output read line by line (the stand-ins print "PORT <n>" and the like once they
// are ready), ended with SIGTERM and waited for on destruction. A test may kill it or stop and
// continue it with Signal.
//
// Used by one thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Reads lines until one starts with the prefix and answers the rest of that line; "" when the
  // output ended or the time ran out first.
  std::string WaitForLine(const std::string& prefix, int timeoutMs = 10000);
  // Sends the signal (SIGKILL, SIGSTOP, SIGCONT ...); false when there is no program.
  bool Signal(int signal);
  // Ends the program (SIGTERM, and SIGCONT for a stopped one) and answers its exit status; -1
  // when it could not be waited for.
  int Stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace testsupport
