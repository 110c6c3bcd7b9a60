/*
 * Exercises the dispatcher with real queues, settings, logs and worker threads, on loopback
 * addresses where nothing answers. Some tests call the pass steps directly on lists they build, so
 * no processing thread competes for the dispatch counter; others call Start and act as the client
 * by adding records to the global queue. A helper thread plays the dial backup by answering
 * records in the to-dial state, and has to be joined before its notes are read. The fixture resets
 * the global queues, events and host list around each test. The last two tests check the request
 * worker's log masking and its choice of errors that call for a reversal.
 */
#include "hostlink/stelvar_data_interface.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/test_params.h"
#include "foundation/program_signals.h"
#include "hostlink/host_list.h"
#include "hostlink/request_worker.h"
#include "hostlink/reverse_worker.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/net.h"
#include "platform/settings.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"
#include "transaction/result_codes.h"
#include "transaction/stan_file.h"

namespace {

using testsupport::Eventually;
using testsupport::LogHas;
using testsupport::ReadLogFolder;

// A loopback port that nothing listens on.
int ClosedPort() {
  const SocketHandle s = NetCreateStreamSocket(0);
  NetAddressV4 address;
  address.addressNetOrder = NetParseAddress("127.0.0.1");
  NetBind(s, address);
  // The system picks the port during the bind, so the number has to be read back before the socket
  // is closed.
  NetGetSocketName(s, &address);
  NetClose(s);
  return NetNetworkToHostShort(address.portNetOrder);
}

// Intake accepted and state queued is the one combination DispatchNewRequests takes. QueueId is
// left alone, because adding the record to the queue fills it in.
CTransaction Queued(int kind, const std::string& client) {
  CTransaction record;
  record.TranKind = kind;
  record.TranCodeName = CTransaction::KindName(kind);
  record.IntakeStatus = IntakeStatus::kAccepted;
  record.QueueState = QueueState::kQueued;
  record.ClientAddress = client;
  record.MerchantID = "M1";
  record.AcctNo = "4111111111111111";
  record.ExpDate = "1225";
  record.Purchase = "1000";
  return record;
}

// ApplyCancellations matches an abort to its victims by ClientAddress alone, so no card or amount
// fields are needed.
CTransaction AbortFrom(const std::string& client) {
  CTransaction abort;
  abort.IntakeStatus = IntakeStatus::kAbort;
  abort.QueueState = QueueState::kQueued;
  abort.ClientAddress = client;
  return abort;
}

// Reads the queue's own copy, which can differ from a test's list entry. An unknown id fails the
// test but still returns a default record.
CTransaction InQueue(int queueId) {
  CTransaction record;
  EXPECT_TRUE(g_TransactionQueue.FindCopy(queueId, record));
  return record;
}

// Opens the dispatcher's pass steps and counter to the tests.
class TestInterface : public CStelvarDataInterface {
 public:
  using CStelvarDataInterface::ApplyCancellations;
  using CStelvarDataInterface::CheckBackgroundDiscovery;
  using CStelvarDataInterface::DispatchNewRequests;
  // A writable reference, so that a test can place the count on or just before a multiple of 100.
  // It is used only in tests that never call Start, since the processing thread changes the
  // counter without a lock.
  uint32_t& Counter() { return m_nDispatchCounter; }
  CActiveIdList& Ids() { return m_activeIds; }
};

class StelvarDataInterfaceTest : public ::testing::Test {
 protected:
  // The environment is changed before the first reload, and the saved hosts and port are reloaded
  // before the parameters are loaded, so each step sees the one before it.
  StelvarDataInterfaceTest() {
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    ReloadSettings();
    // Every host the tests name is on loopback, where nothing answers.
    std::string error;
    const std::string port = std::to_string(ClosedPort());
    EXPECT_TRUE(SaveSetting("transport.port", port, error)) << error;
    EXPECT_TRUE(SaveSetting("transport.builtin_host1", "127.0.0.1", error)) << error;
    EXPECT_TRUE(SaveSetting("transport.builtin_host2", "127.0.0.2", error)) << error;
    ReloadSettings();
    EXPECT_TRUE(g_ParameterStore.LoadParameters());
    // Method 2 is dial only: Start then neither runs a discovery nor fills the host list. Tests of
    // the internet paths override it, some before Start and some after it.
    SetParams({{PARAM_TRANSPORT_METHOD, "2"}, {PARAM_PRIMARY_URL, "127.0.0.1"}, {PARAM_SECONDARY_URL, "127.0.0.2"}});
    // Keeps a failing Start from blocking on a real box and records the text instead. The handler
    // captures this fixture, so the destructor has to take it out again.
    SetMessageBoxHandler([this](const std::string& text, unsigned) {
      boxes_.push_back(text);
      return IDOK;
    });
    // These objects are global and outlive a test. A leftover record would be picked up by the
    // next test's first pass, and a stop event still set would make every id request return 0.
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
    g_HostList.SetHosts("", "", "", "");
    g_evtDialConnected.Reset();
    g_evtStop.Reset();  // an earlier test's interface sets it when it goes
  }
  ~StelvarDataInterfaceTest() override {
    // The dial thread uses this event as its sleep, so setting it ends the thread at once. It must
    // be joined before the members go: destroying a joinable std::thread ends the program.
    dial_.Set();
    if (dialThread_.joinable()) dialThread_.join();
    // Comes before the queues are cleared, so that the passes have ended by then, and before the
    // speed-up is reset, so that a test's shortened grace still holds for this stop.
    interface_.Stop();
    g_evtDialConnected.Reset();
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
    SetMessageBoxHandler(nullptr);
    SetFixedDurationSpeedUpForTests(1);
  }

