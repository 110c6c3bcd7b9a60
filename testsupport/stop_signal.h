// How a stand-in program learns it is to end (SIGINT or SIGTERM). The system hands a process's
// signal to any thread that does not block it, so a main thread in pause() may never wake while
// a serving thread takes the signal; the handler writes to a pipe that the waiting thread polls.
#pragma once

namespace testsupport {

// Installs the handlers; once, from main, before the first StopSignalled.
void CatchStopSignals();

// True once a stop signal has arrived, waiting for one up to timeoutMs (-1: no limit).
bool StopSignalled(int timeoutMs);

}  // namespace testsupport
