#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dialbackup/dial_far_end.h"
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

// The exchange against a bare far end whose carrier is up: every byte the server sends is seen
// with the moment it arrived.
class DialLineTest : public DialTest {
 protected:
  using Clock = std::chrono::steady_clock;

  // The far end answering with the handler; the port open on it. enq: the host's ENQ waits in
  // the port before the exchange starts.
  void Open(DialFarEnd::DataHandler onData, bool enq, DialFarEnd::TickHandler onTick = {}) {
    far_ = std::make_unique<DialFarEnd>(DialFarEnd::kModemLines | simwire::kCarrier, std::move(onData),
                                        DialFarEnd::LinesHandler{}, std::move(onTick));
    ASSERT_TRUE(far_->Start(SocketPath()));
    OpenPort(dial_);
    if (!enq) return;
    far_->Send("\x05");
    ASSERT_TRUE(Eventually([this] { return Dial::Port(dial_).BytesWaiting() == 1; }));
  }
  void Close() {
    Dial::Port(dial_).Close();
    far_.reset();
  }
  static double MsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
  }

  // The server's tick counter counts whole milliseconds.
  static constexpr double kTickMs = 1.0;

  CDialBackup dial_;
  std::unique_ptr<DialFarEnd> far_;
};

// Answers the request with the approval.
DialFarEnd::DataHandler AnswerTheRequest() {
  return OnEachFrame([](DialFarEnd& far, size_t, const SentFrame& frame) {
    if (IsRequest(frame)) far.Send(HostResponse(FrameId(frame), ApprovalReply()));
  });
}

// Upper bounds at one and a half times the limit: a loaded machine's delays stay below them,
// and a doubled limit is beyond them.
constexpr double kUpperBound = 1.5;

TEST_F(DialLineTest, WithoutAnEnqTheRequestGoesOutAfterThreeSeconds) {
  SetFixedDurationSpeedUpForTests(5);
  const uint32_t enqWaitMs = FixedDuration(3000);
  Open(AnswerTheRequest(), false);
  CTransaction record = HandedOver(42);
  const Clock::time_point start = Clock::now();  // before the wait starts
  ASSERT_TRUE(Dial::ExchangeRequest(dial_, record)) << dial_.GetLastErrorText();
  EXPECT_EQ(record.HostReply, ApprovalReply());
  const double waited = MsSince(start, far_->ArrivalOf(0));
  EXPECT_GE(waited, enqWaitMs - kTickMs);
  EXPECT_LT(waited, kUpperBound * enqWaitMs);
}

// NAKs each request a while after it came, past the server's purge, a few times.
struct LateNaks {
  static constexpr int kNaks = 10;
  std::vector<std::pair<DialFarEnd::Clock::time_point, uint16_t>> due;
  int sent = 0;
};

TEST_F(DialLineTest, TheResponseBudgetIsThirtyFiveSecondsWhateverArrives) {
  // The budget at a scale that leaves a loaded machine its margin and keeps the test short.
  SetFixedDurationSpeedUpForTests(25);
  const uint32_t budgetMs = FixedDuration(35000);
  auto naks = std::make_shared<LateNaks>();
  struct Case {
    const char* name;
    DialFarEnd::DataHandler host;
    DialFarEnd::TickHandler tick;
  };
  const Case cases[] = {
      {"silent host", {}, {}},
      // Neither the resends nor the host's frames start the budget again.
      {"host NAKs the requests",
       OnEachFrame([naks](DialFarEnd&, size_t, const SentFrame& frame) {
         naks->due.emplace_back(DialFarEnd::Clock::now() + std::chrono::milliseconds(100), FrameId(frame));
       }),
       [naks](DialFarEnd& far) {
         if (naks->due.empty() || DialFarEnd::Clock::now() < naks->due.front().first || naks->sent == LateNaks::kNaks)
           return;
         far.Send(HostNak(naks->due.front().second));
         naks->due.erase(naks->due.begin());
         ++naks->sent;
       }},
      {"host ACKs and drips noise", {},
       [ticks = std::make_shared<int>(0)](DialFarEnd& far) {
         if (++*ticks % 5 == 0) far.Send(HostFrame({0, 42, static_cast<char>(DialFrame::kAck)}) + "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.host, true, c.tick);
    CTransaction record = HandedOver(42);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(Dial::ExchangeRequest(dial_, record));
    const double took = MsSince(start, Clock::now());
    EXPECT_EQ(dial_.GetLastErrorText(), "Timeout on  Response (Dial).");
    EXPECT_GE(took, budgetMs - kTickMs);
    EXPECT_LT(took, kUpperBound * budgetMs);
    Close();
  }
  EXPECT_EQ(naks->sent, LateNaks::kNaks);
}

TEST_F(DialLineTest, OurNakAndAckCarryTheRequestsFrameId) {
  // STAN 0x10102: frame id 0x0102. The host's frames carry another id, which must not be echoed.
  Open(OnEachFrame([](DialFarEnd& far, size_t number, const SentFrame&) {
         if (number <= 2) far.Send(HostResponse(0x0BAD, ApprovalReply(), number == 2));
       }),
       true);
  CTransaction record = HandedOver(0x10102);
  ASSERT_TRUE(Dial::ExchangeRequest(dial_, record)) << dial_.GetLastErrorText();
  ASSERT_TRUE(Eventually([this] { return FramesIn(far_->Received()).size() == 3; }));
  const std::vector<SentFrame> frames = FramesIn(far_->Received());
  EXPECT_EQ(frames[1].wire, std::string("\x02\x01\x10\x02\x98\x8F\x47\x03", 8));  // NAK
  EXPECT_EQ(frames[2].wire, std::string("\x02\x01\x10\x02\x90\x0F\x74\x03", 8));  // ACK
}

}  // namespace
