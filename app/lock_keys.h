// The state of the lock keys (Caps, Num, Scroll) as the desktop reports it. Window thread only.
#pragma once

#include <optional>

struct LockKeyState {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// The current state, or none where the platform cannot tell (any platform but X11).
std::optional<LockKeyState> ReadLockKeys();
