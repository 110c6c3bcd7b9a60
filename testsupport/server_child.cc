/*
 * Runs a caller's server in a forked child, with one pipe bringing back its port and another whose
 * closing ends it. Starting blocks until the port or an end of file arrives; ending closes the
 * second pipe and reaps the child.
 */
#include "testsupport/server_child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ServerChild StartServerChild(const std::function<int()>& start) {
  ServerChild child;
  int toParent[2], fromParent[2];
  if (pipe(toParent) != 0) return child;
  if (pipe(fromParent) != 0) {
    close(toParent[0]);
    close(toParent[1]);
    return child;
  }
  child.pid = fork();
  if (child.pid == 0) {
    close(toParent[0]);
    // If the child kept this write end, its read below would never see end of file.
    close(fromParent[1]);
    const int port = start();
    if (write(toParent[1], &port, sizeof port) != sizeof port) _exit(1);
    char byte;
    while (port >= 0 && read(fromParent[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  // Likewise, the read below sees a child that died early only once this copy is closed.
  close(toParent[1]);
  close(fromParent[0]);
  child.toChild = fromParent[1];
  if (child.pid < 0 || read(toParent[0], &child.port, sizeof child.port) != sizeof child.port) child.port = -1;
  close(toParent[0]);
  return child;
}

void EndServerChild(ServerChild& child) {
  if (child.toChild >= 0) close(child.toChild);
  child.toChild = -1;
  if (child.pid > 0) {
    int status = 0;
    waitpid(child.pid, &status, 0);
  }
  child.pid = -1;
}

}  // namespace testsupport
