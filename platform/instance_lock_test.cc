/*
 * Checks that a named lock has one holder at a time, within a process and between processes, and
 * that killing the holder frees it. A pipe and waitpid put the steps of parent and child in order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/window.h"
#include "testsupport/temp_folder.h"

namespace {

TEST(InstanceLockTest, OneHolderAtATimeAndADeadHolderFreesIt) {
  testsupport::TempFolder folder;
  folder.SetEnv("XDG_RUNTIME_DIR", folder.Path());
  std::string error;
  InstanceLock* first = CreateInstanceLock("QrvStelvarTCPIP", error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(CreateInstanceLock("QrvStelvarTCPIP", error), nullptr);
  EXPECT_NE(error.find("held by another instance"), std::string::npos) << error;
  InstanceLock* other = CreateInstanceLock("OtherName", error);
  EXPECT_NE(other, nullptr);
  ReleaseInstanceLock(other);
  ReleaseInstanceLock(first);

  // A holder that dies without releasing: the system drops its lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The earlier locks are released by now, so the child inherits none and has to take its own.
  pid_t child = fork();
  if (child == 0) {
    std::string childError;
    InstanceLock* held = CreateInstanceLock("QrvStelvarTCPIP", childError);
    char byte = held != nullptr ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // Keeps the child alive with the lock until the parent kills it.
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(CreateInstanceLock("QrvStelvarTCPIP", error), nullptr);
  kill(child, SIGKILL);
  // Waits until the child is really gone; before that its lock could still be held.
  waitpid(child, nullptr, 0);
  InstanceLock* after = CreateInstanceLock("QrvStelvarTCPIP", error);
  EXPECT_NE(after, nullptr) << error;
  ReleaseInstanceLock(after);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