  // Takes the record by value because Add writes the new id into it; the caller gets that id as
  // its handle.
  int Enqueue(CTransaction record) {
    g_TransactionQueue.Add(record);
    return record.QueueId;
  }

  // Waits until the record stands in the state and gives it.
  CTransaction WaitForState(int queueId, int state) {
    CTransaction record;
    // The state test and the returned fields come from the same copy, so they belong together.
    // Since this polls, it suits states a record rests in; one that passes quickly could be missed
    // between two looks.
    EXPECT_TRUE(Eventually([&] { return g_TransactionQueue.FindCopy(queueId, record) && record.QueueState == state; }))
        << "record " << queueId << " stays in state " << record.QueueState;
    return record;
  }

  // Plays the dial backup: answers each hand-over of the record with the next outcome.
  void AnswerDial(int queueId, std::vector<int> outcomes) {
    // The id and outcomes are captured by copy because the thread outlives this call. One thread
    // member means one call per test: assigning over a joinable thread would end the program.
    dialThread_ = std::thread([this, queueId, outcomes] {
      for (int outcome : outcomes) {
        CTransaction record;
        while (!(g_TransactionQueue.FindCopy(queueId, record) && record.QueueState == QueueState::kToDial)) {
          // Serves as both a 5 ms pause between looks and the way out when the test ends without
          // another hand-over.
          if (dial_.Wait(5)) return;
        }
        // Saved before the outcome is written in, so the tests see exactly what the worker handed
        // over.
        handOvers_.push_back(record);
        handOverAt_.push_back(std::chrono::steady_clock::now());
        // Moving the record out of the to-dial state makes the next round wait until the worker
        // hands it over afresh.
        record.QueueState = outcome;
        if (outcome == QueueState::kDialDone) {
          record.HostReply = "dial reply";
        } else {
          // Leftovers on purpose: a second hand-over must show both fields emptied again.
          record.ErrorText = "BUSY";
          record.HostReply = "partial";
        }
        outcomeAt_.push_back(std::chrono::steady_clock::now());  // no later than the worker sees it
        g_TransactionQueue.Update(queueId, record);
      }
    });
  }

