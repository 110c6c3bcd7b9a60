// What every fuzz target sets up once: a temporary working folder holding the settings, the key
// store and the parameter file. It has no log folder, so the daily log drops its lines instead
// of filling the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Enters the folder and loads the default parameters; with crypto, starts the crypto service.
void SetUpServerFolder(bool crypto);

inline std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace fuzz
