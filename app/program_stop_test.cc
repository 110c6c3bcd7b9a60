// The server program itself, as a service manager or an operator's Ctrl-C meets it: a stop
// signal ends it whatever message box is open. The program runs on Qt's minimal platform, which
// shows the operator's boxes as on a desktop (offscreen it would answer them itself).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_test_env.h"
#include "foundation/settings_fixture.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/child_process.h"
#include "testsupport/log_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// True once the program has ended, without reaping it; waits up to limit.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  do {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return false;
}

size_t Count(const std::string& text, const std::string& in) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

class ProgramStopTest : public AppFixture {};

TEST_F(ProgramStopTest, StopSignalEndsTheProgramWhileAMessageBoxIsOpen) {
  // Unconfigured: the first start shows "Configuration not Set!" and waits for its OK. The
  // start's download finds no management service at once.
  const int refused = posclient::PickFreePort();
  SaveTestSetting("mgmt.primary_host", "127.0.0.1");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
  SaveTestSetting("mgmt.port", std::to_string(refused));
  folder_.SetEnv("QT_QPA_PLATFORM", "minimal");
  size_t runs = 0;
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ++runs;
    testsupport::ChildProcess program(
        QRV_SERVER_PROGRAM, {"--pos-port", std::to_string(posclient::PickFreePort())});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return Count("Server Startup", testsupport::ReadLogFolder()) == runs; }, 20000));
    // Nobody answers the box: the program waits.
    EXPECT_FALSE(EndsWithin(program.Pid(), std::chrono::milliseconds(1500)));
    const auto signalled = Clock::now();
    ASSERT_TRUE(program.Signal(signal));
    // Nothing was started, so the stop itself is short.
    const bool ended = EndsWithin(program.Pid(), std::chrono::milliseconds(5000));
    EXPECT_TRUE(ended);
    if (!ended) program.Signal(SIGKILL);
    const int status = program.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(5000));
    // File, Exit ran: every interface stopped, then the shutdown.
    const std::string log = testsupport::ReadLogFolder();
    EXPECT_EQ(Count("Interfaces Stopped.", log), runs);
    EXPECT_EQ(Count("Server Shutdown . . .", log), runs);
    EXPECT_GT(log.rfind("Server Shutdown . . ."), log.rfind("Interfaces Stopped."));
  }
}

}  // namespace
