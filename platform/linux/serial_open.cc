/*
 * Picks the kind of serial line by device name: "sim:/tmp/m" opens the simulated line on "/tmp/m",
 * others a terminal device.
 */
#include "platform/linux/serial_lines.h"

namespace {
constexpr char kSimPrefix[] = "sim:";
}

std::unique_ptr<SerialLine> OpenSerialLine(int comNumber, std::string& errorText) {
  const std::string device = SerialDeviceName(comNumber);
  if (device.rfind(kSimPrefix, 0) == 0) return OpenSimulatedLine(device.substr(sizeof kSimPrefix - 1), errorText);
  return OpenTermiosLine(device, errorText);
}
