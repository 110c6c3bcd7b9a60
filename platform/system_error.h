// Message texts of system error numbers. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

// The text of one of the crypto layer's own codes when it has one, else the system's message
// text for the number; empty when neither knows the number.
std::string GetSystemErrorText(uint32_t code);
