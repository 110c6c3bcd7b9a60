/*
 * Checks the server against an ordinary blocking OpenSSL client over loopback. Each test runs the
 * server's side on a second thread, because both sides must make progress for a handshake to end,
 * and checks the outcome after joining that thread. The first test covers the certificates, the
 * second a whole TLS 1.2 session from early data to close.
 */
#include "testsupport/tls_test_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "testsupport/temp_folder.h"

namespace testsupport {
namespace {

// A plain blocking OpenSSL client that verifies the server against the trust store.
struct Client {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  int fd = -1;
  // Stays -1 when the TCP connect fails, which matches none of the expected results.
  long verifyResult = -1;

  ~Client() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
  }

  bool Connect(uint16_t port, const std::string& trustStore, const std::string& host) {
    SSL_CTX_load_verify_file(ctx, trustStore.c_str());
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    ssl = SSL_new(ctx);
    SSL_set1_host(ssl, host.c_str());
    SSL_set_fd(ssl, fd);
    // No verify mode is set, so the handshake goes on even if the certificate check fails; the
    // outcome of the check is in verifyResult, not in the return value.
    const bool ok = SSL_connect(ssl) == 1;
    verifyResult = SSL_get_verify_result(ssl);
    return ok;
  }
};

class TlsTestServerTest : public ::testing::Test {
 protected:
  // Must be declared before certs_, whose initialiser uses this folder.
  TempFolder folder_;
  TestCertificates certs_ = MakeTestCertificates(folder_.File("pki"));
};

TEST_F(TlsTestServerTest, CertificatesVerifyAsMade) {
  ASSERT_FALSE(certs_.trustStore.empty());
  struct Case {
    CertFiles cert;
    std::string host;
    long expected;
  } cases[] = {
      {certs_.good, "localhost", X509_V_OK},
      {certs_.good, "127.0.0.1", X509_V_OK},
      {certs_.wrongName, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
      {certs_.expired, "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
      {certs_.untrusted, "localhost", X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert.certFile + " as " + c.host);
    TlsTestServer server({c.cert, false});
    ASSERT_TRUE(server.Ok()) << server.LastError();
    std::thread serve([&] { server.Accept(5000); });
    Client client;
    if (c.host == "127.0.0.1") {
      // The address goes into the context before Connect, since SSL_new takes these parameters
      // over from the context.
      X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(client.ctx), "127.0.0.1");
      client.Connect(server.Port(), certs_.trustStore, "");
    } else {
      client.Connect(server.Port(), certs_.trustStore, c.host);
    }
    serve.join();
    EXPECT_EQ(client.verifyResult, c.expected);
  }
}

TEST_F(TlsTestServerTest, ExchangesDataRenegotiatesAndCloses) {
  TlsTestServer server({certs_.good, true});
  ASSERT_TRUE(server.Ok()) << server.LastError();
  std::string heard;
  bool renegotiated = false;
  // Starts at -1 so that a failed Accept cannot pass for a count.
  int alerts = -1;
  std::thread serve([&] {
    auto connection = server.Accept(5000, "early");
    if (!connection) return;
    heard = connection->Read(5, 5000);
    connection->Write("reply");
    renegotiated = connection->Renegotiate(5000);
    connection->Write("again");
    heard += connection->ReadUntilClosed(5000);
    alerts = connection->AlertRecordsReceived();
  });
  Client client;
  ASSERT_TRUE(client.Connect(server.Port(), certs_.trustStore, "localhost"));
  char buffer[64] = {};
  EXPECT_EQ(SSL_read(client.ssl, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "early");
  SSL_write(client.ssl, "hello", 5);
  EXPECT_EQ(SSL_read(client.ssl, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "reply");
  // The renegotiation is served inside the client's next read.
  EXPECT_EQ(SSL_read(client.ssl, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "again");
  SSL_write(client.ssl, "after", 5);
  SSL_shutdown(client.ssl);
  // Ends the TCP stream, so that ReadUntilClosed stops on it instead of waiting out its 5 s.
  shutdown(client.fd, SHUT_RDWR);
  serve.join();
  EXPECT_TRUE(renegotiated);
  EXPECT_EQ(heard, "helloafter");
  // In TLS 1.2 the close-notify of SSL_shutdown is one alert record; the renegotiation adds none.
  EXPECT_EQ(alerts, 1);
}

}  // namespace
}  // namespace testsupport
