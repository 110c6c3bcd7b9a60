/*
 * Drives CViewController without a window or real workers, recording what it does as text. One
 * Recorder stands in for both seams, so calls to the window and to the interfaces land in a single
 * list whose order can be compared whole. The client server is not behind a seam: it really
 * listens on the test's port, and is checked through HoldsPosServer, a client connection and the
 * log. Message boxes are answered and collected by the fixture. The parameters-retrieved flag
 * belongs to the process, so it must be reset wherever a test expects a download. The last test
 * stands apart and checks ParamMapsEqual on changed copies of the default table.
 */
#include "app/view_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/app_test_env.h"
#include "config/test_params.h"
#include "foundation/program_signals.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/log_folder.h"
#include "transaction/transaction_queue.h"

namespace {

// Records what the start and stop did, in order, and fails the steps it is told to.
class Recorder : public CViewShell, public CViewInterfaces {
 public:
  std::vector<std::string> events;
  bool reverseStarts = true;
  int hostFailures = 0;  // starts that fail before one succeeds
  bool dialStarts = true;
  // Stays -1 until StartDialBackup is called, so a test can tell "never asked" from a port that
  // was passed.
  int dialPort = -1;

  void PostShowOffline() override { events.push_back("offline"); }
  void BeginProgress() override { events.push_back("progress"); }
  void SetProgressText(const std::string& text) override { events.push_back("text " + text); }
  void EndProgress() override { events.push_back("end progress"); }
  void StartStatusTimer() override { events.push_back("timer"); }
  void KillStatusTimer() override { events.push_back("kill timer"); }

  bool StartReverseWorker() override { return Note("start reverse", reverseStarts); }
  void StopReverseWorker() override { events.push_back("stop reverse"); }
  // The count drops on each attempt, including the one that succeeds. With 2, the attempts see 2,
  // 1 and 0: two fail and the third succeeds, and later ones succeed too because the count is then
  // negative.
  bool StartHostInterface() override { return Note("start host", hostFailures-- <= 0); }
  void StopHostInterface() override { events.push_back("stop host"); }
  // Keeps the port before the result is decided, so a start told to fail records it as well.
  bool StartDialBackup(int port) override {
    dialPort = port;
    return Note("start dial", dialStarts);
  }
  std::string GetDialBackupLastErrorText() override { return "No modem on COM7"; }
  void StopDialBackup() override { events.push_back("stop dial"); }
  // Null is the seam's answer for "no client can be built", so the controller gets nothing to run.
  // The event still shows that a download was asked for.
  std::unique_ptr<CParameterDownload> NewParameterDownload() override {
    events.push_back("download");
    return nullptr;
  }

 private:
  // A failure gets its own event text. Counting "start host" therefore counts successes alone,
  // since std::count compares whole strings and "start host failed" is a different one.
  bool Note(const std::string& event, bool result) {
    events.push_back(event + (result ? "" : " failed"));
    return result;
  }
};

// The complete stop, as one list shared by the tests. Two of its texts have no interface event
// after them, "Stopping New Client Connections" and "Shutting down Clients", because the client
// server is held by the controller and not reached through the Recorder.
const std::vector<std::string> kStopEvents = {
    "kill timer",
    "progress",
    "text Stopping New Client Connections ...",
    "text Shutting down the Server Transaction Reversal Thread ...",
    "stop reverse",
    "text Shutting down Stelvar Data (Datawire) Interface ...",
    "stop host",
    "text Shutting down Dial Backup...",
    "stop dial",
    "text Shutting down Clients...",
    "end progress",
};

// The first list is taken by value and extended, so a shared prefix such as head below stays
// unchanged between uses.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ViewControllerTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Without this, a start in an earlier test of the same process would leave the flag set, and
    // the "download" event expected below would be absent.
    ResetParametersRetrievedForTests();
    port_ = posclient::PickFreePort();
  }

  Recorder recorder_;
  int port_ = 0;
};

TEST_F(ViewControllerTest, StartRunsEveryStepInOrderAndTheClientServerListens) {
  ConfigureParams();
  CViewController controller(recorder_, recorder_, port_);
  CTransaction record;
  // A record waiting before the start; the count of 0 checked afterwards shows that the start
  // empties the queue.
  g_TransactionQueue.Add(record);
  controller.OnStartInterfaces();

  EXPECT_EQ(recorder_.events, (std::vector<std::string>{
                                  "offline",
                                  "progress",
                                  "text Retrieving Parameters ...",
                                  "download",
                                  "text Starting the Server Transaction Reversal Thread ...",
                                  "start reverse",
                                  "text Doing Service Discovery to Stelvar Data (Datawire) ...",
                                  "start host",
                                  "text Initializing Client TCP/IP Interface....",
                                  "timer",
                                  "end progress",
                              }));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(g_TransactionQueue.GetCount(), 0);
  ASSERT_TRUE(controller.HoldsPosServer());
  posclient::ClientLink client;
  // Holding a server object does not prove that it listens, so a real client connects to the port.
  EXPECT_TRUE(client.Connect("127.0.0.1", port_));
  client.Close();
  EXPECT_TRUE(testsupport::LogHas("TCP/IP Server initialized successfully."));
  EXPECT_TRUE(testsupport::LogHas("Interfaces initialized successfully."));
  const std::string log = testsupport::ReadLogFolder();
  // Compares positions in the log text. A missing second line would give npos and pass this
  // comparison, which is why both lines are looked for on their own first.
  EXPECT_LT(log.find("TCP/IP Server initialized successfully."), log.find("Interfaces initialized successfully."));

  recorder_.events.clear();
  controller.StopInterfaces();
  EXPECT_EQ(recorder_.events, kStopEvents);
  EXPECT_FALSE(controller.HoldsPosServer());
  EXPECT_TRUE(testsupport::LogHas("Interfaces Stopped."));
}

