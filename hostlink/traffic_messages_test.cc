// The traffic messages the host link posts to the view, for the window's traffic list: code 0
// around an exchange over the secure transport, 3 around a service discovery; the received one
// only after a reply.
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/program_signals.h"
#include "hostlink/datawire_client.h"
#include "hostlink/request_worker.h"
#include "hostlink/transport_fixture.h"
#include "hostlink/transport_session.h"
#include "platform/window_qt.h"
#include "transaction/transaction.h"

namespace {

using Posted = std::vector<std::pair<uint32_t, WPARAM>>;

constexpr uint32_t kSending = 0x8004;
constexpr uint32_t kReceived = 0x8005;

// Stands for the view: keeps what was posted to it.
class TrafficView : public QObject {
 public:
  // What was posted since the last call.
  Posted Take() {
    QCoreApplication::sendPostedEvents(this);
    return std::exchange(posted_, {});
  }

 protected:
  void customEvent(QEvent* event) override {
    const PrivateMessageEvent* message = AsPrivateMessage(event);
    if (message == nullptr) return;
    EXPECT_EQ(message->LParam(), 0);
    posted_.emplace_back(message->Message(), message->WParam());
  }

 private:
  Posted posted_;
};

class TrafficMessagesTest : public TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    static int argc = 1;
    static char name[] = "traffic_messages_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The handle stays valid for the process's life; posts after the view is gone are dropped.
    g_hwndTrafficView = RegisterWindow(&view_);
  }

  TrafficView view_;
};

TEST_F(TrafficMessagesTest, AnExchangePostsCodeZeroAndReceivedOnlyAfterAReply) {
  StartHost("127.0.0.1");
  const struct {
    const char* name;
    std::string fault;
    int state;
    Posted posted;
  } cases[] = {
      {"reply", "", 7, {{kSending, 0}, {kReceived, 0}}},
      {"service error", "transaction 2 status Duplicated", 4, {{kSending, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.empty()) AddFault(c.fault);
    CTransaction record;
    record.TranKind = TranKind::kBalance;
    record.StanText = "000042";
    record.HostRequest = "ATL105\x1C" "02\x1C" "100\x1C" "000\x1C" "0\x1C" "HC42123456789\x1C" "0020\x1C"
                         "4111111111111111\x1C" "1225\x1C\x1C" "01\x1C\x1C" "1000\x1C\x1C\x1C" "000042\x1C\x1C\x1C" "0\x1C";
    record.ClientAddress = "lane";
    auto client = Connected();
    view_.Take();
    SendOverSession(record, *client);
    EXPECT_EQ(record.QueueState, c.state) << record.ErrorText;
    EXPECT_EQ(view_.Take(), c.posted);
  }
}

TEST_F(TrafficMessagesTest, DiscoveryPostsCodeThreeAndReceivedOnlyAfterItsReply) {
  StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) { o.urls = {"https://127.0.0.2/sd"}; });
  StartHost("127.0.0.2");
  const struct {
    const char* name;
    std::string fault;
    bool ok;
    Posted posted;
  } cases[] = {
      {"reply", "", true, {{kSending, 3}, {kReceived, 3}}},  // the pings post nothing
      {"service error", "discovery 2 status NotFound", false, {{kSending, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.empty()) AddFault(c.fault);
    view_.Take();
    CTransportSession session;
    EXPECT_EQ(session.ServiceDiscovery(), c.ok) << session.GetResult().ErrorText;
    EXPECT_EQ(view_.Take(), c.posted);
  }
}

}  // namespace
