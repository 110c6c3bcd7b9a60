// Window services the layers below the application shell need: posting private messages to the
// main view from any thread, and the wait that keeps the window thread's messages flowing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;

// A window that receives posted messages. Opaque here; the application shell makes one for its
// Qt object with RegisterWindow (platform/window_qt.h). A handle stays valid for the process's
// life, also after its object is gone.
struct WindowTarget;
using HWND = WindowTarget*;

// The main view; stored once when the view is first shown, never cleared.
extern std::atomic<HWND> g_hwndTrafficView;

// Queues the message for the window's thread and returns at once. False, and nothing queued,
// for a null handle or a window that is gone. Safe to call from any thread.
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Waits until one of the objects is signalled, taking and dispatching the calling thread's
// queued events meanwhile when the thread runs the application's event loop; elsewhere a plain
// wait for any of them. Returns the index of the signalled object (the lowest when several
// are), or -1 when the application's quit request was taken from the queue (it is consumed, not
// dispatched) or the wait failed. No time limit.
int WaitForAnyPumpingMessages(int count, Waitable* const* objects);

// The single-instance lock: a lock file named after the lock in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a private folder /tmp/quorvel-<uid>), held with an exclusive lock for
// as long as the handle lives. The system drops it when the process ends, so a crash never blocks
// the next start.
struct InstanceLock;

// The lock, or null when another holder has it or it cannot be made (reason in errorText).
InstanceLock* CreateInstanceLock(const std::string& name, std::string& errorText);
// Releases and frees the lock; null is accepted.
void ReleaseInstanceLock(InstanceLock* lock);
