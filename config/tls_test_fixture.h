// Test fixture of the TLS clients: a temporary folder with the settings, test certificates made
// in it, the trust store setting pointed at the test CA, and a started security interface.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/security_interface.h"
#include "foundation/settings_fixture.h"
#include "testsupport/test_certificates.h"
#include "testsupport/tls_test_server.h"

class TlsFixture : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    certs_ = testsupport::MakeTestCertificates(folder_.File("pki"));
    ASSERT_FALSE(certs_.trustStore.empty());
    SaveTestSetting("tls.trust_store", certs_.trustStore);
    ASSERT_TRUE(security_.Initialize());
  }

  // A test server with the certificate; fails the test when it cannot start.
  std::unique_ptr<testsupport::TlsTestServer> StartServer(const testsupport::CertFiles& cert,
                                                          bool tls12Only = false) {
    auto server = std::make_unique<testsupport::TlsTestServer>(testsupport::TlsServerOptions{cert, tls12Only});
    EXPECT_TRUE(server->Ok()) << server->LastError();
    return server;
  }

  // Accepts one client while connect runs; the connection, or null when either side failed.
  static std::unique_ptr<testsupport::TlsTestConnection> AcceptWhile(testsupport::TlsTestServer& server,
                                                                     const std::function<bool()>& connect) {
    std::unique_ptr<testsupport::TlsTestConnection> connection;
    std::jthread serve([&] { connection = server.Accept(); });
    const bool connected = connect();
    serve.join();
    return connected ? std::move(connection) : nullptr;
  }

  // Accepts one client on a thread of its own and reads until the client ends; alerts then
  // holds the alert records the client sent.
  static std::jthread AcceptUntilClosed(testsupport::TlsTestServer& server, int& alerts,
                                        const std::string& appData = "") {
    return std::jthread([&server, &alerts, appData] {
      auto connection = server.Accept(10000, appData);
      if (!connection) return;
      connection->ReadUntilClosed();
      alerts = connection->AlertRecordsReceived();
    });
  }

  testsupport::TestCertificates certs_;
  CSecurityInterface security_;
};
