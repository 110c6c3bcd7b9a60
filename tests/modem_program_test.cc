// The modem program, as a local run starts it, serving the dial backup worker.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialbackup/dial_test_env.h"

extern char** environ;

namespace {

class ModemProgramTest : public DialTest {
 protected:
  // Starts the program with the arguments after --socket; true once it listens.
  bool StartProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {MODEM_PROGRAM, "--socket", SocketPath()});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, MODEM_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) return false;
    return Eventually([this] { return std::filesystem::exists(SocketPath()); });
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    DialTest::TearDown();
  }

  pid_t pid_ = -1;
};

TEST_F(ModemProgramTest, ARecordGoesOutThroughTheProgram) {
  ASSERT_TRUE(StartProgram({"--reply", ApprovalReply(), "--garbage", "--bad-crc", "1"}));
  CDialBackup dial;
  ASSERT_TRUE(dial.Start(kPort)) << dial.GetLastErrorText();
  CTransaction record = HandedOver(99);
  g_TransactionQueue.Add(record);
  ASSERT_TRUE(Eventually(
      [&] {
        CTransaction copy;
        return g_TransactionQueue.FindCopy(record.QueueId, copy) && copy.QueueState == QueueState::kDialDone &&
               copy.HostReply == ApprovalReply();
      },
      10000));
  EXPECT_TRUE(dial.Stop());
}

TEST_F(ModemProgramTest, BadFlagsEndTheProgram) {
  const std::string command = std::string(MODEM_PROGRAM) + " --socket x --no-such-flag 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
