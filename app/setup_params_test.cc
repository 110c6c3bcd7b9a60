/*
 * Checks how stored parameters become dialog members and how a parameter load talks to the
 * operator. A scripted download takes the place of the network: each run takes its outcome from a
 * script held by the fixture and records there what it saw. One fixture object serves both as the
 * interfaces and as the progress display, which is why it is passed twice to LoadNewParameters.
 * The tests compare the boxes, the progress texts and their order exactly.
 */
#include "app/setup_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app_test_env.h"
#include "config/test_params.h"
#include "foundation/program_signals.h"

namespace {

// A download whose outcomes are scripted; records what it saw.
struct DownloadScript {
  std::vector<bool> outcomes;  // one per run, success or not
  // When false, RunOnWorker reports failure before it touches outcomes or runs, so a test for that
  // case needs no outcomes.
  bool threadStarts = true;
  int runs = 0;
  int disconnects = 0;
  int clients = 0;
  // One entry per run: whether g_evtStop was signalled while the download was running.
  std::vector<bool> stopSetDuringRun;
};

// Keeps a reference to the script and not a copy, so the counts can still be read after the client
// itself is destroyed.
class ScriptedDownload : public CParameterDownload {
 public:
  explicit ScriptedDownload(DownloadScript& script) : m_script(script) {}
  bool RunOnWorker() override {
    if (!m_script.threadStarts) return false;
    m_script.stopSetDuringRun.push_back(g_evtStop.IsSignalled());
    // at() throws when there are more runs than scripted outcomes, so an unexpected extra try
    // makes the test fail instead of reading past the end.
    m_success = m_script.outcomes.at(m_script.runs++);
    return true;
  }
  bool Succeeded() const override { return m_success; }
  std::string GetLastErrorText() const override { return "Connect failed - 10061"; }
  void Disconnect() override { ++m_script.disconnects; }