  // Declared before the interface and so destroyed after it; the folder is still there while the
  // interface goes.
  testsupport::TempFolder folder_;
  TestInterface interface_;
  std::vector<std::string> boxes_;
  Event dial_{true, false};
  std::thread dialThread_;
  // Written by the dial thread, read after it is joined.
  std::vector<CTransaction> handOvers_;
  std::vector<std::chrono::steady_clock::time_point> handOverAt_;  // when each hand-over was seen
  std::vector<std::chrono::steady_clock::time_point> outcomeAt_;   // just before each outcome was written
};

// Entry 0 cancels only entry 1: entry 2 is already at a worker and entry 3 has another address.
// Entry 4 finds nothing to cancel and still finishes. Entry 5 is finished beforehand, so entry 6
// stays queued.
TEST_F(StelvarDataInterfaceTest, AbortCancelsOnlyWaitingRecordsOfItsConnection) {
  const std::string lane = "127.0.0.1:0007";
  const std::string later = "127.0.0.1:0010";
  TransactionList list = {AbortFrom(lane),
                          Queued(TranKind::kSale, lane),
                          Queued(TranKind::kReturn, lane),
                          Queued(TranKind::kSale, "127.0.0.1:0008"),
                          AbortFrom("127.0.0.1:0009"),
                          AbortFrom(later),
                          Queued(TranKind::kSale, later)};
  list[2].QueueState = QueueState::kAtWorker;
  // An abort already applied in an earlier pass, not yet removed by its session: the Sale its
  // client sent afterwards stands.
  list[5].QueueState = QueueState::kFinished;
  for (CTransaction& record : list) g_TransactionQueue.Add(record);

  interface_.ApplyCancellations(list);

  const int expected[] = {QueueState::kFinished, QueueState::kCancelled, QueueState::kAtWorker, QueueState::kQueued,
                          QueueState::kFinished, QueueState::kFinished, QueueState::kQueued};
  // A cancellation has to reach both places: the list, which the dispatch step reads next in the
  // same pass, and the queue, which everyone else reads.
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].QueueState, expected[i]) << "record " << i;
    EXPECT_EQ(InQueue(list[i].QueueId).QueueState, expected[i]) << "queued record " << i;
  }

  // A cancelled record is not dispatched in the same pass; the other client's is.
  interface_.DispatchNewRequests(list);
  EXPECT_EQ(list[1].QueueState, QueueState::kCancelled);
  EXPECT_EQ(list[3].QueueState, QueueState::kAtWorker);
  EXPECT_EQ(list[6].QueueState, QueueState::kAtWorker);
  // The counter starts at 1 and entries 3 and 6 are dispatched, which makes 3.
  EXPECT_EQ(interface_.Counter(), 3u);
  WaitForState(list[3].QueueId, QueueState::kToDial);
}

TEST_F(StelvarDataInterfaceTest, NoRecordIsDispatchedWhileStopping) {
  // With the stop event set, Allocate grants no id and returns 0, which is what sends the record
  // down the refusal path.
  g_evtStop.Set();
  TransactionList list = {Queued(TranKind::kSale, "a")};
  g_TransactionQueue.Add(list[0]);
  interface_.DispatchNewRequests(list);
  const CTransaction record = InQueue(list[0].QueueId);
  EXPECT_EQ(record.QueueState, QueueState::kNotDispatched);
  EXPECT_EQ(record.ResultCode, kResultShutdownRequested);
  EXPECT_FALSE(record.HostRequest.empty());  // built before the id was refused
  // Still the starting value: the counter moves only after an id has been granted.
  EXPECT_EQ(interface_.Counter(), 1u);
}

