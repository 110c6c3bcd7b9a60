#include "app/lock_keys.h"

#include <QGuiApplication>

// Xlib's headers define names (None, Bool, Status ...) that clash with Qt's; they come last.
#include <X11/XKBlib.h>

namespace {

// The named keyboard indicator's state; false when the server has no such indicator.
bool IndicatorOn(Display* display, const char* name) {
  const Atom atom = XInternAtom(display, name, True);
  if (atom == 0) return false;
  Bool on = False;
  return XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr) && on;
}

}  // namespace

std::optional<LockKeyState> ReadLockKeys() {
  auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 == nullptr ? nullptr : x11->display();
  if (display == nullptr) return std::nullopt;
  return LockKeyState{IndicatorOn(display, "Caps Lock"), IndicatorOn(display, "Num Lock"),
                      IndicatorOn(display, "Scroll Lock")};
}
