// The transport client's channel against a real TLS server on loopback.
#include "hostlink/datawire_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/test_params.h"
#include "config/tls_test_fixture.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "testsupport/log_folder.h"
#include "testsupport/silent_listener.h"

namespace {

// Shows the received text, which the message layer reads.
class TestClient : public CDatawireClient {
 public:
  using CDatawireClient::CDatawireClient;
  using CDatawireClient::m_strReceivedText;
};

class DatawireClientTest : public TlsFixture {
 protected:
  void SetUp() override {
    TlsFixture::SetUp();
    std::filesystem::create_directory("QUORVEL_LOGS");
  }

  // A server on the transport port, with the parameters given.
  std::unique_ptr<testsupport::TlsTestServer> Serve(const testsupport::CertFiles& cert, const std::string& verify,
                                                    const std::string& timeout = "10") {
    // The server starts first because its port is known only then. Connect reads port and
    // parameters anew on each call, so Serve has to run before it.
    auto server = StartServer(cert, true);
    SaveTestSetting("transport.port", std::to_string(server->Port()));
    SetParams({{PARAM_VERIFY_SSL_CERTIFICATE, verify}, {PARAM_IP_CONNECT_TIMEOUT, timeout}});
    return server;
  }

  // security_ belongs to the base fixture and so exists before this member is built. One client
  // serves all rounds of a looping test, and each round ends with Disconnect before the next
  // Connect.
  TestClient client_{security_.FunctionTable(), security_.Credentials()};
};

// The wrong name and the untrusted root each appear twice, once refused under "Y" and once
// accepted under "N", so the parameter alone makes the difference.
TEST_F(DatawireClientTest, CertificateIsCheckedOnlyWhenParameter15IsY) {
  struct Case {
    testsupport::CertFiles cert;
    const char* verify;
    int32_t code;  // 0: connects
    const char* reason;
  } cases[] = {
      {certs_.good, "Y", 0, ""},
      {certs_.wrongName, "Y", CERT_E_CN_NO_MATCH, "SSL Certificate Common Name Does Not Match."},
      {certs_.expired, "Y", CERT_E_EXPIRED, "SSL Certificate is Expired."},
      {certs_.untrusted, "Y", CERT_E_UNTRUSTEDROOT, "SSL Certificate - Untrusted Root"},
      {certs_.wrongName, "N", 0, ""},
      {certs_.untrusted, "N", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert.certFile + " with " + c.verify);
    auto server = Serve(c.cert, c.verify);
    int alerts = -1;
    // The server side needs a thread of its own, because Connect blocks until the handshake has
    // been answered.
    std::jthread serve = AcceptUntilClosed(*server, alerts);
    client_.SetHostName("localhost");
    EXPECT_EQ(client_.Connect(), c.code == 0) << client_.GetLastErrorText();
    client_.Disconnect();
    serve.join();
    // The count is written by the server thread and is read only after the join. One alert is
    // expected in both outcomes: after a refused certificate Connect has already disconnected, and
    // the second Disconnect must not add another.
    EXPECT_EQ(alerts, 1);
    if (c.code == 0) continue;
    // The code stands inside the text as a signed decimal, and the log line puts it in front once
    // more in brackets.
    const std::string text = FormatText("VerifyCertificateChain Failed (F) - Error = %d more: ", c.code) + c.reason;
    EXPECT_EQ(client_.GetLastErrorCode(), c.code);
    EXPECT_EQ(client_.GetLastErrorText(), text);
    EXPECT_TRUE(testsupport::LogHas(FormatText("VerifyServerCertificate - Failed - [%d]%s \r\n", c.code, text.c_str())));
  }
}

// A parameter of "1" becomes 1000 ms. The lower bound rules out a connection refused at once, the
// upper one a wait that ignores the parameter.
TEST_F(DatawireClientTest, ConnectTimeOutComesFromParameter21) {
  testsupport::SilentListener silent;
  ASSERT_TRUE(silent.Ok());
  SaveTestSetting("transport.port", std::to_string(silent.Port()));
  SetParams({{PARAM_IP_CONNECT_TIMEOUT, "1"}});
  client_.SetHostName("127.0.0.1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client_.Connect());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpConnectFailed);
}

// The 35 s budget of an exchange (sped up to 1 s) holds for a reply that never comes and for one
// that keeps dripping: every read is given only what is left of it.
TEST_F(DatawireClientTest, ExchangeEndsWhenItsBudgetIsUsedUp) {
  for (const bool drip : {false, true}) {
    SCOPED_TRACE(drip ? "a reply that drips forever" : "no reply");
    auto server = Serve(certs_.good, "Y");
    client_.SetHostName("localhost");
    client_.SetServiceId("151");
    auto connection = AcceptWhile(*server, [&] { return client_.Connect(); });
    ASSERT_TRUE(connection) << client_.GetLastErrorText();
    std::jthread service([&](std::stop_token stop) {
      // The request is taken off the connection first, so in both rounds the client has sent it
      // and is waiting for the reply.
      connection->ReadSome();
      if (!drip) return;
      // The header promises 100000 bytes while at most 110 follow, so the reply never counts as
      // complete and only the budget can end the exchange.
      connection->Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<Response>");
      // Far longer than the budget, one record at a time well within it.
      for (int i = 0; i < 100 && !stop.stop_requested(); ++i) {
        // A hundred steps of 50 ms last about 5 s against a budget of 1 s. The stop token is
        // looked at before each step, so the join below waits for little more than one step.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connection->Write("x");
      }
    });
    ASSERT_TRUE(client_.BuildTransactionRequest("payload", 7));
    // 35000 ms divided by 35 leaves 1000 ms for the exchange. The factor outlives the call, so it
    // is set back to 1 right behind it.
    SetFixedDurationSpeedUpForTests(35);
    // On the tick count the budget is kept on: the real time may be a tick short of it.
    const uint32_t start = GetTickCount();
    EXPECT_FALSE(client_.ExchangeTransaction().ok);
    const uint32_t took = ElapsedTicks(start, GetTickCount());
    SetFixedDurationSpeedUpForTests(1);
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 2000u);
    // This holds for the dripping reply too: its last read runs out of time between two records,
    // and ReceiveResponse then returns 0 although the status line has already arrived.
    EXPECT_TRUE(client_.IsResponseOutstanding());
    service.request_stop();
    service.join();
    client_.Disconnect();
  }
}

TEST_F(DatawireClientTest, ReadsIntoTheReceivedTextWithTheHostTexts) {
  auto server = Serve(certs_.good, "Y");
  client_.SetHostName("localhost");
  auto connection = AcceptWhile(*server, [&] { return client_.Connect(); });
  ASSERT_TRUE(connection) << client_.GetLastErrorText();
  uint32_t count = 0;
  // A read that times out does not end the session: the same connection carries the request and
  // the reply that follow.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, 50), kDecryptTimeout);
  EXPECT_EQ(client_.GetLastErrorCode(), kTlsReadTimeout);
  EXPECT_EQ(client_.GetLastErrorText(), "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)");

  ASSERT_TRUE(client_.EncryptAndSend("request", 7));
  EXPECT_EQ(connection->Read(7), "request");
  connection->Write("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, 5000), kDecryptOk);
  EXPECT_EQ(client_.m_strReceivedText, "HTTP/1.1 200 OK\r\n");

  const std::string wire = connection->Seal("cut short");
  // Nine bytes are the 5-byte record header and four bytes of its content, so the client knows
  // that more is due. Closing now is therefore a read failure and not an orderly end.
  connection->SendRaw(wire.substr(0, 9));
  connection->Close();
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, 5000), kDecryptReadFailed);
  EXPECT_EQ(client_.GetLastErrorCode(), kTlsReadFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Host unexpectedly disconnected.(ReceiveAndDecrypt)");
}

TEST_F(DatawireClientTest, BytesBehindTheLastHandshakeMessageAreNotKept) {
  auto server = Serve(certs_.good, "Y");
  // Declared before the thread on purpose: serve is destroyed first and joins, so the count
  // outlives the thread that writes to it.
  int alerts = -1;
  std::jthread serve = AcceptUntilClosed(*server, alerts, "dropped");
  client_.SetHostName("localhost");
  ASSERT_TRUE(client_.Connect()) << client_.GetLastErrorText();
  uint32_t count = 0;
  // What arrives together with the end of the handshake is discarded, so the first read finds
  // nothing, waits out its 50 ms and leaves the received text empty.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, 50), kDecryptTimeout);
  EXPECT_EQ(client_.m_strReceivedText, "");
  client_.Disconnect();
}

TEST_F(DatawireClientTest, ServiceCloseNotifyEndsTheSession) {
  auto server = Serve(certs_.good, "N");
  std::jthread serve([&] {
    auto connection = server->Accept();
    // Waiting for the client's byte makes sure the handshake is over on both sides before the
    // close-notify goes out.
    if (connection && connection->Read(1) == "x") connection->SendCloseNotify();
  });
  client_.SetHostName("localhost");
  ASSERT_TRUE(client_.Connect()) << client_.GetLastErrorText();
  ASSERT_TRUE(client_.EncryptAndSend("x", 1));
  uint32_t count = 0;
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, 5000), kDecryptEndOfSession);
  EXPECT_EQ(client_.GetLastErrorText(), "Host Signaled End of Session. (ReceiveAndDecrypt)");
  // An orderly end sets the text but no error code, so callers have to tell it by the return
  // value.
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
}

TEST_F(DatawireClientTest, HandshakeFailureSetsItsCode) {
  auto server = Serve(certs_.good, "N");
  // The TCP connection is accepted and closed without a handshake answer, so Connect fails in the
  // handshake and not in the TCP connect before it.
  std::jthread serve([&] { NetClose(server->AcceptPlain()); });
  client_.SetHostName("localhost");
  EXPECT_FALSE(client_.Connect());
  EXPECT_EQ(client_.GetLastErrorCode(), kTlsTokenSendFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Server disconnected unexpectedly.");
}

}  // namespace
