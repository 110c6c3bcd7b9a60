// The TLS client against a real TLS server on loopback.
#include "config/tls_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "config/tls_test_fixture.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "testsupport/temp_folder.h"

namespace {

using testsupport::TlsTestConnection;

// Gives each test a client built on the fixture's function table and credentials. The client only
// borrows these; as a member of the derived class it is destroyed before the members of the base.
class TlsClientTest : public TlsFixture {
 protected:
  // Connects the client while the server accepts and hands back the server's end, so that a test
  // can drive both ends. Tests check the result for null before they use it.
  std::unique_ptr<TlsTestConnection> Connected(testsupport::TlsTestServer& server) {
    return AcceptWhile(server, [&] { return client_.Connect("localhost", server.Port(), 5000); });
  }

  CTlsClient client_{security_.FunctionTable(), security_.Credentials()};
};

TEST_F(TlsClientTest, ExchangesDataAndEndsWithOneCloseNotify) {
  // The same client object serves both rounds, which also shows that it can connect again after
  // Disconnect.
  for (const bool tls12Only : {true, false}) {
    SCOPED_TRACE(tls12Only ? "TLS 1.2" : "TLS 1.2 or 1.3");
    auto server = StartServer(certs_.good, tls12Only);
    std::string heard, protocol;
    bool closeNotify = false;
    // Starts at -1 so that a server thread that gave up early cannot be mistaken for one that
    // counted no alerts.
    int alerts = -1;
    std::jthread serve([&] {
      auto connection = server->Accept();
      if (!connection) return;
      protocol = connection->Protocol();
      heard = connection->Read(5);
      connection->Write("world");
      // Collects whatever else the client sends up to the close, so the later comparison with
      // "hello" also shows that nothing followed it.
      heard += connection->ReadUntilClosed();
      closeNotify = connection->ReceivedCloseNotify();
      alerts = connection->AlertRecordsReceived();
    });
    ASSERT_TRUE(client_.Connect("localhost", server->Port(), 5000)) << client_.GetLastErrorText();
    EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
    ASSERT_TRUE(client_.EncryptAndSend("hello", 5));
    // The prefix shows that ReceiveAndDecrypt appends to the text and that count covers only the
    // appended bytes: 5 for "world", not 12.
    std::string text = "before:";
    uint32_t count = 0;
    // Session tickets of TLS 1.3 may come first and decrypt to nothing.
    while (count == 0 && client_.ReceiveAndDecrypt(&count, text, 5000) == kDecryptOk) {
    }
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(text, "before:world");
    EXPECT_TRUE(client_.Disconnect());
    // The server thread writes the captured variables, so they may be read only after the join.
    serve.join();
    EXPECT_EQ(protocol, tls12Only ? "TLSv1.2" : "TLSv1.3");
    EXPECT_EQ(heard, "hello");
    EXPECT_TRUE(closeNotify);
    // TLS 1.3 encrypts its alerts and marks them outwardly as application data, so alert records
    // can be counted only with TLS 1.2.
    if (tls12Only) {
      EXPECT_EQ(alerts, 1);
    }
  }
}

// The handshake itself succeeds in these cases; the refusal comes from the policy check after it,
// whose error becomes the last error code.
TEST_F(TlsClientTest, CertificateFailuresEndTheConnection) {
  struct Case {
    testsupport::CertFiles cert;
    const char* host;
    int32_t code;
    const char* reason;
  } cases[] = {
      {certs_.wrongName, "localhost", CERT_E_CN_NO_MATCH, "SSL Certificate Common Name Does Not Match."},
      {certs_.expired, "localhost", CERT_E_EXPIRED, "SSL Certificate is Expired."},
      {certs_.untrusted, "localhost", CERT_E_UNTRUSTEDROOT, "SSL Certificate - Untrusted Root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert.certFile + " as " + c.host);
    // Limited to TLS 1.2 so that the close-notify can be counted as an alert record.
    auto server = StartServer(c.cert, true);
    int alerts = -1;
    std::jthread serve = AcceptUntilClosed(*server, alerts);
    EXPECT_FALSE(client_.Connect(c.host, server->Port(), 5000));
    serve.join();
    EXPECT_EQ(client_.GetLastErrorCode(), c.code);
    EXPECT_EQ(client_.GetLastErrorText(),
              FormatText("VerifyCertificateChain Failed (F) - Error = %d more: ", c.code) + c.reason);
    // The one alert is the close-notify: the channel is established before the certificate is
    // checked, so even a refused server gets an orderly end.
    EXPECT_EQ(alerts, 1);
  }
  // The name check accepts the certificate's IP address and DNS name.
  auto server = StartServer(certs_.good);
  // Declared after the server, the thread is joined by its destructor before the server object
  // goes away.
  std::jthread serve([&] { server->Accept(); });
  EXPECT_TRUE(client_.Connect("127.0.0.1", server->Port(), 5000)) << client_.GetLastErrorText();
  client_.Disconnect();
}

// The store cannot be loaded, so the check stops at step (D), before a policy error exists. The
// code is therefore the general kTlsCertificateFailed and not a CERT_E value.
TEST_F(TlsClientTest, TrustStoreThatCannotBeReadFailsTheChain) {
  SaveTestSetting("tls.trust_store", folder_.File("missing.pem"));
  auto server = StartServer(certs_.good);
  std::jthread serve([&] { server->Accept(); });
  EXPECT_FALSE(client_.Connect("localhost", server->Port(), 5000));
  EXPECT_EQ(client_.GetLastErrorCode(), kTlsCertificateFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "CertGetCertificateChain Failed (D) Errod 2");
}

// Changes the trust store file between connections in several ways and checks after each that the
// client judges two servers, one certified by each CA, by the current content.
TEST_F(TlsClientTest, TrustStoreIsReadAgainWhenTheFileChanges) {
  const testsupport::TestCa other(folder_.File("pki"), "other");
  ASSERT_TRUE(other.Ok());
  const testsupport::CertFiles fromOther = other.IssueServer("other-good", {"localhost", "127.0.0.1"});
  ASSERT_FALSE(fromOther.certFile.empty());
  const std::string store = folder_.File("trust.pem");
  SaveTestSetting("tls.trust_store", store);
  // The certificate error a connection to a server with the certificate ends with; 0 when it connects.
  auto errorWith = [&](const testsupport::CertFiles& cert) {
    auto server = StartServer(cert, true);
    int alerts = -1;
    // Gets a server of its own for each connection, and the thread ends when the client
    // disconnects, so no state passes from one call to the next on the server's side.
    std::jthread serve = AcceptUntilClosed(*server, alerts);
    const bool connected = client_.Connect("localhost", server->Port(), 5000);
    client_.Disconnect();
    // A success gives 0 whatever code the client still holds from an earlier failure. On a
    // failure, Connect has already torn the connection down and the second Disconnect leaves the
    // code alone.
    return connected ? 0 : client_.GetLastErrorCode();
  };
  const std::string caA = testsupport::FileText(certs_.trustStore);
  const std::string caB = testsupport::FileText(other.CertFile());
  auto replace = [&](const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the new file is complete
    // before the rename puts it in place.
    std::ofstream(store + ".new") << text;
    ASSERT_EQ(std::rename((store + ".new").c_str(), store.c_str()), 0);
  };
  // Unlike the rename, this keeps the same file and changes only its content, so a check that
  // looked only at the file's identity would miss it.
  auto rewriteInPlace = [&](const std::string& text) { std::ofstream(store, std::ios::trunc) << text; };
  auto remove = [&](const std::string&) { std::filesystem::remove(store); };
  // The steps build on each other: each starts from the file that the previous one left, so their
  // order matters.
  struct Step {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string text;
    int32_t errorA, errorB;  // with the trusted CA's certificate, with the other CA's
  } steps[] = {
      {"CA A", replace, caA, 0, CERT_E_UNTRUSTEDROOT},
      {"replaced by CA B", replace, caB, CERT_E_UNTRUSTEDROOT, 0},
      {"rewritten in place with both", rewriteInPlace, caB + caA, 0, 0},
      {"rewritten in place with CA A", rewriteInPlace, caA, 0, CERT_E_UNTRUSTEDROOT},
      {"removed", remove, "", kTlsCertificateFailed, kTlsCertificateFailed},
      {"back with CA B", replace, caB, CERT_E_UNTRUSTEDROOT, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(step.text);
    // Twice each: a kept store, like one read again, follows the file.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(errorWith(certs_.good), step.errorA);
      EXPECT_EQ(errorWith(fromOther), step.errorB);
    }
  }
}

// Relies on keepsLeftover being true in the client's text table: the early record may arrive in
// the same read as the server's last handshake message, and must then pass from the handshake to
// the first decrypting read.
TEST_F(TlsClientTest, BytesBehindTheLastHandshakeMessageComeFirst) {
  auto server = StartServer(certs_.good, true);
  int alerts = -1;
  std::jthread serve = AcceptUntilClosed(*server, alerts, "early bytes");
  ASSERT_TRUE(client_.Connect("localhost", server->Port(), 5000)) << client_.GetLastErrorText();
  std::string text;
  uint32_t count = 0;
  // A time-out of 0: the bytes are there without a read from the socket.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 0), kDecryptOk);
  EXPECT_EQ(text, "early bytes");
  // The length of "early bytes": 5 + 1 + 5.
  EXPECT_EQ(count, 11u);
  client_.Disconnect();
}

TEST_F(TlsClientTest, RecordsAreReassembledAndJoined) {
  auto server = StartServer(certs_.good, true);
  auto connection = Connected(*server);
  ASSERT_TRUE(connection) << client_.GetLastErrorText();

  // One record dripped a few bytes at a time is completed by the later reads.
  std::jthread drip([&] { connection->SendDrip(connection->Seal("dripped record"), 7, 5); });
  std::string text;
  uint32_t count = 0;
  // Each read that leaves the record incomplete sends ReceiveAndDecrypt back to the socket with
  // the bytes kept, so one call is enough.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptOk);
  EXPECT_EQ(text, "dripped record");
  drip.join();

  // Two records in one read are both decrypted, in order, by one call.
  const std::string first = connection->Seal("first,");
  ASSERT_TRUE(connection->SendRaw(first + connection->Seal("second")));
  // Gives both records time to arrive, so that the client's read finds them together.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  text.clear();
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptOk);
  EXPECT_EQ(text, "first,second");
  // Each call starts the count at 0, so this is 6 + 6 for the two records, without the 14 bytes of
  // the first call.
  EXPECT_EQ(count, 12u);
}

// Provokes one failure after another on a single connection. This works because ReceiveAndDecrypt
// keeps its input in a local buffer, so the bytes of a failed call are gone when the next one
// starts.
TEST_F(TlsClientTest, ReadFailuresLeaveTheirTexts) {
  auto server = StartServer(certs_.good, true);
  auto connection = Connected(*server);
  ASSERT_TRUE(connection) << client_.GetLastErrorText();
  std::string text;
  uint32_t count = 0;

  // Nothing arrives: a time-out, the code as it was.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 50), kDecryptTimeout);
  EXPECT_EQ(client_.GetLastErrorText(), "Timeout Waiting for Verifiable Packet from server  (ReceiveAndDecrypt)");
  // The client's table sets no code for a time-out, so the initial value is still there.
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);

