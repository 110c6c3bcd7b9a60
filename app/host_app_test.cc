#include "app/host_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/app_test_env.h"
#include "platform/window.h"
#include "testsupport/log_folder.h"

namespace {

const char kOneInstance[] = "Only one instance of QRV Stelvar TCPIP may be run at a time!";

class HostAppTest : public AppFixture {
 protected:
  // A path below a plain file, which no folder can be made at.
  std::string Unmakeable(const std::string& name) {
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
         rmdir(folder_.File("gone").c_str());
       },
       {"Unable to create Log Directory - logging disabled!",
        "Failed ->Unable to open the parameter file " + folder_.File("plain/config") + "/merchant_params: " +
            folder_.File("plain/config") + ": Not a directory"}},
      {"crypto service",
       [this] {
         folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
         folder_.SetEnv("QRV_KEYSTORE_DIR", Unmakeable("keys"));
       },
       {"Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.shown.clear();
    c.arrange();
    CHostApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainFrame(), nullptr);
    app.ExitInstance();
    EXPECT_EQ(boxes_.shown, c.shown);
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  }
  // An existing log folder gives no message; the shutdown is logged however start-up ended.
  EXPECT_TRUE(testsupport::LogHas("Server Shutdown . . ."));
}

}  // namespace
