// Test helpers shared by the client-server tests: a temporary working folder with the log folder
// in it, the speed-up of the design's fixed durations, and a look into the day's log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

using testsupport::Eventually;

class ServerTestEnv {
 public:
  explicit ServerTestEnv(uint32_t speedUp) {
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    SetFixedDurationSpeedUpForTests(speedUp);
  }
  ~ServerTestEnv() { SetFixedDurationSpeedUpForTests(1); }

  testsupport::TempFolder& Folder() { return folder_; }

  // Everything the log writer has written into this folder so far.
  std::string LogText() const { return testsupport::ReadLogFolder(); }
  // Waits for the log writer to write a line holding the text.
  bool LogHas(const std::string& text) const { return testsupport::LogHas(text); }

 private:
  testsupport::TempFolder folder_;
};