  // A message longer than the maximum size is refused before anything is sent.
  const std::string large(client_.StreamSizes().cbMaximumMessage + 1, 'x');
  EXPECT_FALSE(client_.EncryptAndSend(large.data(), static_cast<uint32_t>(large.size())));
  EXPECT_EQ(client_.GetLastErrorCode(), kTlsMessageTooLarge);
  EXPECT_EQ(client_.GetLastErrorText(), "Message too large to Send!.");
  // One byte less is exactly the maximum and must pass, which fixes the limit as inclusive.
  EXPECT_TRUE(client_.EncryptAndSend(large.data(), static_cast<uint32_t>(large.size() - 1)));
  // Every byte is 'x', so dropping the first gives the same text as the one sent.
  EXPECT_EQ(connection->Read(large.size() - 1), large.substr(1));

  // Bytes that are no TLS record.
  connection->SendRaw("not a TLS record at all");
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Error 0x80090330 returned by DecryptMessage.");

  // The server's close-notify ends the session.
  connection->SendCloseNotify();
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptEndOfSession);
  EXPECT_EQ(client_.GetLastErrorText(), "Server Signaled End of Session. (ReceiveAndDecrypt)");
  // None of the failed reads appended anything.
  EXPECT_EQ(text, "");
}

TEST_F(TlsClientTest, StreamCutInTheMiddleOfARecord) {
  auto server = StartServer(certs_.good, true);
  std::jthread serve([&] {
    auto connection = server->Accept();
    if (!connection) return;
    const std::string wire = connection->Seal("this record is cut");
    // Half a record makes the first decryption ask for more bytes. The read after that finds the
    // stream closed with bytes pending, which separates this failure from a plain time-out.
    connection->SendRaw(wire.substr(0, wire.size() / 2));
    connection->Close();
  });
  ASSERT_TRUE(client_.Connect("localhost", server->Port(), 5000)) << client_.GetLastErrorText();
  std::string text;
  uint32_t count = 0;
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptReadFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Server unexpectedly disconnected.(ReceiveAndDecrypt)");
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
}

