/*
 * Forks and runs a program with its standard output on a pipe, and reads that pipe by line against
 * a deadline. Bytes that arrive after the wanted line stay in pending_ for the next wait. Stop
 * reaps the child and sets pid_ to -1, so the destructor's own Stop does nothing after an earlier
 * one.
 */
#include "testsupport/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the programs started; the copy that dup2 puts on standard
  // output does not carry the flag and survives.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test. Started() still holds
    // after a failed exec; the failure shows as ended output.
    _exit(127);
  }
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
  if (pid_ < 0) {
    close(output_);
    output_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  Stop();
  if (output_ >= 0) close(output_);
}

std::string ChildProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{output_, POLLIN, 0};
    if (output_ < 0 || left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

// Without the check, kill with -1 would signal every process the user may reach.
bool ChildProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

int ChildProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  // A stopped process acts on SIGTERM only once continued; without this, waitpid would block.
  kill(pid_, SIGCONT);
  int status = 0;
  const pid_t waited = waitpid(pid_, &status, 0);
  pid_ = -1;
  return waited > 0 ? status : -1;
}

}  // namespace testsupport
