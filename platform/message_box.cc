#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_handlerLock;
MessageBoxHandler g_handler;  // guarded by g_handlerLock

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerLock);
  g_handler = std::move(handler);
}

int ShowMessageBox(const std::string& text, unsigned buttons) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    handler = g_handler;
  }
  if (handler) return handler(text, buttons);
  std::fprintf(stderr, "%s\n", text.c_str());
  return (buttons & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
}
