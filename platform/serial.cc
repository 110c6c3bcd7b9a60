/*
 * Derives line events by polling, so a device class supplies only GetModemStatus and InputWaiting.
 * WaitEvent compares successive samples, and the atomic mask lets SetEventMask take effect during
 * another thread's wait.
 */
#include "platform/serial.h"

#include "platform/settings.h"

namespace {
constexpr uint32_t kEventPollMs = 5;
}

bool SerialLine::SetEventMask(uint32_t mask) {
  eventMask_ = mask;
  return true;
}

bool SerialLine::WaitEvent(const std::vector<Waitable*>& stopObjects, uint32_t& events) {
  events = 0;
  uint32_t lines = 0;
  GetModemStatus(lines);
  uint32_t waiting = InputWaiting();
  for (;;) {
    if (WaitForAny(stopObjects, kEventPollMs) != kWaitTimeout) return false;
    uint32_t nowLines = 0;
    GetModemStatus(nowLines);
    const uint32_t nowWaiting = InputWaiting();
    const uint32_t changed = lines ^ nowLines;
    uint32_t seen = 0;
    // Only a rise in the count is an event: 5 to 8 sets EV_RXCHAR, while 5 to 5 or 8 to 0 does
    // not.
    if (nowWaiting > waiting) seen |= EV_RXCHAR;
    if (changed & MS_DSR_ON) seen |= EV_DSR;
    if (changed & MS_RLSD_ON) seen |= EV_RLSD;
    if ((changed & MS_RING_ON) && (nowLines & MS_RING_ON)) seen |= EV_RING;
    // The baseline moves on even when the mask hides the change.
    lines = nowLines;
    waiting = nowWaiting;
    if (seen & eventMask_.load()) {
      events = seen & eventMask_.load();
      return true;
    }
  }
}

std::string SerialDeviceName(int comNumber) {
  const std::string configured = GetSetting("serial.com" + std::to_string(comNumber));
  if (!configured.empty()) return configured;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}
