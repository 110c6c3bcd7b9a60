// The management client's reads against a real TLS server on loopback.
#include "config/mgmt_client.h"

#include <gtest/gtest.h>

#include <string>

#include "config/tls_test_fixture.h"

namespace {

class MgmtClientTest : public TlsFixture {};

// The service may end the session in the same read that brings (the end of) its reply: the
// reply counts; a close-notify with nothing before it gives nothing.
TEST_F(MgmtClientTest, ReplyReadTogetherWithTheCloseNotifyCounts) {
  const std::string message = "Content-Length: 11\r\n\r\n1=QM000001\x1c";
  const struct {
    const char* name;
    std::string first;   // sent alone, read before the rest
    std::string before;  // sealed in the same write as the close-notify
    int length;
  } cases[] = {
      {"whole reply", "", message, static_cast<int>(message.size())},
      {"end of the reply", message.substr(0, 25), message.substr(25), static_cast<int>(message.size())},
      {"close-notify alone", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = StartServer(certs_.good);
    CMgmtClient client(security_.FunctionTable(), security_.Credentials());
    auto connection = AcceptWhile(*server, [&] { return client.Connect("localhost", server->Port(), 5000); });
    ASSERT_TRUE(connection) << client.GetLastErrorText();
    std::jthread service([&] {
      if (!c.first.empty()) {
        connection->Write(c.first);
        connection->WaitUntilPeerHasRead();
      }
      const std::string records = c.before.empty() ? "" : connection->Seal(c.before);
      connection->SendRaw(records + connection->SealCloseNotify());
    });
    EXPECT_EQ(client.ReceiveMessage(), c.length) << client.GetLastErrorText();
    service.join();
  }
}

}  // namespace