 private:
  DownloadScript& m_script;
  bool m_success = false;
};

class Interfaces : public IdleInterfaces, public CProgressShow {
 public:
  DownloadScript script;
  std::vector<std::string> progress;
  // Counting the clients lets a test tell a second try with the same client from one with a new
  // client.
  std::unique_ptr<CParameterDownload> NewParameterDownload() override {
    ++script.clients;
    return std::make_unique<ScriptedDownload>(script);
  }
  void BeginProgress() override { progress.push_back("begin"); }
  void SetProgressText(const std::string& text) override { progress.push_back(text); }
  void EndProgress() override { progress.push_back("end"); }
};

const char kLoaded[] =
    "Parameters Successfully Loaded\r\nSome Changes may not take effect until you 'OK' the Setup Screen.";
// The middle part is what ScriptedDownload::GetLastErrorText returns; the two must be changed
// together.
const char kFailed[] = "Parameter Load Failed - Connect failed - 10061\r\n\r\n  Try Again?";
const char kNoThread[] = "The Thread could NOT be started.\r\nThis error is FATAL!";

class SetupParamsTest : public AppFixture {
 protected:
  Interfaces interfaces_;
};

TEST_F(SetupParamsTest, MembersFollowTheParameters) {
  struct Case {
    std::vector<std::pair<int, std::string>> values;
    std::function<void(const SetupParamsMembers&)> check;
  };
  // The numeric cases probe the edges. Category "11" must give 0, which shows that the first digit
  // alone does not decide, and transport "3", one past the last choice, falls back to 0.
  const std::vector<Case> cases = {
      {{{PARAM_USE_CLIENT_SERVER_PASSWORD, "N"}, {PARAM_CLIENT_SERVER_PASSWORD, "SECRET12"}},
       [](const SetupParamsMembers& m) {
         // With the switch at "N" the stored password must not reach the members, so the dialog
         // would show an empty field.
         EXPECT_FALSE(m.useClientServerPassword);
         EXPECT_EQ(m.clientServerPassword, "");
       }},
      {{{PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"}, {PARAM_CLIENT_SERVER_PASSWORD, "SECRET12"}},
       [](const SetupParamsMembers& m) { EXPECT_EQ(m.clientServerPassword, "SECRET12"); }},
      {{{PARAM_MERCHANT_CATEGORY, "1"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.merchantCategory, 1); }},
      {{{PARAM_MERCHANT_CATEGORY, "0"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.merchantCategory, 0); }},
      {{{PARAM_MERCHANT_CATEGORY, "11"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.merchantCategory, 0); }},
      {{{PARAM_TRANSPORT_METHOD, "2"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.transport, 2); }},
      {{{PARAM_TRANSPORT_METHOD, "1"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.transport, 1); }},
      {{{PARAM_TRANSPORT_METHOD, "3"}}, [](const SetupParamsMembers& m) { EXPECT_EQ(m.transport, 0); }},
      {{{PARAM_MERCHANT_ID, "M1234567"}, {PARAM_TRAY_WHEN_MINIMIZED, "Y"}, {PARAM_MODEM_COM_PORT, "3"}},
       [](const SetupParamsMembers& m) {
         EXPECT_EQ(m.merchantId, "M1234567");
         EXPECT_TRUE(m.trayWhenMinimized);
         EXPECT_FALSE(m.noHostOnStartup);
         EXPECT_EQ(m.comPort, "3");
       }},
  };
  for (const Case& c : cases) {
    SetParams(c.values);
    c.check(LoadFromParams());
  }
}

TEST_F(SetupParamsTest, SuccessfulLoadRefreshesThenTellsTheOperator) {
  interfaces_.script.outcomes = {true};
  std::vector<std::string> order;
  // The handler writes to the same list as the refresh callback, so the order of the two can be
  // compared: the refresh has to come before the box.
  SetMessageBoxHandler([&](const std::string& text, unsigned) {
    order.push_back(text);
    return IDOK;
  });
  EXPECT_TRUE(LoadNewParameters(interfaces_, interfaces_, [&] { order.push_back("refreshed"); }));
  EXPECT_EQ(order, (std::vector<std::string>{"refreshed", kLoaded}));
  EXPECT_EQ(interfaces_.progress,
            (std::vector<std::string>{"begin", "Attempting to Retrieve Parameters from ZEPH...", "end"}));
  EXPECT_EQ(interfaces_.script.disconnects, 1);
}

TEST_F(SetupParamsTest, FailedLoadAsksToTryAgainWithTheSameClient) {
  // Two failures and then a success: the two Yes answers below lead to three runs on one client,
  // with a single refresh after the last.
  interfaces_.script.outcomes = {false, false, true};
  boxes_.answers = {IDYES, IDYES};
  int refreshed = 0;
  EXPECT_TRUE(LoadNewParameters(interfaces_, interfaces_, [&] { ++refreshed; }));
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{kFailed, kFailed, kLoaded}));
  EXPECT_EQ(interfaces_.script.clients, 1);
  EXPECT_EQ(interfaces_.script.runs, 3);
  EXPECT_EQ(refreshed, 1);

  // A fresh script sets the counts back to zero. Both Yes answers are used up by now, so the box
  // is not answered with Yes and the load ends after one run, without a refresh.
  interfaces_.script = {};
  interfaces_.script.outcomes = {false};
  boxes_.shown.clear();
  EXPECT_FALSE(LoadNewParameters(interfaces_, interfaces_, [&] { ++refreshed; }));
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{kFailed}));
  EXPECT_EQ(refreshed, 1);
}

// The operator gets two boxes here: the fatal text and then the usual question with the client's
// error text. Without a Yes the load counts as failed.
TEST_F(SetupParamsTest, ThreadThatCannotStartIsFatalTextThenAFailedLoad) {
  interfaces_.script.threadStarts = false;
  EXPECT_FALSE(LoadNewParameters(interfaces_, interfaces_, [] {}));
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{kNoThread, kFailed}));
}

// Covers both states the event can have beforehand. The download must see it cleared each time,
// and afterwards it must be as it was: signalled stays signalled, cleared stays cleared.
TEST_F(SetupParamsTest, StopEventIsClearedForTheDownloadAndSetAgain) {
  for (bool stopped : {true, false}) {
    if (stopped) g_evtStop.Set(); else g_evtStop.Reset();
    interfaces_.script = {};
    interfaces_.script.outcomes = {true};
    LoadNewParameters(interfaces_, interfaces_, [] {});
    EXPECT_EQ(interfaces_.script.stopSetDuringRun, std::vector<bool>{false});
    EXPECT_EQ(g_evtStop.IsSignalled(), stopped);
  }
  // The event is shared by the whole process, so it is left cleared for the tests that follow,
  // even if a check above failed.
  g_evtStop.Reset();
}

}  // namespace