// Uses TLS 1.2, because TLS 1.3 has no renegotiation. The request reaches the client inside
// ReceiveAndDecrypt, which runs the new handshake and then goes on reading.
TEST_F(TlsClientTest, RenegotiationInTheMiddleOfAResponseIsServed) {
  auto server = StartServer(certs_.good, true);
  bool renegotiated = false;
  std::jthread serve([&] {
    auto connection = server->Accept();
    if (!connection) return;
    connection->Write("first half, ");
    // The client answers only while it is inside ReceiveAndDecrypt, so the server's side needs its
    // own thread.
    renegotiated = connection->Renegotiate();
    connection->Write("second half");
    connection->ReadUntilClosed();
  });
  ASSERT_TRUE(client_.Connect("localhost", server->Port(), 5000)) << client_.GetLastErrorText();
  std::string text;
  uint32_t count = 0;
  // One call or two, as the records arrive.
  int result = kDecryptOk;
  // 23 is the length of both halves, 12 for "first half, " and 11 for "second half". The result
  // check ends the loop when a read fails, so a missing second half does not hang the test.
  while (text.size() < 23 && (result = client_.ReceiveAndDecrypt(&count, text, 5000)) == kDecryptOk) {
  }
  EXPECT_EQ(result, kDecryptOk);
  EXPECT_EQ(text, "first half, second half");
  client_.Disconnect();
  serve.join();
  EXPECT_TRUE(renegotiated);
}

