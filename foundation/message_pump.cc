#include "foundation/message_pump.h"

int WaitWithMessagePump(int count, Waitable* const* handles) {
  return WaitForAnyPumpingMessages(count, handles);
}
