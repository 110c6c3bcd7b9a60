// Test fixture of the units that read installation settings: a temporary working folder whose
// "config" folder holds the settings, read afresh before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/settings.h"
#include "testsupport/temp_folder.h"

// Saves a setting into the current settings file.
inline void SaveTestSetting(const std::string& key, const std::string& value) {
  std::string error;
  ASSERT_TRUE(SaveSetting(key, value, error)) << key << ": " << error;
}

// A reader's base derivation key (prefix "reader.bdk_...") given whole as part 1, part 2 all
// zeros.
inline void SaveReaderKey(const std::string& prefix, const std::string& hex) {
  const std::string zeros(32, '0');
  SaveTestSetting(prefix + ".part1.text", hex);
  SaveTestSetting(prefix + ".part1.mask", zeros);
  SaveTestSetting(prefix + ".part2.text", zeros);
  SaveTestSetting(prefix + ".part2.mask", zeros);
}

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    ReloadSettings();
  }
  void TearDown() override { ReloadSettings(); }

  testsupport::TempFolder folder_;
};
