// The two kinds of serial line behind OpenSerialLine.
#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

// A terminal device (termios and the modem-control ioctls).
std::unique_ptr<SerialLine> OpenTermiosLine(const std::string& path, std::string& errorText);
// The simulated line: a Unix stream socket on which the far end plays the modem.
std::unique_ptr<SerialLine> OpenSimulatedLine(const std::string& socketPath, std::string& errorText);