TEST_F(ViewControllerTest, DialBackupStartsOnTheParameterPortForTransportOneAndTwoOnly) {
  for (const char* transport : {"0", "1", "2"}) {
    SCOPED_TRACE(transport);
    ConfigureParams({{PARAM_TRANSPORT_METHOD, transport}, {PARAM_MODEM_COM_PORT, "7"}});
    recorder_.events.clear();
    // Put back for each transport, so a port left by an earlier round cannot satisfy the check.
    // "0" comes first and expects -1; "1" and "2" expect the 7 configured as the modem port.
    recorder_.dialPort = -1;
    CViewController controller(recorder_, recorder_, port_);
    controller.OnStartInterfaces();
    const bool dial = std::string(transport) != "0";
    EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "text Starting Dial Backup Support..."),
              dial ? 1 : 0);
    EXPECT_EQ(recorder_.dialPort, dial ? 7 : -1);
    controller.StopInterfaces();
  }
}

// Each case breaks one step of the start and expects the events up to that step, one message box,
// and then the full stop, including the stop of interfaces that had not been started yet.
TEST_F(ViewControllerTest, FailedStepShowsItsTextAndStopsWhatRuns) {
  struct Case {
    const char* name;
    std::function<void(Recorder&)> arrange;
    std::vector<std::string> shown;
    std::vector<std::string> before;  // events before the stop
  };
  const std::vector<std::string> head = {
      "offline", "progress", "text Retrieving Parameters ...", "download",
      "text Starting the Server Transaction Reversal Thread ..."};
  const std::vector<Case> cases = {
      {"reversal worker", [](Recorder& r) { r.reverseStarts = false; },
       {"Failed to Start Server Transaction Reversal Thread!"}, Concat(head, {"start reverse failed"})},
      {"host interface, No to Retry", [](Recorder& r) { r.hostFailures = 1; }, {"Retry?"},
       Concat(head, {"start reverse", "text Doing Service Discovery to Stelvar Data (Datawire) ...",
                     "start host failed"})},
      {"dial backup", [](Recorder& r) { r.dialStarts = false; }, {"No modem on COM7"},
       Concat(head, {"start reverse", "text Doing Service Discovery to Stelvar Data (Datawire) ...", "start host",
                     "text Starting Dial Backup Support...", "start dial failed"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected head contains "download", so each case has to count as the first start of the
    // process.
    ResetParametersRetrievedForTests();
    // Transport 1 makes the start go on to dial backup, the last of the three steps made to fail
    // here.
    ConfigureParams({{PARAM_TRANSPORT_METHOD, "1"}});
    Recorder recorder;
    c.arrange(recorder);
    boxes_.shown.clear();
    CViewController controller(recorder, recorder, port_);
    controller.OnStartInterfaces();
    EXPECT_EQ(boxes_.shown, c.shown);
    // Two "end progress" events close the list: the stop ends the progress it began itself, and
    // the failed start then ends its own.
    EXPECT_EQ(recorder.events, Concat(Concat(c.before, kStopEvents), {"end progress"}));
    EXPECT_FALSE(controller.HoldsPosServer());
  }
  EXPECT_TRUE(testsupport::LogHas("Failed to Start Server Transaction Reversal Thread!"));
}

TEST_F(ViewControllerTest, RetryStartsTheHostInterfaceAgainUntilItRuns) {
  ConfigureParams();
  recorder_.hostFailures = 2;
  // One Yes for each failure: attempts one and two fail and are each followed by "Retry?", and the
  // third succeeds without a question.
  boxes_.answers = {IDYES, IDYES};
  CViewController controller(recorder_, recorder_, port_);
  controller.OnStartInterfaces();
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"Retry?", "Retry?"}));
  EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "start host failed"), 2);
  EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "start host"), 1);
  EXPECT_TRUE(controller.HoldsPosServer());
  controller.StopInterfaces();
}

// ConfigureParams is not called, so the default set is in force. The configuration check comes
// after the download step and ends the start before an interface is started, and no stop runs: the
// list holds only the closing of the progress.
TEST_F(ViewControllerTest, DefaultSetIsNotConfiguredAndStartsNothing) {
  CViewController controller(recorder_, recorder_, port_);
  controller.OnStartInterfaces();
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"Configuration not Set! - Use Setup | Merchant Parameters"}));
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"offline", "progress", "text Retrieving Parameters ...",
                                                         "download", "end progress"}));
  // A stop after a start that ended early still runs every step.
  recorder_.events.clear();
  controller.StopInterfaces();
  EXPECT_EQ(recorder_.events, kStopEvents);
}

