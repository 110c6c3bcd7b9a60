// Test helpers shared by the client-server tests: a temporary working folder with the log folder
// in it, the speed-up of the design's fixed durations, and a look into the day's log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "testsupport/temp_folder.h"

class ServerTestEnv {
 public:
  explicit ServerTestEnv(uint32_t speedUp) {
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    SetFixedDurationSpeedUpForTests(speedUp);
  }
  ~ServerTestEnv() { SetFixedDurationSpeedUpForTests(1); }

  testsupport::TempFolder& Folder() { return folder_; }

  // Everything the log writer has written into this folder so far.
  std::string LogText() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.File("QUORVEL_LOGS"), ec)) {
      std::ifstream file(entry.path());
      std::stringstream content;
      content << file.rdbuf();
      text += content.str();
    }
    return text;
  }

  // Waits for the log writer to write a line holding the text.
  bool LogHas(const std::string& text, int timeoutMs = 10000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (LogText().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  testsupport::TempFolder folder_;
};

// Polls the condition until it holds or the time is up.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