// A STAN file that is damaged with no copy beside it: no number can be kept.
TEST_F(StelvarDataInterfaceTest, RecordWithNoStanIsRefusedAndNothingGoesOut) {
  // A directory under the file's name cannot be read or written as a file, which stands for the
  // damage.
  std::filesystem::create_directory(kStanFileName);
  TransactionList list = {Queued(TranKind::kSale, "a")};
  g_TransactionQueue.Add(list[0]);
  const uint32_t dispatched = interface_.Counter();
  interface_.DispatchNewRequests(list);
  const CTransaction record = InQueue(list[0].QueueId);
  EXPECT_EQ(record.QueueState, QueueState::kNotDispatched);
  EXPECT_EQ(record.ResultCode, kResultDatabaseError);
  EXPECT_TRUE(record.HostRequest.empty());
  // Building the request fails before an id is asked for or the counter moves, so both stay as
  // they were.
  EXPECT_EQ(interface_.Counter(), dispatched);
  EXPECT_EQ(interface_.Ids().GetCount(), 0);
  EXPECT_TRUE(LogHas("no trace number (STAN) can be kept"));
}

TEST_F(StelvarDataInterfaceTest, BackgroundDiscoveryOnlyWhereTheCounterStopsOnAHundred) {
  // Three dispatches take the counter through 99 and 100 to 101. The check runs after the whole
  // batch and sees 101, so the 100 passed on the way starts nothing.
  interface_.Counter() = 98;
  TransactionList list = {Queued(TranKind::kSale, "a"), Queued(TranKind::kSale, "b"), Queued(TranKind::kSale, "c")};
  for (CTransaction& record : list) g_TransactionQueue.Add(record);
  interface_.DispatchNewRequests(list);
  interface_.CheckBackgroundDiscovery(0);
  EXPECT_EQ(interface_.Counter(), 101u);

  interface_.Counter() = 100;
  interface_.CheckBackgroundDiscovery(2);  // dial only: never
  EXPECT_EQ(interface_.Counter(), 100u);
  // On 100 the check starts a discovery and steps on to 101; without that step, each idle pass
  // would start another.
  interface_.CheckBackgroundDiscovery(0);
  EXPECT_EQ(interface_.Counter(), 101u);
  EXPECT_TRUE(LogHas("SENDING (Service Discovery) to StelvarData \r\n"));
  EXPECT_TRUE(LogHas("SENDING (Service Discovery) to StelvarData failed. \r\n"));
  // The discovery's id is released; the three workers still wait for the dial backup.
  EXPECT_TRUE(Eventually([&] { return interface_.Ids().GetCount() == 3; }));
  // One discovery only: the one that stopped on 100.
  const std::string log = ReadLogFolder();
  // The same position from both ends means a single occurrence. The line end in the pattern keeps
  // the success and failure lines, which begin alike, from matching.
  EXPECT_EQ(log.find("SENDING (Service Discovery) to StelvarData \r\n"),
            log.rfind("SENDING (Service Discovery) to StelvarData \r\n"));
}

TEST_F(StelvarDataInterfaceTest, DialOnlyStartsWithoutDiscoveryAndLeavesTheHostList) {
  // A marker entry: if Start filled or cleared the list, this name would be gone.
  g_HostList.SetHosts("kept.example", "", "", "");
  ASSERT_TRUE(interface_.Start());
  EXPECT_TRUE(boxes_.empty());
  std::string host;
  ASSERT_TRUE(g_HostList.GetCurrentHost(host));
  EXPECT_EQ(host, "kept.example");

  const int id = Enqueue(Queued(TranKind::kSale, "a"));
  AnswerDial(id, {QueueState::kDialDone});
  const CTransaction done = WaitForState(id, QueueState::kReplyReady);
  EXPECT_EQ(done.HostReply, "dial reply");
  // Set by the dispatcher, so it also shows that the later writes by the worker and the dial
  // backup kept it.
  EXPECT_NE(done.DispatchTime, 0);
  EXPECT_EQ(done.StanText.size(), 6u);
  dialThread_.join();
  EXPECT_EQ(handOvers_.size(), 1u);
  EXPECT_FALSE(ReadLogFolder().find("Service Discovery") != std::string::npos);
}

