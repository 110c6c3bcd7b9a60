/*
 * Routes each box through a copy of the installed handler; one atomic flag, once set, overrides
 * both handler and answer.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_handlerLock;
MessageBoxHandler g_handler;  // guarded by g_handlerLock
MessageBoxCloser g_closer;    // guarded by g_handlerLock
std::atomic<bool> g_safeOnly{false};

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler, MessageBoxCloser closeOpenBoxes) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_handler = std::move(handler);
  g_closer = std::move(closeOpenBoxes);
}

// The mask drops the icon: 0x24 & 0xF is 0x4, so a yes/no question with an icon still gets IDNO.
int SafeAnswer(unsigned buttons) { return (buttons & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK; }

int ShowMessageBox(const std::string& text, unsigned buttons) {
  MessageBoxHandler handler;
  {
    // Only the copy is made under the lock: the handler may itself call AnswerMessageBoxesSafely,
    // which takes this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = g_handler;
  }
  if (!handler || g_safeOnly) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return SafeAnswer(buttons);
  }
  const int answer = handler(text, buttons);
  // A box closed by the end of the program counts as answered safely.
  return g_safeOnly ? SafeAnswer(buttons) : answer;
}

void AnswerMessageBoxesSafely() {
  // Set before the closer runs, so a ShowMessageBox whose box it ends drops the handler's answer.
  g_safeOnly = true;
  MessageBoxCloser closer;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    closer = g_closer;
  }
  if (closer) closer();
}

void ResetSafeAnswersForTests() { g_safeOnly = false; }
