// The installation identifiers sent to the management service. Safe to call from any thread.
#pragma once

#include <string>

// A random id made on first use and kept in the file "device_id" of the settings folder: 32
// upper-case hex characters. When the file cannot be written the id is still answered, but the
// next process makes another one.
std::string GetDeviceId();

// This machine's id as this program shows it to others: derived from the system's machine
// identifier (/etc/machine-id) with a keyed hash, so the system's own id never leaves the
// machine. 32 upper-case hex characters; "" when the system has no machine identifier.
std::string GetMachineId();
