// A server run in a child process for a benchmark, so that its CPU time and memory are its own.
// Used by the benchmark's main thread, before it starts threads of its own.
#pragma once

#include <sys/types.h>

#include <functional>

namespace testsupport {

struct ServerChild {
  pid_t pid = -1;
  int port = -1;     // -1 when the server did not start
  int toChild = -1;  // closing it ends the child
};

// Forks; in the child, start() makes the server and answers its port or -1, and the child then
// runs until EndServerChild (what start() made stays alive until then).
ServerChild StartServerChild(const std::function<int()>& start);
// Ends the child and waits for it.
void EndServerChild(ServerChild& child);

}  // namespace testsupport
