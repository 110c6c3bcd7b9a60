// A look into the day logs that the log writer keeps in QUORVEL_LOGS below the working folder,
// for tests. The writer has a thread of its own, so a line is waited for, not expected at once.
// Safe to call from any thread.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Polls the condition until it holds (true) or the time is up (false).
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000);

// Everything the files of the log folder hold so far, as on disk; "" when there is no folder.
std::string ReadLogFolder();

// Waits until the log folder holds the text.
bool LogHas(const std::string& text, int timeoutMs = 5000);

}  // namespace testsupport
