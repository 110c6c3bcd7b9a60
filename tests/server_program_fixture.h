// Fixture of the tests that run the server's interfaces as a program of their own
// (host_link_server) against the processor host and transport service programs, with POS
// clients over loopback: every folder and setting in a temporary folder, and the processor
// host's record balanced against the approvals the clients received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/host_link_children.h"
#include "tests/host_link_fixture.h"
#include "tests/processor_balance.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

namespace hostlink_test {

class ServerProgramTest : public ::testing::Test {
 protected:
  ServerProgramTest() : outside_(folder_.File("processor.rec"), folder_.File("ca")) {}

  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    folder_.SetEnv("XDG_DATA_HOME", folder_.File("data"));
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    ReloadSettings();
    port_ = posclient::PickFreePort();
    ASSERT_GT(port_, 0);
  }

  // The server program on the test's port; limits, when given, are shell ulimit options set in
  // the server's process before it starts (e.g. "-n 64"). Fails the test when it does not start.
  std::unique_ptr<testsupport::ChildProcess> StartServer(const std::string& limits = "") {
    const std::string port = std::to_string(port_);
    auto server = limits.empty()
                      ? std::make_unique<testsupport::ChildProcess>(HOST_LINK_SERVER_PROGRAM, std::vector<std::string>{port})
                      : std::make_unique<testsupport::ChildProcess>(
                            "/bin/sh", std::vector<std::string>{"-c", "ulimit " + limits + " && exec \"$0\" \"$@\"",
                                                                HOST_LINK_SERVER_PROGRAM, port});
    EXPECT_FALSE(server->WaitForLine("PORT ", 30000).empty()) << "the server did not start: " << server->Stop();
    return server;
  }

  // A client logged in to the server; nullptr (and a failure) when it could not.
  std::unique_ptr<posclient::PosClient> LoggedIn() {
    auto client = std::make_unique<posclient::PosClient>();
    if (!client->Connect("127.0.0.1", port_)) {
      ADD_FAILURE() << "no connection to the server";
      return nullptr;
    }
    const int code = client->Login({}, kReplyWaitMs).code;
    if (code != 2000) {
      ADD_FAILURE() << "login answered " << code;
      return nullptr;
    }
    return client;
  }

  // Notes an approval the POS received (any other reply is ignored); true when it was one.
  bool NoteReceived(const PosReply& reply) {
    const std::string authCode = reply.Value("TranResponse/AuthCode");
    if (authCode.empty()) return false;
    received_[authCode] = Cents(reply.Value("TranResponse/Amount/Authorize"));
    return true;
  }

  // Waits until every approval the processor host gave is received or reversed, and expects
  // that none received was reversed and the open amount is the one the POS saw.
  void ExpectBalanced(int timeoutMs = 20000) {
    const bool held =
        testsupport::Eventually([&] { return Reckon(outside_.Events(), received_, false).Holds(); }, timeoutMs);
    const Balance balance = Reckon(outside_.Events(), received_, !held);
    EXPECT_TRUE(balance.Holds()) << "approvals " << balance.hostApprovals << ", reversals " << balance.hostReversals
                                 << ", not reversed " << balance.notReversed << ", wrongly reversed "
                                 << balance.wronglyReversed << ", open cents " << balance.hostOpenCents
                                 << " against " << balance.posCents << " at the POS";
  }

  testsupport::TempFolder folder_;
  OutsideSystems outside_;
  int port_ = -1;
  std::map<std::string, long long> received_;  // approved cents by approval code
};

}  // namespace hostlink_test
