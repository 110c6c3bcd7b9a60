/*
 * Runs CHostApp through refused, failed and complete starts inside the fixture's temporary folder,
 * and checks the message boxes, the log and the main window. Every test calls ExitInstance
 * whatever InitInstance returned, since it releases what the start took, the instance lock
 * included. Only the full start enters the message loop, where a timer stands in for the operator.
 */
#include "app/host_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <QAction>
#include <QTimer>

#include "app/app_test_env.h"
#include "app/main_frame.h"
#include "app/qrv_view.h"
#include "foundation/settings_fixture.h"
#include "platform/window.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/log_folder.h"

namespace {

const char kOneInstance[] = "Only one instance of QRV Stelvar TCPIP may be run at a time!";

class HostAppTest : public AppFixture {
 protected:
  // A path below a plain file, which no folder can be made at.
  std::string Unmakeable(const std::string& name) {
    // The unnamed stream closes at the end of the statement, so the file exists before a path
    // below it is tried; a second call just rewrites it.
    std::ofstream(folder_.File("plain")) << "x";
    return folder_.File("plain/" + name);
  }
};

TEST_F(HostAppTest, SecondInstanceIsRefusedAndStillLogsTheShutdown) {
  std::string error;
  InstanceLock* running = CreateInstanceLock("QrvStelvarTCPIP", error);
  ASSERT_NE(running, nullptr) << error;
  {
    CHostApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{kOneInstance});
  // The lock file lies in XDG_RUNTIME_DIR, which the fixture points at its folder, so File() gives
  // the start of the logged path.
  EXPECT_TRUE(testsupport::LogHas(folder_.File("QrvStelvarTCPIP.lock: held by another instance")));
  EXPECT_TRUE(testsupport::LogHas("Server Shutdown . . ."));
  // The running one keeps its lock.
  EXPECT_EQ(CreateInstanceLock("QrvStelvarTCPIP", error), nullptr);
  ReleaseInstanceLock(running);
}

TEST_F(HostAppTest, FatalStartFailuresShowTheirTexts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"parameter medium unreadable, log folder not creatable",
       [this] {
         folder_.SetEnv("QRV_CONFIG_DIR", Unmakeable("config"));
         // A working folder that is gone: nothing can be made in it.
         mkdir(folder_.File("gone").c_str(), 0700);
         ASSERT_EQ(chdir(folder_.File("gone").c_str()), 0);
         // Removed while it is the working folder, so InitInstance's mkdir fails with an error
         // other than EEXIST and the log folder box comes before the parameter one.
         rmdir(folder_.File("gone").c_str());
       },
       {"Unable to create Log Directory - logging disabled!",
        "Failed ->Unable to open the parameter file " + folder_.File("plain/config") + "/merchant_params: " +
            folder_.File("plain/config") + ": Not a directory"}},
      {"crypto service",
       [this] {
         // The case before left this variable on an unmakeable path; the parameters must load
         // again for the start to reach the crypto service.
         folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
         folder_.SetEnv("QRV_KEYSTORE_DIR", Unmakeable("keys"));
       },
       {"Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!\r\n"
        "Unable to read the key store file " +
        folder_.File("plain/keys/BvgbitdRefzmxdDO_Onep{341XY293-85J0-94Z4-J596-8474D8219Z12}.keyset: Not a directory")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.shown.clear();
    c.arrange();
    CHostApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainFrame(), nullptr);
    // Frees the instance lock; otherwise the next case would stop at the one-instance message.
    app.ExitInstance();
    EXPECT_EQ(boxes_.shown, c.shown);
    // Leaves the removed folder, so the next case finds the fixture's log folder and shows no box
    // for it.
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  }
  // An existing log folder gives no message; the shutdown is logged however start-up ended.
  EXPECT_TRUE(testsupport::LogHas("Server Shutdown . . ."));
}

}  // namespace

namespace {

TEST_F(HostAppTest, StartsTheWindowLogsInOrderAndExitStopsEverything) {
  ConfigureParams({{PARAM_NO_HOST_ON_STARTUP, "Y"}});
  // The first start's download finds no management service and changes nothing.
  const int refused = posclient::PickFreePort();
  SaveTestSetting("mgmt.primary_host", "127.0.0.1");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
  SaveTestSetting("mgmt.port", std::to_string(refused));
  ReloadSettings();
  const int port = posclient::PickFreePort();

  CHostApp app(port);
  ASSERT_TRUE(app.InitInstance()) << (boxes_.shown.empty() ? "" : boxes_.shown[0]);
  CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  bool served = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Waits until the controller holds the POS server and the view is idle: a close while it is
    // busy is put off and retried.
    if (!frame->View()->Controller().HoldsPosServer() || frame->View()->Busy()) return;
    posclient::ClientLink client;
    served = client.Connect("127.0.0.1", port);
    poll.stop();
    frame->findChild<QAction*>("57665")->trigger();
  });
  poll.start(20);
  app.Run();
  EXPECT_EQ(app.MainFrame(), nullptr);
  app.ExitInstance();
  EXPECT_TRUE(served);
  EXPECT_TRUE(boxes_.shown.empty()) << boxes_.shown[0];

  ASSERT_TRUE(testsupport::LogHas("Server Shutdown . . ."));
  const std::string log = testsupport::ReadLogFolder();
  const std::vector<std::string> order = {"Server Startup Karvesh QX 5.10", " ** STANDARD PRODUCT **",
                                          "TCP/IP Server initialized successfully.",
                                          "Interfaces initialized successfully.", "Interfaces Stopped.",
                                          "Server Shutdown . . ."};
  size_t at = 0;
  for (const std::string& line : order) {
    // Each search begins where the last match ended, so a line logged out of order is not found.
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found + line.size();
  }
  // The shutdown line is the last one.
  EXPECT_EQ(log.find("]", at), std::string::npos);
}

}  // namespace

namespace {

TEST_F(HostAppTest, UnknownCommandLineFailsTheStartAndStillLogsTheShutdown) {
  // A missing value, a port below 1, one above 65535 that passes the five-digit limit, and a word
  // that is no option.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--pos-port"}, {"--pos-port", "0"}, {"--pos-port", "70000"}, {"file.qrv"}}) {
    CHostApp app;
    EXPECT_FALSE(app.InitInstance(arguments)) << arguments.back();
    EXPECT_EQ(app.MainFrame(), nullptr);
    app.ExitInstance();
  }
  // Usage goes to standard error, not to a box. A lock kept by an earlier round would show here as
  // the one-instance message.
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_TRUE(testsupport::LogHas("Server Shutdown . . ."));
}

}  // namespace
