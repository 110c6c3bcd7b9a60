/*
 * Polls a condition until a deadline, and uses that to wait for text in the log folder. LogHas
 * reads the folder afresh on each try, so files created while it waits are seen too.
 */
#include "testsupport/log_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tried before the clock is read, so it runs at least once even with a timeout
  // of 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ReadLogFolder() {
  std::ostringstream text;
  std::error_code ec;
  // Directory order is unspecified, so text from different files may come in any order.
  for (const auto& entry : std::filesystem::directory_iterator("QUORVEL_LOGS", ec))
    text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
  return text.str();
}

bool LogHas(const std::string& text, int timeoutMs) {
  return Eventually([&text] { return ReadLogFolder().find(text) != std::string::npos; }, timeoutMs);
}

}  // namespace testsupport