TEST_F(StelvarDataInterfaceTest, FailedStartupDiscoveryIsShownAndStartFails) {
  // With no built-in hosts, the discovery runs before the started event is set. Its error text is
  // stored first and the failed event set after, which is how Start comes to show that same text.
  SetParams({{PARAM_TRANSPORT_METHOD, "0"}, {PARAM_NO_HOST_ON_STARTUP, "N"}});
  EXPECT_FALSE(interface_.Start());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], interface_.GetLastErrorText());
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text: the second attempt is listed ahead of the first.
  EXPECT_EQ(boxes_[0].rfind("2nd Attempt (", 0), 0u) << boxes_[0];
  EXPECT_NE(boxes_[0].find("\r\n1st Attempt ("), std::string::npos) << boxes_[0];
  // The thread ended by itself; nothing is dispatched.
  const int id = Enqueue(Queued(TranKind::kSale, "a"));
  interface_.Stop();
  EXPECT_EQ(InQueue(id).QueueState, QueueState::kQueued);
}

TEST_F(StelvarDataInterfaceTest, BuiltInHostsStartAtOnceAndTheFirstDispatchBringsADiscovery) {
  SetParams({{PARAM_TRANSPORT_METHOD, "0"}, {PARAM_NO_HOST_ON_STARTUP, "Y"}});
  ASSERT_TRUE(interface_.Start());
  EXPECT_TRUE(boxes_.empty());
  // The counter stands at 4294967295, which leaves 95 when divided by 100, so idle passes start no
  // discovery. The first dispatch wraps it to 0, and the check in that same pass does.
  EXPECT_EQ(ReadLogFolder().find("Service Discovery"), std::string::npos);
  std::string host;
  ASSERT_TRUE(g_HostList.GetCurrentHost(host));
  EXPECT_EQ(host, "127.0.0.1");
  ASSERT_TRUE(g_HostList.GetNextHost(host));
  EXPECT_EQ(host, "127.0.0.2");

  const int id = Enqueue(Queued(TranKind::kSale, "lane"));
  WaitForState(id, QueueState::kFailed);
  EXPECT_TRUE(Eventually([] { return LogHas("SENDING (Service Discovery) to StelvarData failed. \r\n"); }));
  // Ends the passes before the log is read, so no discovery can be added while the lines are
  // counted.
  interface_.Stop();
  const std::string log = ReadLogFolder();
  EXPECT_EQ(log.find("SENDING (Service Discovery) to StelvarData \r\n"),
            log.rfind("SENDING (Service Discovery) to StelvarData \r\n"));
}

// One dial scenario: whether a call is already up at the first hand-over, the outcomes the dial
// backup gives in turn, the number of hand-overs expected, and whether one pending reversal must
// result.
struct DialCase {
  const char* name;
  int kind;
  bool callUp;
  std::vector<int> outcomes;
  std::size_t handOvers;
  bool reversed;
};

class DialOutcomeTest : public StelvarDataInterfaceTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialOutcomeTest, FailuresEndInStateFourAfterAtMostOneMoreHandOver) {
  const DialCase& c = GetParam();
  // Set before Start so that the worker finds the call up when it makes the first hand-over.
  if (c.callUp) g_evtDialConnected.Set();
  ASSERT_TRUE(interface_.Start());
  CTransaction sale = Queued(c.kind, "lane");
  const int id = Enqueue(sale);
  AnswerDial(id, c.outcomes);

  const CTransaction failed = WaitForState(id, QueueState::kFailed);
  dialThread_.join();
  EXPECT_EQ(failed.ErrorText, "BUSY");
  EXPECT_EQ(failed.DialCallUp, 0);
  ASSERT_EQ(handOvers_.size(), c.handOvers);
  EXPECT_EQ(handOvers_[0].DialCallUp, c.callUp ? 1 : 0);
  if (c.handOvers == 2) {
    // The second hand-over starts clean, with the message that was sent.
    EXPECT_EQ(handOvers_[1].DialCallUp, 0);
    EXPECT_EQ(handOvers_[1].HostReply, "");
    EXPECT_EQ(handOvers_[1].ErrorText, "");
    EXPECT_EQ(handOvers_[1].HostRequest, handOvers_[0].HostRequest);
    // One second after the first outcome; the worker looks at the queue every 250 ms.
    const auto pause = handOverAt_[1] - outcomeAt_[0];
    // The first time was taken just before the outcome was written, so the measured pause cannot
    // come out shorter than the worker's own. The upper bound leaves room for its polling.
    EXPECT_GE(pause, std::chrono::milliseconds(1000));
    EXPECT_LT(pause, std::chrono::milliseconds(2000));
  }
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), c.reversed ? 1 : 0);
  if (c.reversed) {
    EXPECT_TRUE(LogHas("-- because HostTimeoutOnResponse"));
    EXPECT_TRUE(LogHas("RESPONSE (reverse handler)from Stelvar (Dial) INTERFACE ->[BUSY] for lane"));
  }
}

