/*
 * Runs CDialBackup and its serial port against a simulated modem and checks the commands the modem
 * received, how the call ended and the error text left behind. A test starts the modem first, then
 * connects or opens the port, and reads the modem's record through Seen(). Connect carries a dial
 * right through; where a step is to fail, the test calls InitModem, ConfigureModem and DialHost
 * itself. The last test scripts its own far end, because it needs the history of the line signals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "dialbackup/dial_far_end.h"
#include "dialbackup/dial_test_env.h"

namespace {

class ModemCommandTest : public DialTest {};

// The modem set-up string as the installed modems need it, written out rather than taken from
// the code under test.
const char kSetup[] = "AT&FE0Q0V1&C1&Q6X4$F1&D2S7=23S12=4S25=8";

TEST_F(ModemCommandTest, InitSetUpDialAndHangUpByDtr) {
  SetParams({{PARAM_DIAL_PREFIX, "9,"}, {PARAM_AUTHORIZATION_PHONE, "5551234"}});
  StartModem();
  CDialBackup dial;
  Connect(dial);
  EXPECT_TRUE(Dial::Port(dial).IsCarrierOn());
  const modem::ModemLog seen = modem_->Seen();
  // The set-up string goes out twice before the dial command, and the prefix "9," is joined to the
  // number with nothing between them.
  ASSERT_EQ(seen.commands.size(), 3u);
  EXPECT_EQ(seen.commands[0], kSetup);
  EXPECT_EQ(seen.commands[1], kSetup);
  EXPECT_EQ(seen.commands[2], "ATDT9,5551234");
  EXPECT_EQ(seen.calls, 1);

  // Set by hand so that the check after EndCall shows that EndCall resets the event, whatever
  // state Connect left it in.
  g_evtDialConnected.Set();
  EXPECT_TRUE(Dial::EndCall(dial));
  EXPECT_FALSE(g_evtDialConnected.IsSignalled());
  EXPECT_FALSE(Dial::Port(dial).IsCarrierOn());
  EXPECT_EQ(modem_->Seen().dtrHangups, 1);
  EXPECT_EQ(modem_->Seen().escapes, 0);
}

TEST_F(ModemCommandTest, DialWithoutPrefixSendsTheNumberRightAfterAtdt) {
  StartModem();
  CDialBackup dial;
  Connect(dial);
  EXPECT_EQ(modem_->Seen().commands.back(), "ATDT5551234");
}

TEST_F(ModemCommandTest, HangUpByEscapeWhenDtrLeavesTheCarrierOn) {
  modem::ModemOptions options;
  options.ignoreDtr = true;
  StartModem(options);
  CDialBackup dial;
  Connect(dial);
  EXPECT_TRUE(Dial::EndCall(dial));
  EXPECT_FALSE(Dial::Port(dial).IsCarrierOn());
  const modem::ModemLog seen = modem_->Seen();
  EXPECT_EQ(seen.escapes, 1);
  EXPECT_EQ(seen.commands.back(), "ATH0");
}

TEST_F(ModemCommandTest, EachFailingDialResultBecomesTheErrorText) {
  struct Case {
    const char* name;
    modem::ModemOptions options;
    std::string text;
  };
  std::vector<Case> cases;
  for (const char* word : {"BUSY", "NO DIALTONE", "NO CARRIER", "NO ANSWER", "ERROR", "LINE IN USE", "DIGITAL"}) {
    modem::ModemOptions o;
    o.dialResult = word;
    cases.push_back({word, o, word});
  }
  // In this case and the next the modem sends no failure word that could be passed on, so the
  // expected text is the program's own message.
  modem::ModemOptions silent;
  silent.dialSilent = true;
  cases.push_back({"silent", silent, "Modem Failed - No Response to Dial Command"});
  modem::ModemOptions noCarrier;
  noCarrier.connectWithoutCarrier = true;
  cases.push_back({"CONNECT without carrier", noCarrier, "Failed To Connect."});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartModem(c.options);
    CDialBackup dial;
    OpenPort(dial);
    std::string text;
    // Both set-up steps must succeed, so that the error text checked below comes from DialHost.
    ASSERT_EQ(Dial::Port(dial).InitModem(text, kInitWaitMs), SerialResult::kSuccess);
    ASSERT_TRUE(Dial::ConfigureModem(dial));
    EXPECT_FALSE(Dial::DialHost(dial));
    EXPECT_EQ(dial.GetLastErrorText(), c.text);
    EXPECT_FALSE(Dial::Port(dial).IsCarrierOn());
    Dial::Port(dial).Close();
    modem_.reset();
  }
}

TEST_F(ModemCommandTest, SilentModemFailsInitAndSetUp) {
  modem::ModemOptions options;
  options.silent = true;
  StartModem(options);
  CDialBackup dial;
  OpenPort(dial);
  std::string text;
  EXPECT_EQ(Dial::Port(dial).InitModem(text, FixedDuration(2000)), SerialResult::kTimeout);
  EXPECT_EQ(text, "Timeout on Response.");
  EXPECT_FALSE(Dial::ConfigureModem(dial));
  EXPECT_EQ(dial.GetLastErrorText(), "Modem Failed - No Response to Init Command");
}

TEST_F(ModemCommandTest, SetUpAnsweredErrorTwiceFails) {
  modem::ModemOptions options;
  options.setupErrorAfterInit = true;
  StartModem(options);
  CDialBackup dial;
  OpenPort(dial);
  std::string text;
  ASSERT_EQ(Dial::Port(dial).InitModem(text, kInitWaitMs), SerialResult::kSuccess);
  EXPECT_FALSE(Dial::ConfigureModem(dial));
  EXPECT_EQ(dial.GetLastErrorText(), "ERROR");
  // One command comes from InitModem and two from ConfigureModem, which tries once more after the
  // first ERROR and gives up after the second.
  EXPECT_EQ(modem_->Seen().commands.size(), 3u);
}

TEST_F(ModemCommandTest, AbortEndsALongReadLineAtOnce) {
  SetFixedDurationSpeedUpForTests(1);
  modem::ModemOptions options;
  options.dialSilent = true;
  StartModem(options);
  CDialBackup dial;
  OpenPort(dial);
  // Sets the abort event while ReadLine is already waiting. The limit of 5 seconds, far below the
  // 30 asked for, proves that the abort ended the wait and not the time-out.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Dial::Abort(dial).Set();
  });
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Dial::Port(dial).ReadLine(30000, line), SerialResult::kAborted);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Every other wait answers the abort too.
  EXPECT_EQ(Dial::Port(dial).WaitForOk(30000), SerialResult::kAborted);
  EXPECT_EQ(Dial::Port(dial).WaitAbort(30000), SerialResult::kAborted);
  EXPECT_FALSE(Dial::Port(dial).WaitForCarrier(30000));
  EXPECT_FALSE(Dial::DialHost(dial));
  EXPECT_FALSE(Dial::Port(dial).Hangup());
}

TEST_F(ModemCommandTest, DtrIsRaisedAgainAfterEveryDtrHangUp) {
  struct Case {
    const char* name;
    bool modemHangsUp;  // the carrier drops and the modem says OK when DTR drops
    bool abort;
    bool hungUp;
  };
  const Case cases[] = {
      {"the modem hangs up", true, false, true},
      {"the carrier stays", false, false, false},
      {"aborted", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Plays the modem whenever the port changes its lines. Testing the far end's own carrier bit
    // makes it answer a DTR drop once: after SetLines the carrier is gone, so a further change
    // with DTR low sends no second OK.
    DialFarEnd far(DialFarEnd::kModemLines | simwire::kCarrier, {}, [&c](DialFarEnd& modem, uint8_t lines) {
      if (c.modemHangsUp && !(lines & simwire::kDtr) && (modem.Lines() & simwire::kCarrier)) {
        modem.SetLines(DialFarEnd::kModemLines);
        modem.Send("OK\r\n");
      }
    });
    ASSERT_TRUE(far.Start(SocketPath()));
    CDialBackup dial;
    OpenPort(dial);
    ASSERT_TRUE(Eventually([&] { return Dial::Port(dial).IsCarrierOn(); }));
    if (c.abort) Dial::Abort(dial).Set();
    EXPECT_EQ(Dial::Port(dial).HangupByDtr(), c.hungUp);
    // DTR dropped, then raised again.
    const auto raisedAgain = [&far] {
      // Looks for the first entry without DTR and requires the newest entry to have it: on, off,
      // on passes, while on, off does not yet. With an empty history the first test fails, so
      // back() is not called on an empty vector.
      const std::vector<uint8_t> lines = far.LineHistory();
      const auto dropped = std::find_if(lines.begin(), lines.end(), [](uint8_t l) { return !(l & simwire::kDtr); });
      return dropped != lines.end() && (lines.back() & simwire::kDtr);
    };
    EXPECT_TRUE(Eventually(raisedAgain));
    Dial::Port(dial).Close();
  }
}

}  // namespace
