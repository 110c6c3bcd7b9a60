// The wait a window thread uses for its workers without freezing its windows.
#pragma once

#include <functional>

#include "platform/sync.h"
#include "platform/window.h"

// Waits for any of count objects (1 or more) while dispatching the calling thread's window
// messages. The index of the signalled object (the lowest of several), or -1 when the quit
// message was taken from the queue or the wait failed. No time limit.
int WaitWithMessagePump(int count, Waitable* const* handles);

// Runs work on a thread of its own, made suspended and resumed, and waits for its end with
// WaitWithMessagePump, so the window thread keeps painting and handling its messages meanwhile.
// False, and nothing run, when the thread could not be made. The work must not touch windows.
bool RunOnWorkerWithMessagePump(std::function<void()> work);
