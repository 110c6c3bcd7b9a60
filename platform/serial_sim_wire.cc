/*
 * Frames and unframes the simulated line's traffic. The append functions add to the caller's
 * string, while the decoder keeps its step and remaining count between Feed calls, so a message
 * may be split at any byte.
 */
#include "platform/serial_sim_wire.h"

#include <algorithm>

namespace simwire {

void AppendData(std::string& wire, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    // The length has to fit one byte: 600 bytes become messages of 255, 255 and 90.
    const size_t chunk = std::min<size_t>(count, 255);
    wire.push_back(static_cast<char>(kData));
    wire.push_back(static_cast<char>(chunk));
    wire.append(reinterpret_cast<const char*>(bytes), chunk);
    bytes += chunk;
    count -= chunk;
  }
}

void AppendData(std::string& wire, const std::string& bytes) {
  AppendData(wire, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void AppendLines(std::string& wire, uint8_t lines) {
  wire.push_back(static_cast<char>(kLines));
  wire.push_back(static_cast<char>(lines));
}

void Decoder::Feed(const uint8_t* bytes, size_t count, const DataSink& onData, const LinesSink& onLines) {
  size_t i = 0;
  while (i < count) {
    switch (step_) {
      case Step::kType:
        if (bytes[i] == kData) step_ = Step::kLength;
        if (bytes[i] == kLines) step_ = Step::kLines;
        ++i;
        break;
      case Step::kLength:
        remaining_ = bytes[i++];
        step_ = remaining_ == 0 ? Step::kType : Step::kData;
        break;
      case Step::kData: {
        // Passes on a partial body at once: with 10 remaining and 4 arrived, the sink gets 4 and 6
        // stay due.
        const size_t run = std::min(remaining_, count - i);
        onData(bytes + i, run);
        i += run;
        remaining_ -= run;
        if (remaining_ == 0) step_ = Step::kType;
        break;
      }
      case Step::kLines:
        onLines(bytes[i++]);
        step_ = Step::kType;
        break;
    }
  }
}

}  // namespace simwire