// A failure before the exchange gets a second hand-over only if a call was up. A failure during
// the exchange reverses a sale at once, with or without a call, while a balance inquiry with a
// call up is handed over again and never reversed. The row names become test names, so they keep
// to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DialOutcomeTest,
    ::testing::Values(
        DialCase{"BusyWithoutCall", TranKind::kSale, false, {QueueState::kDialFailedBefore}, 1, false},
        DialCase{"BusyTwiceWithCall", TranKind::kSale, true,
                 {QueueState::kDialFailedBefore, QueueState::kDialFailedBefore}, 2, false},
        DialCase{"ExchangeFailedSaleWithCall", TranKind::kSale, true, {QueueState::kDialFailedDuring}, 1, true},
        DialCase{"ExchangeFailedSaleWithoutCall", TranKind::kSale, false, {QueueState::kDialFailedDuring}, 1, true},
        DialCase{"ExchangeFailedBalanceWithCall", TranKind::kBalance, true,
                 {QueueState::kDialFailedDuring, QueueState::kDialFailedDuring}, 2, false}),
    [](const ::testing::TestParamInfo<DialCase>& info) { return info.param.name; });

TEST_F(StelvarDataInterfaceTest, StopEndsTheDialWaitAndLeavesTheRecordAsTheDialBackupWroteIt) {
  ASSERT_TRUE(interface_.Start());
  const int id = Enqueue(Queued(TranKind::kSale, "a"));
  WaitForState(id, QueueState::kToDial);
  interface_.Stop();
  // The waiting worker has to notice the stop event and give its id back; nobody answers the dial
  // here, so the record keeps the state it was handed over in.
  EXPECT_EQ(interface_.Ids().GetCount(), 0);
  EXPECT_EQ(InQueue(id).QueueState, QueueState::kToDial);
  // Records queued while stopped are not dispatched.
  EXPECT_EQ(interface_.Ids().Allocate(), 0);
}

TEST_F(StelvarDataInterfaceTest, RecordGoneDuringTheDialWaitEndsTheWorker) {
  ASSERT_TRUE(interface_.Start());
  const int id = Enqueue(Queued(TranKind::kSale, "a"));
  WaitForState(id, QueueState::kToDial);
  EXPECT_EQ(interface_.Ids().GetCount(), 1);
  // The worker finds its record by id on each look. Once it is gone the worker must release its
  // id, and must not put the record back, which the final count checks.
  g_TransactionQueue.Remove(id);
  EXPECT_TRUE(Eventually([&] { return interface_.Ids().GetCount() == 0; }));
  EXPECT_EQ(g_TransactionQueue.GetCount(), 0);
}