TEST_F(TlsClientTest, RenegotiationThatFailsEndsTheRead) {
  auto server = StartServer(certs_.good, true);
  std::jthread serve([&] {
    auto connection = server->Accept();
    if (!connection) return;
    connection->Renegotiate(0);  // asks, then leaves before the new handshake is done
    connection->Close();
  });
  ASSERT_TRUE(client_.Connect("localhost", server->Port(), 5000)) << client_.GetLastErrorText();
  std::string text;
  uint32_t count = 0;
  // The handshake loop fails on the closed connection and leaves its own text, which
  // ReceiveAndDecrypt then replaces with the renegotiation text checked below.
  EXPECT_EQ(client_.ReceiveAndDecrypt(&count, text, 5000), kDecryptRenegotiateFailed);
  EXPECT_EQ(client_.GetLastErrorText(), "Error occured during Renegotiate attempt requested by server.");
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
}

// The peer accepts the TCP connection but does not speak TLS, so each case fails in the read or in
// the package call of the handshake loop.
TEST_F(TlsClientTest, HandshakeFailures) {
  auto server = StartServer(certs_.good);
  struct Case {
    const char* what;
    const char* serverSends;  // then closes; null: silent until the client gives up
    std::string text;
  } cases[] = {
      {"closed at once", "", "Server disconnected unexpectedly."},
      {"not TLS", "HTTP/1.0 400 Bad Request\r\n\r\n",
       FormatText("InitializeSecurityContext Failed(2) - Status = %d", SEC_E_ILLEGAL_MESSAGE)},
      {"silent", nullptr, "Server disconnected unexpectedly."},
  };
  // Divides fixed durations by 100, so the 10 s read ends after 100 ms, well within the 500 ms for
  // which the silent server keeps the connection open.
  SetFixedDurationSpeedUpForTests(100);  // the handshake's 10 s read
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::jthread serve([&] {
      const int peer = server->AcceptPlain();
      if (c.serverSends != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        NetSend(peer, c.serverSends, static_cast<int>(strlen(c.serverSends)), 0);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      NetClose(peer);
    });
    EXPECT_FALSE(client_.Connect("localhost", server->Port(), 5000));
    EXPECT_EQ(client_.GetLastErrorText(), c.text);
    EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
  }
  // The factor is not tied to the client, so it is put back for the tests that follow.
  SetFixedDurationSpeedUpForTests(1);
  // The socket layer's own failure keeps its code and text.
  EXPECT_FALSE(client_.Connect("no-such-host.invalid", 443, 1000));
  // Names under ".invalid" are reserved and do not resolve. The failure comes from ConnectByName,
  // before any TLS step could replace its text.
  EXPECT_NE(client_.GetLastErrorText().find("DNS Lookup of 'no-such-host.invalid'"), std::string::npos);
}

