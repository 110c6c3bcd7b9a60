// File, Exit while POS lanes are connected, idle and in the middle of a request: the stop tells
// the lanes the server is going down, they leave at their next poll, and the window closes long
// before a lane's idle limit would have ended it.
#include <gtest/gtest.h>

#include <QAction>
#include <chrono>
#include <memory>

#include "app/app_test_env.h"
#include "app/main_frame.h"
#include "app/qrv_view.h"
#include "app/view_controller.h"
#include "foundation/crypto_service.h"
#include "standins/pos_client/pos_client.h"
#include "testsupport/log_folder.h"
#include "transaction/transaction_queue.h"

namespace {

constexpr uint32_t kReplyWaitMs = 10000;

class StopWithLanesTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ResetParametersRetrievedForTests();
    g_TransactionQueue.Clear();
    // The lanes' login is enciphered under the server's key.
    ASSERT_TRUE(g_CryptoService.StartCrypto());
  }
  void TearDown() override {
    g_CryptoService.StopCrypto();
    g_TransactionQueue.Clear();
    AppFixture::TearDown();
  }
};

TEST_F(StopWithLanesTest, FileExitEndsConnectedLanesAtOnce) {
  // A lane's idle limit of an hour is 72 s here; the stop's grace after the last lane 100 ms.
  const uint32_t idleLimitMs = FixedDuration(3600u * 1000u);
  const uint32_t graceMs = FixedDuration(5000);
  // The lanes look at the going-down flag after each one-second receive poll.
  const auto stopBound = std::chrono::seconds(5);
  ASSERT_LT(stopBound, std::chrono::milliseconds(idleLimitMs / 4));
  struct Case {
    const char* name;
    bool midRequest;
  };
  const Case cases[] = {{"idle lanes", false}, {"a lane waiting for its reply", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigureParams();
    const int port = posclient::PickFreePort();
    // No worker serves the queue: a lane's request stays in the middle of its exchange.
    CMainFrame frame(std::make_unique<IdleInterfaces>(), port);
    ASSERT_TRUE(frame.OnCreate());
    frame.View()->OnInitialUpdate();
    frame.showNormal();
    ASSERT_TRUE(testsupport::Eventually([&] {
      QApplication::processEvents();
      return frame.View()->Controller().HoldsPosServer() && !frame.View()->Busy();
    }));

    posclient::PosClient lanes[2];
    for (posclient::PosClient& lane : lanes) {
      ASSERT_TRUE(lane.Connect("127.0.0.1", port));
      ASSERT_EQ(lane.Login({}, kReplyWaitMs).code, 2000);
    }
    if (c.midRequest) {
      ASSERT_TRUE(lanes[0].SendRequest({{"TStream", "Transaction"}, {"TranType", "Credit"}, {"TranCode", "Sale"},
                                        {"MerchantID", "M1"}, {"InvoiceNo", "INV1"}, {"RefNo", "REF1"},
                                        {"AcctNo", "4111111111111111"}, {"ExpDate", "1225"}, {"Purchase", "10.00"}}));
      const testsupport::PosReply queued = lanes[0].NextReply(kReplyWaitMs);
      ASSERT_EQ(queued.Value("CmdResponse/TextResponse").rfind("Queued:", 0), 0u) << queued.document;
    }

    const auto start = std::chrono::steady_clock::now();
    frame.findChild<QAction*>("57665")->trigger();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(graceMs));
    EXPECT_LT(took, stopBound);
    EXPECT_FALSE(frame.View()->Controller().HoldsPosServer());
    EXPECT_TRUE(testsupport::LogHas("Interfaces Stopped."));
    for (posclient::PosClient& lane : lanes) {
      // Going off-line, then disconnecting, then closed.
      EXPECT_EQ(lane.NextReply(kReplyWaitMs).Value("CmdResponse/QrvXReturnCode"), "002003");
      EXPECT_EQ(lane.NextReply(kReplyWaitMs).Value("CmdResponse/QrvXReturnCode"), "002004");
      EXPECT_TRUE(lane.Closed(kReplyWaitMs));
    }
    g_TransactionQueue.Clear();
  }
}

}  // namespace
