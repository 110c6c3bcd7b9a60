// kill -9 at many moments while the server writes its STAN, settings, parameters and key store:
// afterwards every file is whole and holds the old or the new value, the STAN never goes back,
// and the crypto service starts on what the key store holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"
#include "transaction/stan_file.h"

// Each test here runs a separate writer program, kills it after a random delay and compares what
// the files hold with what the writer reported. RunAndKill does one such round and returns the
// reported numbers. KillAtManyMoments chains rounds for settings and parameters, each going on
// from the value found after the one before. The STAN and key store tests loop on their own,
// because they check other rules: numbering across damaged files, and a crypto service that
// starts.
extern char** environ;

namespace {

// Runs the writer until its first report, lets it write for the delay, kills it and answers
// the numbers it reported; -1 in killed when it ended by itself.
std::vector<long> RunAndKill(const std::string& kind, long first, std::chrono::microseconds delay, bool& killed) {
  int out[2];
  EXPECT_EQ(0, pipe(out));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string firstText = std::to_string(first);
  char* const argv[] = {const_cast<char*>(CRASH_WRITER_PROGRAM), const_cast<char*>(kind.c_str()),
                        const_cast<char*>(firstText.c_str()), nullptr};
  pid_t child = -1;
  EXPECT_EQ(0, posix_spawn(&child, CRASH_WRITER_PROGRAM, &actions, nullptr, argv, environ));
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the reads below would never see end of file once the
  // writer is dead.
  close(out[1]);

  std::string text;
  char buffer[4096];
  for (ssize_t n; text.find('\n') == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  // The delay counts from the first report, so start-up time is not part of it. Reports made
  // meanwhile wait in the pipe.
  std::this_thread::sleep_for(delay);
  killed = kill(child, SIGKILL) == 0;
  int status = 0;
  waitpid(child, &status, 0);
  // kill also succeeds on a writer that has exited but was not yet waited for, so the wait status
  // decides: killed stays true only when a signal ended it.
  killed = killed && WIFSIGNALED(status);
  // What was written before the kill is still in the pipe; reading to its end gives the true last
  // report.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);

  std::vector<long> reported;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) reported.push_back(std::stol(line));
  return reported;
}

using testsupport::FileText;

class CrashKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("keys"));
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    SetSettingsComplaintSink([this](const std::string& complaint) { complaints_.push_back(complaint); });
    ReloadSettings();
  }
  void TearDown() override {
    // The sink captures this fixture, so it must go before the fixture does.
    SetSettingsComplaintSink(nullptr);
    ReloadSettings();
  }

  // Kills the writer of kind at rounds random moments; check gets the value stored before the
  // round and answers the value the files hold now.
  template <typename Check>
  void KillAtManyMoments(const std::string& kind, int rounds, int maxDelayUs, Check check) {
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
    long stored = 0;
    for (int round = 0; round < rounds; ++round) {
      bool killed = false;
      const std::vector<long> reported =
          RunAndKill(kind, stored + 1, std::chrono::microseconds(delayUs(random)), killed);
      ASSERT_TRUE(killed) << "the writer ended by itself in round " << round;
      ASSERT_FALSE(reported.empty());
      const long now = check(stored);
      // The kill can fall after a write reached the file but before its report. With 7 stored, a
      // writer that reported 8, 9 and 10 may leave 10 or 11; 9 would mean a lost write.
      ASSERT_TRUE(now == reported.back() || now == reported.back() + 1)
          << kind << " holds " << now << " after " << reported.back() << " was reported, round " << round;
      stored = now;
    }
  }

  testsupport::TempFolder folder_;
  std::vector<std::string> complaints_;
};

// Every few rounds the file is damaged while the writer is down; numbering must still go on
// above every number handed out before, from the copy.
TEST_F(CrashKillTest, StanNeverRepeatsAndTheFilesStayWhole) {
  const std::regex whole("^[0-9]+\r\n$");
  const char* const damages[] = {"", "garbled\r\n", "-3\r\n", "12345678901\r\n"};
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> delayUs(0, 30000);
  long highest = 0;
  for (int round = 0; round < 40; ++round) {
    bool killed = false;
    const std::vector<long> handedOut = RunAndKill("stan", 0, std::chrono::microseconds(delayUs(random)), killed);
    ASSERT_TRUE(killed) << "the writer ended by itself in round " << round;
    ASSERT_FALSE(handedOut.empty());
    // Only greater is asked for, since a number taken just before the kill may go unreported and
    // is then skipped. Within one run the numbers must follow without a gap.
    EXPECT_GT(handedOut.front(), highest) << "a number came again in round " << round;
    for (size_t i = 1; i < handedOut.size(); ++i) ASSERT_EQ(handedOut[i], handedOut[i - 1] + 1);
    highest = handedOut.back();
    for (const char* file : {kStanFileName, kStanMarkFileName}) {
      const std::string text = FileText(file);
      ASSERT_TRUE(std::regex_match(text, whole)) << file << " [" << text << "] round " << round;
      EXPECT_GE(std::stol(text), highest) << file << " is below a number handed out, round " << round;
    }
    // Rounds 4, 9, 14 and 19 leave an empty file, text, a negative number and one too large for 32
    // bits, then the cycle repeats. The mark file is left alone, and the next round's first number
    // shows whether numbering recovered.
    if (round % 5 == 4) {
      std::ofstream(kStanFileName, std::ios::binary | std::ios::trunc) << damages[round / 5 % 4];
    }
  }
}

TEST_F(CrashKillTest, SettingsFilesHoldTheOldOrTheNewValue) {
  for (const char* kind : {"setting", "secret"}) {
    const std::string key =
        std::string(kind) == "setting" ? "params.default_phone_number" : "params.default_totals_password";
    KillAtManyMoments(kind, 25, 20000, [&](long) -> long {
      ReloadSettings();
      const std::string value = GetSetting(key);
      EXPECT_TRUE(complaints_.empty()) << complaints_.front();
      // -2 matches no reported number, so an empty or non-numeric value fails the caller's check
      // instead of making stol throw.
      return value.find_first_not_of("0123456789") == std::string::npos && !value.empty() ? std::stol(value) : -2;
    });
  }
  // The rewrites must leave secrets.conf at exactly 0600, with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(folder_.File("config/secrets.conf")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(CrashKillTest, ParameterFileHoldsTheOldOrTheNewSet) {
  KillAtManyMoments("params", 25, 20000, [&](long) -> long {
    CParameterStore store;
    EXPECT_TRUE(store.LoadParameters());
    const std::string value = store.GetParameters().GetTable().Find(PARAM_MERCHANT_ID)->GetValue();
    EXPECT_EQ(value.rfind('M', 0), 0u) << "the stored set was lost: " << value;
    return value.size() > 1 ? std::stol(value.substr(1)) : -2;
  });
}

TEST_F(CrashKillTest, CryptoServiceStartsOnWhatTheKeyStoreHolds) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delayUs(0, 300000);
  for (int round = 0; round < 8; ++round) {
    bool killed = false;
    // The writer empties the key folder before each start, so a kill may leave no files or only
    // part of a set. The service must start from either; the reported numbers are not used.
    RunAndKill("keys", 1, std::chrono::microseconds(delayUs(random)), killed);
    ASSERT_TRUE(killed) << "round " << round;
    CCryptoService service;
    EXPECT_TRUE(service.StartCrypto()) << "round " << round;
    EXPECT_FALSE(service.GetPublicKeyHex().empty());
    service.StopCrypto();
  }
}

}  // namespace