// Reaches the socket, so that the close-notify cannot be sent.
class SendlessTlsClient : public CTlsClient {
 public:
  using CTlsClient::CTlsClient;
  // Closes only the sending direction of the connection, while the context stays valid; the
  // close-notify is thus still produced and fails only when it is sent.
  void StopSending() { NetShutdown(m_socket, NetShutdownHow::kSend); }
};

TEST_F(TlsClientTest, CloseNotifyThatCannotBeSentLeavesTheLastError) {
  SendlessTlsClient client(security_.FunctionTable(), security_.Credentials());
  auto server = StartServer(certs_.good, true);
  auto connection = AcceptWhile(*server, [&] { return client.Connect("localhost", server->Port(), 5000); });
  ASSERT_TRUE(connection) << client.GetLastErrorText();
  uint32_t count = 0;
  std::string text;
  // Leaves a known text in the last-error fields, so that the checks after the failed close-notify
  // can tell whether it was overwritten.
  ASSERT_EQ(client.ReceiveAndDecrypt(&count, text, 50), kDecryptTimeout);
  client.StopSending();
  EXPECT_FALSE(client.SendCloseNotify());
  EXPECT_EQ(client.GetLastErrorCode(), kTcpNoErrorYet);
  EXPECT_EQ(client.GetLastErrorText(), "Timeout Waiting for Verifiable Packet from server  (ReceiveAndDecrypt)");
}

// With no context and nothing established, Disconnect does not use the function table at all and
// still reports success.
TEST_F(TlsClientTest, DisconnectWithoutAConnectionOnlyCloses) {
  EXPECT_TRUE(client_.Disconnect());
  EXPECT_EQ(client_.GetLastErrorCode(), kTcpNoErrorYet);
}

}  // namespace
