/*
 * Spawns a program with its standard output on a pipe and hands its lines to the caller. Start
 * must succeed before WaitForLine can find anything: until then output_ is -1 and the wait answers
 * "" at once. Stop closes the pipe, ends the child and resets both members, so calling it again,
 * as the destructor does, is harmless.
 */
#include "testsupport/child_program.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace testsupport {

ChildProgram::~ChildProgram() { Stop(); }

bool ChildProgram::Start(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: the write end must be copied to standard
  // output before it is closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this end, read would not report the end of the output when the child
  // exits, and a wait would last its full time.
  close(pipeFds[1]);
  if (spawned != 0) {
    // After a failed spawn the value in pid_ is unspecified; -1 keeps Stop from signalling some
    // other process.
    pid_ = -1;
    close(pipeFds[0]);
    return false;
  }
  output_ = pipeFds[0];
  return true;
}

std::string ChildProgram::WaitForLine(const std::string& prefix, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    // The time left is worked out anew on each pass, so a program that keeps printing other lines
    // cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return "";
    pollfd entry{output_, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
    char buffer[512];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) return "";
    pending_.append(buffer, static_cast<size_t>(count));
  }
}

bool ChildProgram::Stop() {
  if (output_ >= 0) close(output_);
  output_ = -1;
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return true;
}

}  // namespace testsupport
