// Test fixture of the dial backup: a temporary working folder whose settings map COM3 onto a
// simulated line, the modem stand-in on it, merchant parameters with the dial-in number, and
// the design's long waits sped up ten times.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/test_params.h"
#include "dialbackup/dial_backup.h"
#include "foundation/program_signals.h"
#include "foundation/settings_fixture.h"
#include "platform/clock.h"
#include "standins/modem/modem_standin.h"
#include "testsupport/log_folder.h"
#include "transaction/transaction_queue.h"

// Reaches the worker-thread operations of a dial backup whose worker is not running.
class DialBackupTestAccess {
 public:
  static CSerialPort& Port(CDialBackup& d) { return d.m_serialPort; }
  static Event& Abort(CDialBackup& d) { return d.m_evtAbort; }
  static bool ConfigureModem(CDialBackup& d) { return d.ConfigureModem(); }
  static bool DialHost(CDialBackup& d) { return d.DialHost(); }
  static bool EndCall(CDialBackup& d) { return d.EndCall(); }
  static bool ExchangeRequest(CDialBackup& d, CTransaction& record) { return d.ExchangeRequest(record); }
};

using Dial = DialBackupTestAccess;
using testsupport::Eventually;

// A positional approval as the processor host writes it.
inline std::string ApprovalReply() {
  std::string reply = "0";
  reply.resize(12, ' ');
  reply += "000321" + std::string(9, ' ') + "AUTH42";
  reply.resize(69, ' ');
  reply += "1APPROVAL AUTH42";
  reply.resize(70 + 31, ' ');
  return reply;
}

class DialTest : public SettingsFixture {
 protected:
  static constexpr int kPort = 3;
  // The server's whole wait for the modem's answer to its init, not sped up: where an answer is
  // expected, a sped-up wait ends before a loaded machine has carried it.
  static constexpr uint32_t kInitWaitMs = 2000;

  void SetUp() override {
    SettingsFixture::SetUp();
    std::filesystem::create_directory("QUORVEL_LOGS");
    SaveTestSetting("serial.com3", "sim:" + SocketPath());
    SetParams({{PARAM_DIAL_PREFIX, ""}, {PARAM_AUTHORIZATION_PHONE, "5551234"}});
    SetFixedDurationSpeedUpForTests(10);
    g_TransactionQueue.Clear();
    g_evtDialConnected.Reset();
  }
  void TearDown() override {
    modem_.reset();
    g_TransactionQueue.Clear();
    g_evtDialConnected.Reset();
    SetFixedDurationSpeedUpForTests(1);
    SettingsFixture::TearDown();
  }

  std::string SocketPath() const { return folder_.File("modem.sock"); }

  void StartModem(modem::ModemOptions options = {}) {
    modem_ = std::make_unique<modem::ModemStandIn>(options, [this](const std::string& request) -> std::optional<std::string> {
      return responder_ ? responder_(request) : ApprovalReply();
    });
    ASSERT_TRUE(modem_->Start(SocketPath()));
  }

  // The port opened on the stand-in with the dial backup's abort event, not yet initialised.
  void OpenPort(CDialBackup& dial) {
    Dial::Port(dial).SetAbortEvent(&Dial::Abort(dial));
    ASSERT_TRUE(Dial::Port(dial).Open(kPort, 19200, 'N', '8', '1'));
  }

  // Opened, initialised, set up and dialled: a call is up.
  void Connect(CDialBackup& dial) {
    OpenPort(dial);
    std::string text;
    ASSERT_EQ(Dial::Port(dial).InitModem(text, kInitWaitMs), SerialResult::kSuccess) << text;
    ASSERT_TRUE(Dial::ConfigureModem(dial)) << dial.GetLastErrorText();
    ASSERT_TRUE(Dial::DialHost(dial)) << dial.GetLastErrorText();
  }

  // A card Sale as the request worker hands it over, with its host message built.
  static CTransaction HandedOverSale(const std::string& cents) {
    CTransaction t = HandedOver(0);
    t.MerchantID = "12345";
    t.TerminalID = "6789";
    t.AcctNo = "4111111111111111";
    t.ExpDate = "1225";
    t.CardType = "VISA";
    t.Purchase = cents;
    t.Authorize = cents;
    EXPECT_TRUE(t.BuildHostRequest());
    return t;
  }

  // A record as the request worker hands it over.
  static CTransaction HandedOver(int stan, int tranKind = TranKind::kSale) {
    CTransaction t;
    t.IntakeStatus = IntakeStatus::kAccepted;
    t.TStream = "Transaction";
    t.PaymentKind = PaymentKind::kCredit;
    t.TranKind = tranKind;
    t.Stan = stan;
    t.HostRequest = "ATL105\x1c" "REQUEST " + std::to_string(stan);
    t.QueueState = QueueState::kToDial;
    t.ClientAddress = "lane 1";
    return t;
  }

  std::function<std::string(const std::string&)> responder_;
  std::unique_ptr<modem::ModemStandIn> modem_;
};
