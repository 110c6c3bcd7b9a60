// Test environment of the application shell: the Qt application on the offscreen platform, a
// temporary working folder with its own settings, key store and runtime folder, the operator's
// message boxes recorded and answered from a script, and the design's waits sped up.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/view_seams.h"
#include "config/parameter_store.h"
#include "config/test_params.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

// The system's font configuration keeps its caches for the process's life; the leak checker of
// the sanitizer build is told so.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "app_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* made = new QApplication(argc, argv);
    made->setQuitOnLastWindowClosed(false);
    return made;
  }();
  return *app;
}

// Every text shown and its buttons and icon, with the answers to the yes/no questions taken in
// order (No when none is left).
struct MessageBoxScript {
  std::vector<std::string> shown;
  std::vector<unsigned> styles;  // the buttons and icon of each
  std::deque<int> answers;

  void Install() {
    SetMessageBoxHandler([this](const std::string& text, unsigned buttons) {
      shown.push_back(text);
      styles.push_back(buttons);
      if ((buttons & MB_TYPEMASK) != MB_YESNO) return IDOK;
      if (answers.empty()) return IDNO;
      int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
};

// Interfaces that start at once and do nothing else: no worker moves a queued record on, and no
// parameter download runs.
class IdleInterfaces : public CViewInterfaces {
 public:
  bool StartReverseWorker() override { return true; }
  void StopReverseWorker() override {}
  bool StartHostInterface() override { return true; }
  void StopHostInterface() override {}
  bool StartDialBackup(int) override { return true; }
  std::string GetDialBackupLastErrorText() override { return ""; }
  void StopDialBackup() override {}
  std::unique_ptr<CParameterDownload> NewParameterDownload() override { return nullptr; }
};

// A configured store: the values, and a merchant id, so that the set differs from the defaults.
inline void ConfigureParams(const std::vector<std::pair<int, std::string>>& values = {}) {
  std::vector<std::pair<int, std::string>> all = {{PARAM_MERCHANT_ID, "M1234567"}};
  all.insert(all.end(), values.begin(), values.end());
  SetParams(all);
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("keys"));
    folder_.SetEnv("XDG_RUNTIME_DIR", folder_.Path());
    TestApp();
    // The log writer writes into the folder that start-up makes.
    mkdir(folder_.File("QUORVEL_LOGS").c_str(), 0700);
    ReloadSettings();
    // A fresh medium: the store holds the defaults, as after a first start.
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    SetFixedDurationSpeedUpForTests(50);
    boxes_.Install();
  }
  void TearDown() override {
    SetMessageBoxHandler(nullptr);
    SetFixedDurationSpeedUpForTests(1);
    ReloadSettings();
  }

  testsupport::TempFolder folder_;
  MessageBoxScript boxes_;
};
