// Test fixture of the units that read installation settings: a temporary working folder whose
// "config" folder holds the settings, read afresh before and after each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// For the units that start the crypto service too: its key store and the log folder it logs
// into, both inside the temporary folder.
class CryptoSettingsFixture : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    if (HasFatalFailure()) return;
    folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("keys"));
    ASSERT_EQ(0, mkdir("QUORVEL_LOGS", 0700));
  }
};
