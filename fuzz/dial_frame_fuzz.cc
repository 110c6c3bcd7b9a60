// What arrives from the dial-in host between STX and ETX: unstuffed and checked, its type read,
// and a response frame's host message taken out as the dial exchange does.
#include <cstddef>
#include <cstdint>

#include "dialbackup/dial_frames.h"
#include "foundation/text_helpers.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body = fuzz::Text(data, size);
  if (VerifyFrame(body) && CharAt(body, 2) == DialFrame::kResponse)
    SafeMid(body, 6, body.size() >= 8 ? body.size() - 8 : 0);
  return 0;
}