TEST_F(ViewControllerTest, OnlyTheFirstStartOfTheProcessDownloads) {
  ConfigureParams();
  CViewController controller(recorder_, recorder_, port_);
  controller.OnStartInterfaces();
  controller.StopInterfaces();
  recorder_.events.clear();
  controller.OnStartInterfaces();
  // The first start received no download client at all, yet the second does not ask again: the
  // attempt sets the flag, not its success.
  EXPECT_EQ(std::count(recorder_.events.begin(), recorder_.events.end(), "download"), 0);
  EXPECT_TRUE(ParametersRetrieved());
  controller.StopInterfaces();
}

TEST_F(ViewControllerTest, ClientServerThatCannotListenLeavesTheOthersRunningWithoutTimer) {
  ConfigureParams();
  CViewController holder(recorder_, recorder_, port_);
  holder.OnStartInterfaces();  // holds the port
  // A recorder of its own keeps the failing controller's events apart from those of the one
  // holding the port.
  Recorder second;
  CViewController controller(second, second, port_);
  controller.OnStartInterfaces();
  EXPECT_EQ(boxes_.shown, (std::vector<std::string>{"Failed to start TCP/IP Server!"}));
  EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "timer"), 0);
  EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "stop host"), 0);
  // The controller keeps the server object although it could not listen, so HoldsPosServer means
  // "held", not "listening".
  EXPECT_TRUE(controller.HoldsPosServer());
  EXPECT_TRUE(testsupport::LogHas("Failed to initialize TCP/IP Server interface return code: 3."));
  controller.StopInterfaces();
  holder.StopInterfaces();
}

TEST_F(ViewControllerTest, StatusTitleNeedsAClientServer) {
  ConfigureParams({{PARAM_PARTNER_NAME, "Acme"}});
  CViewController controller(recorder_, recorder_, port_);
  EXPECT_FALSE(controller.StatusTitleNow(0).has_value());
  EXPECT_EQ(controller.OfflineTitleNow(), "Karvesh Acme OFFLINE       OFFLINE");
  controller.OnStartInterfaces();
  // Added after the start, because the start empties the queue and would drop them from the count.
  CTransaction first, second;
  g_TransactionQueue.Add(first);
  g_TransactionQueue.Add(second);
  std::optional<std::string> title = controller.StatusTitleNow(0);
  ASSERT_TRUE(title.has_value());
  // The 44 characters end right after the "#Sockets-> " label, so the socket count and whatever
  // follows it are left out of the comparison.
  EXPECT_EQ(title->substr(0, 44), "  Karvesh Acme  #Requests-> 2    #Sockets-> ");
  controller.StopInterfaces();
}

TEST(ParamMapsEqualTest, ComparesEveryRecordExactly) {
  CParamSet defaults;
  defaults.ResetToDefaults();
  const CParamTable base = defaults.GetTable();
  struct Case {
    const char* name;
    std::function<void(CParamTable&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", [](CParamTable&) {}, true},
      {"value", [](CParamTable& t) { t.Find(PARAM_MERCHANT_ID)->SetValue("12345"); }, false},
      {"name case", [](CParamTable& t) {
         const CParamRecord* r = t.Find(PARAM_MERCHANT_ID);
         std::string key = r->GetKey();
         key[0] = static_cast<char>(std::tolower(key[0]));
         // The new record is built completely from r before SetAt is entered, so r is no longer
         // needed when its entry is replaced.
         t.SetAt(PARAM_MERCHANT_ID, CParamRecord(r->GetFormat(), key, r->GetValue()));
       }, false},
      {"format", [](CParamTable& t) {
         const CParamRecord* r = t.Find(PARAM_MERCHANT_ID);
         const CParamFormat& f = r->GetFormat();
         t.SetAt(PARAM_MERCHANT_ID,
                 CParamRecord(CParamFormat(f.GetType(), f.GetMinLength(), f.GetMaxLength() + 1), r->GetKey(),
                              r->GetValue()));
       }, false},
      {"fewer records", [](CParamTable& t) {
         // Only the second table loses a record. A comparison that walked the second table alone
         // would find a match for each of its records and miss the difference.
         CParamTable fewer;
         for (const auto& [n, r] : t.Records())
           if (n != PARAM_LANE_IDS) fewer.SetAt(n, r);
         t = fewer;
       }, false},
      {"other number", [](CParamTable& t) {
         // A copy, kept under number 99 in a rebuilt table: format, name and value stay the same
         // and only the number differs.
         CParamRecord moved = *t.Find(PARAM_LANE_IDS);
         CParamTable other;
         for (const auto& [n, r] : t.Records())
           if (n != PARAM_LANE_IDS) other.SetAt(n, r);
         other.SetAt(99, moved);
         t = other;
       }, false},
  };
  for (const Case& c : cases) {
    CParamTable changed = base;
    c.change(changed);
    EXPECT_EQ(ParamMapsEqual(base, changed), c.equal) << c.name;
  }
}

}  // namespace
