#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dialbackup/dial_test_env.h"

namespace {

class DialExchangeTest : public DialTest {
 protected:
  // One exchange of a record on a fresh call with the stand-in set up as told; the action runs
  // on a thread of its own once the host has the request.
  bool Exchange(modem::ModemOptions options, CTransaction& record, std::function<void()> duringExchange = {}) {
    StartModem(options);
    Connect(dial_);
    if (duringExchange) {
      helper_ = std::thread([this, duringExchange] {
        Eventually([this] { return !modem_->Seen().requests.empty(); });
        duringExchange();
      });
    }
    return Dial::ExchangeRequest(dial_, record);
  }

  void TearDown() override {
    if (helper_.joinable()) helper_.join();
    DialTest::TearDown();
  }

  CDialBackup dial_;
  std::thread helper_;
};

TEST_F(DialExchangeTest, RequestGoesOutAndTheResponseIsAcknowledged) {
  // A STAN above 65,535 gives the frame id of its low 16 bits.
  CTransaction record = HandedOver(70000);
  ASSERT_TRUE(Exchange({}, record));
  EXPECT_EQ(record.HostReply, ApprovalReply());
  ASSERT_TRUE(Eventually([&] { return modem_->Seen().acks == 1; }));
  const modem::ModemLog seen = modem_->Seen();
  ASSERT_EQ(seen.requests.size(), 1u);
  EXPECT_EQ(seen.requests[0], record.HostRequest);
  EXPECT_EQ(seen.requestIds[0], 70000 - 65536);
  EXPECT_EQ(seen.naks, 0);
  EXPECT_TRUE(Dial::Port(dial_).IsCarrierOn());
}

TEST_F(DialExchangeTest, RecoverableFaultsStillEndInTheResponse) {
  struct Case {
    const char* name;
    modem::ModemOptions options;
    size_t requests;  // request frames the host saw
    int naks;         // NAK frames we sent
  };
  modem::ModemOptions nak, badCrc, noise, noEnq;
  nak.nakRequests = 1;
  badCrc.badCrcResponses = 1;
  noise.garbage = true;
  noise.cutFrame = true;
  noEnq.noEnq = true;
  const Case cases[] = {
      {"host NAKs the request", nak, 2, 0},
      {"response with a bad CRC", badCrc, 1, 1},
      {"noise and a cut frame", noise, 1, 1},
      {"no ENQ", noEnq, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction record = HandedOver(42);
    EXPECT_TRUE(Exchange(c.options, record)) << dial_.GetLastErrorText();
    EXPECT_EQ(record.HostReply, ApprovalReply());
    ASSERT_TRUE(Eventually([&] { return modem_->Seen().acks == 1; }));
    EXPECT_EQ(modem_->Seen().requests.size(), c.requests);
    EXPECT_EQ(modem_->Seen().naks, c.naks);
    Dial::Port(dial_).Close();
    modem_.reset();
  }
}

TEST_F(DialExchangeTest, AnEmptyResponseIsAcknowledged) {
  responder_ = [](const std::string&) { return std::string(); };
  CTransaction record = HandedOver(7);
  record.HostReply = "old";
  ASSERT_TRUE(Exchange({}, record));
  EXPECT_EQ(record.HostReply, "");
  EXPECT_TRUE(Eventually([&] { return modem_->Seen().acks == 1; }));
}

TEST_F(DialExchangeTest, FailedExchangesSayWhy) {
  struct Case {
    const char* name;
    modem::ModemOptions options;
    std::function<void()> duringExchange;
    std::string text;
  };
  modem::ModemOptions silentHost, flood, dropCarrier;
  silentHost.noResponse = true;
  flood.flood = true;
  dropCarrier.dropCarrier = true;
  const Case cases[] = {
      {"no response", silentHost, {}, "Timeout on  Response (Dial)."},
      {"flood of noise", flood, {}, "Timeout on  Response (Dial)."},
      {"carrier dropped", dropCarrier, {}, "Lost Carrier Waiting for Response."},
      {"cable cut", silentHost, [this] { modem_->Disconnect(); },
       "Lost Carrier Waiting for Response."},
      {"abort", silentHost, [this] { Dial::Abort(dial_).Set(); }, "Dial Backup Server Shutting Down."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTransaction record = HandedOver(7);
    EXPECT_FALSE(Exchange(c.options, record, c.duringExchange));
    EXPECT_EQ(dial_.GetLastErrorText(), c.text);
    if (helper_.joinable()) helper_.join();
    Dial::Port(dial_).Close();
    Dial::Abort(dial_).Reset();
    modem_.reset();
  }
}

}  // namespace
