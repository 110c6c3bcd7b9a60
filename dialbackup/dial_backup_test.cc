/*
 * Drives CDialBackup from outside: the tests put records into the global transaction queue, let
 * the worker serve them against a simulated modem, and poll the queue for the state each record
 * ends in. The modem has to run before Start, which opens the port and checks the lines. What went
 * over the line is read from the modem's log or from the bytes the far end received. Queue and
 * connected event are global, so tests that loop over cases stop the worker and clear the queue
 * before the next case.
 */
#include "dialbackup/dial_backup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "dialbackup/dial_far_end.h"
#include "dialbackup/dial_test_env.h"

namespace {

class DialBackupTest : public DialTest {
 protected:
  // Takes the record by value: the id is read from this copy after the queue has it, and the
  // caller's record stays as it was.
  int Add(CTransaction record) {
    g_TransactionQueue.Add(record);
    return record.QueueId;
  }
  // Gives -1 for an id that is not in the queue, so a wait for a real state then runs into its
  // timeout instead of passing.
  int StateOf(int queueId) {
    CTransaction record;
    return g_TransactionQueue.FindCopy(queueId, record) ? record.QueueState : -1;
  }
  // Does not tell whether the record was found, so pass an id that came from Add and is still in
  // the queue.
  CTransaction Copy(int queueId) {
    CTransaction record;
    g_TransactionQueue.FindCopy(queueId, record);
    return record;
  }
  // The stand-in with the faults given, and the dial backup serving records on it.
  void StartServing(CDialBackup& dial, const modem::ModemOptions& options = {}) {
    // The modem comes first because Start fails when nothing answers on the port. A failed
    // assertion here leaves only this helper, not the test that called it.
    StartModem(options);
    ASSERT_TRUE(dial.Start(kPort)) << dial.GetLastErrorText();
  }
  // Polls, so a state that lasts only a moment can be missed; wait for states the worker leaves
  // alone, such as done or failed.
  bool Reaches(int queueId, int state, int timeoutMs = 10000) {
    return Eventually([&] { return StateOf(queueId) == state; }, timeoutMs);
  }
};

TEST_F(DialBackupTest, FailedStartsSayWhy) {
  SaveTestSetting("serial.com4", "sim:" + folder_.File("nobody.sock"));
  struct Case {
    const char* name;
    int port;
    modem::ModemOptions options;
    std::string text;
  };
  modem::ModemOptions dsrOff, ctsOff, silent;
  dsrOff.dsrOff = true;
  ctsOff.ctsOff = true;
  silent.silent = true;
  // The cases follow the order of the checks in OpenAndCheck, and each one passes the checks
  // before its own.
  const Case cases[] = {
      {"no device", 4, {}, "Could not Open Com Port 4."},
      {"DSR off", kPort, dsrOff,
       "DSR found Inactive on Com Port 3.\r\nMake Sure Quorvel Device is Connected and Powered."},
      {"CTS off", kPort, ctsOff,
       "CTS found Inactive on Com Port 3.\r\nYou may have a defective COM Port.\r\n"
       "If you are emulating a COM Port,(USB to Serial Converter or equivalent)\r\n"
       "the emulation may not fully support Flow Control.\r\nFlow Control is required.\r\n"},
      {"no answer to AT", kPort, silent, "Failed to Initialize Device on Com Port 3.\r\nTimeout on Response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartModem(c.options);
    CDialBackup dial;
    EXPECT_FALSE(dial.Start(c.port));
    EXPECT_EQ(dial.GetLastErrorText(), c.text);
    // With CTS off the DSR line was found on, so false here shows that the failed start closed the
    // port.
    EXPECT_FALSE(dial.IsModemSignalActive(CDialBackup::kSignalDsr));
    EXPECT_TRUE(dial.Stop());
    modem_.reset();
  }
}

TEST_F(DialBackupTest, OneCallServesSeveralRecordsAndLeavesOthersAlone) {
  StartModem();
  CTransaction refused = HandedOver(3);
  // This record has the right queue state but was not accepted; the next one is accepted but has
  // another queue state. Run asks for both conditions, so neither may be dialled.
  refused.IntakeStatus = IntakeStatus::kRefused;
  CTransaction queued = HandedOver(4);
  queued.QueueState = QueueState::kQueued;
  const int first = Add(HandedOver(1));
  const int second = Add(HandedOver(2));
  const int untouched = Add(refused);
  const int waiting = Add(queued);

  CDialBackup dial;
  ASSERT_TRUE(dial.Start(kPort)) << dial.GetLastErrorText();
  ASSERT_TRUE(Reaches(first, QueueState::kDialDone));
  ASSERT_TRUE(Reaches(second, QueueState::kDialDone));
  EXPECT_TRUE(g_evtDialConnected.IsSignalled());
  EXPECT_EQ(Copy(first).HostReply, ApprovalReply());
  EXPECT_FALSE(Copy(first).FramedReply.empty());  // the client's reply was built
  const modem::ModemLog seen = modem_->Seen();
  // One call for two requests: the second record finds the carrier still on and skips the
  // dialling.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.requests.size(), 2u);

  // Stop joins the worker, so the two states read below can no longer change.
  EXPECT_TRUE(dial.Stop());
  EXPECT_EQ(StateOf(untouched), QueueState::kToDial);
  EXPECT_EQ(StateOf(waiting), QueueState::kQueued);
}

TEST_F(DialBackupTest, AReversalGoesOutOnAFreshCall) {
  CDialBackup dial;
  StartServing(dial);
  const int sale = Add(HandedOver(1));
  // The sale has to be done before the reversal is added, so that the reversal finds a call that
  // is up and has to end it.
  ASSERT_TRUE(Reaches(sale, QueueState::kDialDone));
  const int reversal = Add(HandedOver(2, TranKind::kReversal));
  ASSERT_TRUE(Reaches(reversal, QueueState::kDialDone));
  const modem::ModemLog seen = modem_->Seen();
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.dtrHangups, 1);
  dial.Stop();
}

TEST_F(DialBackupTest, TheHostDroppingTheCallClearsTheConnectedEvent) {
  modem::ModemOptions options;
  options.hangUpAfterExchange = true;
  CDialBackup dial;
  StartServing(dial, options);
  const int sale = Add(HandedOver(1));
  ASSERT_TRUE(Reaches(sale, QueueState::kDialDone));
  // Run clears the event after a pass that finds the carrier off, which can be a little later than
  // the record's done state; hence the polling.
  EXPECT_TRUE(Eventually([] { return !g_evtDialConnected.IsSignalled(); }));
  // The next record dials again.
  const int next = Add(HandedOver(2));
  ASSERT_TRUE(Reaches(next, QueueState::kDialDone));
  EXPECT_EQ(modem_->Seen().calls, 2);
  dial.Stop();
}

TEST_F(DialBackupTest, FailuresBeforeAndDuringTheExchange) {
  struct Case {
    const char* name;
    modem::ModemOptions options;
    int state;
    std::string text;
  };
  modem::ModemOptions busy, silentHost, flood;
  busy.dialResult = "BUSY";
  silentHost.noResponse = true;
  flood.flood = true;
  // A busy line fails in DialHost, before any request goes out. The other two get a call but no
  // usable response, so the exchange runs until its time is used up.
  const Case cases[] = {
      {"busy", busy, QueueState::kDialFailedBefore, "BUSY"},
      {"no response", silentHost, QueueState::kDialFailedDuring, "Timeout on  Response (Dial)."},
      {"flood", flood, QueueState::kDialFailedDuring, "Timeout on  Response (Dial)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDialBackup dial;
    StartServing(dial, c.options);
    const int sale = Add(HandedOver(1));
    ASSERT_TRUE(Reaches(sale, c.state));
    EXPECT_EQ(Copy(sale).ErrorText, c.text);
    // A failed exchange hangs up.
    if (c.state == QueueState::kDialFailedDuring) {
      EXPECT_TRUE(Eventually([&] { return modem_->Seen().dtrHangups == 1; }));
      EXPECT_FALSE(g_evtDialConnected.IsSignalled());
    }
    dial.Stop();
    g_TransactionQueue.Clear();
    modem_.reset();
  }
}

TEST_F(DialBackupTest, StopDuringADialEndsItAtOnce) {
  // Full-length waits: the dial would not time out soon by itself, so a quick end must come from
  // the abort event.
  SetFixedDurationSpeedUpForTests(1);
  modem::ModemOptions options;
  options.dialSilent = true;
  CDialBackup dial;
  StartServing(dial, options);
  const int sale = Add(HandedOver(1));
  // Waits until the dial command is out, so that Stop falls into the wait for its answer.
  ASSERT_TRUE(Eventually([&] { return modem_->Seen().commands.size() == 3; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(dial.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // No polling is needed: Serve still writes the outcome after the abort, and Stop returns once
  // the worker has ended.
  EXPECT_EQ(StateOf(sale), QueueState::kDialFailedBefore);
  EXPECT_EQ(Copy(sale).ErrorText, "Modem Failed - No Response to Dial Command");
}

TEST_F(DialBackupTest, ACutCableFailsEveryRecordAndStopStillEnds) {
  modem::ModemOptions options;
  options.noResponse = true;
  CDialBackup dial;
  StartServing(dial, options);
  const int first = Add(HandedOver(1));
  // The host has the request but never answers, so the cut falls inside the exchange and gives the
  // failed-during state.
  ASSERT_TRUE(Eventually([&] { return modem_->Seen().requests.size() == 1; }));
  modem_->Disconnect();
  ASSERT_TRUE(Reaches(first, QueueState::kDialFailedDuring));
  EXPECT_EQ(Copy(first).ErrorText, "Lost Carrier Waiting for Response.");
  // The carrier is now off, so this record has to set up the modem first and fails there, before
  // an exchange. The worker itself goes on serving.
  const int second = Add(HandedOver(2));
  ASSERT_TRUE(Reaches(second, QueueState::kDialFailedBefore));
  EXPECT_EQ(Copy(second).ErrorText, "Com Port Transmit Failed!");
  EXPECT_TRUE(dial.Stop());
}

// A modem that answers its set-up and its dial but never hangs up, in front of a host that
// sends no ENQ and answers only the requests whose numbers (1 onwards) are given.
DialFarEnd::DataHandler StubbornModem(std::set<size_t> answered) {
  // Start of the first command line not yet handled. The handler gets everything received so far
  // on each call, so the position must outlive the call; a line without its CR waits for the next
  // one.
  auto lineStart = std::make_shared<size_t>(0);
  auto host = OnEachFrame([answered, requests = std::make_shared<size_t>(0)](DialFarEnd& far, size_t,
                                                                            const SentFrame& frame) {
    // Only request frames are counted, answered or not: with {2} the first request gets silence
    // and the second the approval.
    if (IsRequest(frame) && answered.count(++*requests) != 0) far.Send(HostResponse(FrameId(frame), ApprovalReply()));
  });
  return [lineStart, host](DialFarEnd& far, const std::string& received) {
    for (size_t cr; (cr = received.find('\r', *lineStart)) != std::string::npos; *lineStart = cr + 1) {
      const std::string line = received.substr(*lineStart, cr - *lineStart);
      if (line.find("AT&F") != std::string::npos) far.Send("\r\nOK\r\n");
      if (line.find("ATDT") != std::string::npos) {
        // The carrier goes up before CONNECT, because Serve checks it as soon as DialHost has
        // returned.
        far.SetLines(far.Lines() | simwire::kCarrier);
        far.Send("CONNECT\r\n");
      }
    }
    host(far, received);
  };
}

// Counts matches that do not overlap. The word must not be empty, since the search moves on by its
// length.
size_t Occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

TEST_F(DialBackupTest, AReversalIsHungUpFirstUnlessAFailedExchangeLeftTheCallUp) {
  struct Record {
    int tranKind;
    int state;
    std::string text;
  };
  struct Case {
    const char* name;
    bool carrierAtStart;
    std::set<size_t> answered;
    std::vector<Record> records;
    size_t hangUps;  // "ATH0" sent: each hang-up whose DTR drop left the carrier on
  };
  const std::string timeout = "Timeout on  Response (Dial).";
  // In the second case the sale uses the call that is up, times out and sends one ATH0 in vain;
  // skipHangup is then set, so the reversal goes out as request 2 and is answered. In the third,
  // the first reversal dials, times out and sends one ATH0 without setting skipHangup; the second
  // tries two more hang-ups and sends no request, which makes 3.
  const Case cases[] = {
      {"the hang-up is tried twice",
       true,
       {},
       {{TranKind::kReversal, QueueState::kDialFailedBefore, "Failed to Hang up Modem!"}},
       2},
      {"a sale that failed leaves the call up for the reversal",
       true,
       {2},
       {{TranKind::kSale, QueueState::kDialFailedDuring, timeout}, {TranKind::kReversal, QueueState::kDialDone, ""}},
       1},
      {"a reversal that failed does not",
       false,
       {2},
       {{TranKind::kReversal, QueueState::kDialFailedDuring, timeout},
        {TranKind::kReversal, QueueState::kDialFailedBefore, "Failed to Hang up Modem!"}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialFarEnd modem(DialFarEnd::kModemLines | (c.carrierAtStart ? simwire::kCarrier : 0), StubbornModem(c.answered));
    ASSERT_TRUE(modem.Start(SocketPath()));
    CDialBackup dial;
    ASSERT_TRUE(dial.Start(kPort)) << dial.GetLastErrorText();
    // The exchange budget and the hang-up's waits short, once the modem has answered its init.
    SetFixedDurationSpeedUpForTests(25);
    std::vector<int> ids;
    // The size is read before the push, so the records get the numbers 1, 2 and so on in list
    // order.
    for (const Record& r : c.records) ids.push_back(Add(HandedOver(static_cast<int>(ids.size()) + 1, r.tranKind)));
    for (size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(Reaches(ids[i], c.records[i].state)) << i << ": " << StateOf(ids[i]) << " " << Copy(ids[i]).ErrorText;
      EXPECT_EQ(Copy(ids[i]).ErrorText, c.records[i].text) << i;
    }
    EXPECT_EQ(Occurrences(modem.Received(), "ATH0"), c.hangUps);
    dial.Stop();
    g_TransactionQueue.Clear();
    // Stop does not clear this event, and Run does so only with the carrier off, which this modem
    // never lets happen.
    g_evtDialConnected.Reset();
    // The next case's modem set-up gets the longer waits again.
    SetFixedDurationSpeedUpForTests(10);
  }
}

}  // namespace