TEST_F(StelvarDataInterfaceTest, StopGivesBusyWorkersTheGraceAndRefusesWhatIsQueuedMeanwhile) {
  SetFixedDurationSpeedUpForTests(20);  // the 20 s grace becomes 1 s
  ASSERT_TRUE(interface_.Start());
  // Taken before the stop begins, while ids are still granted, and never released. The count
  // therefore stays above 0, Stop waits out the full grace, and then it empties the list itself.
  interface_.Ids().Allocate();  // a worker that never ends
  // A client queues a record once the stop has begun: the passes go on during the grace.
  int lateId = 0;
  // Stop sets the global stop event first and the interface's own only after the grace, so a
  // record added in between still meets a running pass, which is refused an id for it. The id is
  // read only after the join.
  std::thread client([&] {
    if (g_evtStop.Wait(10000)) lateId = Enqueue(Queued(TranKind::kSale, "late"));
  });
  // On the tick count the grace is kept on: the real time may be a tick short of it.
  const uint32_t start = GetTickCount();
  interface_.Stop();
  const uint32_t took = ElapsedTicks(start, GetTickCount());
  client.join();
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 2000u);
  EXPECT_EQ(interface_.Ids().GetCount(), 0);
  ASSERT_NE(lateId, 0);
  const CTransaction late = InQueue(lateId);
  EXPECT_EQ(late.QueueState, 5);
  EXPECT_EQ(late.ResultCode, 4027);
}

TEST_F(StelvarDataInterfaceTest, InternetWithoutAnyHostFailsUnreversed) {
  ASSERT_TRUE(interface_.Start());
  // Changed only after Start, when the processing thread has already read method 2 and skipped the
  // discovery. The host list is therefore still empty when the worker takes the internet path.
  SetParams({{PARAM_TRANSPORT_METHOD, "0"}});
  const int id = Enqueue(Queued(TranKind::kSale, "lane"));
  const CTransaction failed = WaitForState(id, QueueState::kFailed);
  EXPECT_EQ(failed.ErrorText, "");
  EXPECT_TRUE(LogHas("StelvarData/Datawire/Connect ERROR-> No (Discovered)Host To Use for Connection."));
  EXPECT_TRUE(LogHas("RESPONSE from Stelvar INTERFACE ->[] for lane"));
  // Without a host nothing was sent, so there is nothing to reverse.
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 0);
}

TEST_F(StelvarDataInterfaceTest, InternetWithDialBackupHandsOverWhenNoHostConnects) {
  ASSERT_TRUE(interface_.Start());
  SetParams({{PARAM_TRANSPORT_METHOD, "1"}});
  // Filled after Start, so the worker has a host to try; the port is closed, the connection fails,
  // and the record goes to the dial backup.
  g_HostList.SetHosts("127.0.0.1", "", "", "");
  const int id = Enqueue(Queued(TranKind::kSale, "lane"));
  AnswerDial(id, {QueueState::kDialFailedBefore});
  WaitForState(id, QueueState::kFailed);
  dialThread_.join();
  ASSERT_EQ(handOvers_.size(), 1u);
  // No dial call was up, so the failure before the exchange is final after this one hand-over.
  EXPECT_EQ(handOvers_[0].DialCallUp, 0);
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 0);
}

TEST(RequestWorkerTextTest, HostReplyLogMasksItsCardNumberField) {
  const std::string reply(50, '7');
  // The first 38 characters stay and the next 20 become X. A reply of 50 has only 12 left to mask;
  // one of 70 shows its last 12 again; one shorter than 38 is unchanged.
  EXPECT_EQ(MaskForLog(reply), std::string(38, '7') + std::string(12, 'X'));
  EXPECT_EQ(MaskForLog(std::string(70, '1')), std::string(38, '1') + std::string(20, 'X') + std::string(12, '1'));
  EXPECT_EQ(MaskForLog("short"), "short");
}

TEST(RequestWorkerTextTest, ReversingTransportErrorsComeFromTheServiceOnly) {
  // The code alone does not decide: 50205 reverses when the host error flag is set and not
  // otherwise. The flag alone does not either, as the last four rows show.
  const struct {
    int code;
    bool hostError;
    bool reversing;
  } cases[] = {{50205, true, true}, {205, true, true},     {50008, true, true},  {50505, true, true},
               {50405, true, true}, {50205, false, false}, {50012, true, false}, {3006, true, false},
               {-1, true, false},   {50001, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsReversingTransportError(c.code, c.hostError), c.reversing) << c.code << " " << c.hostError;
  }
}

}  // namespace
