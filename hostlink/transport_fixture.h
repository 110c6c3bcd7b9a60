// Test fixture of the transport client and session: a temporary working folder with the
// settings and the log folder, a test CA whose certificate names every loopback host used here,
// the started process-wide security interface, merchant parameters, and transport service
// stand-ins on loopback that share one port (the transport.port setting) on 127.0.0.1,
// 127.0.0.2 ... in front of an in-process processor host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/security_interface.h"
#include "config/test_params.h"
#include "foundation/settings_fixture.h"
#include "hostlink/datawire_client.h"
#include "hostlink/host_list.h"
#include "platform/clock.h"
#include "standins/processor_host/processor_host.h"
#include "standins/transport_service/transport_service.h"
#include "testsupport/log_folder.h"
#include "testsupport/test_certificates.h"

class TransportFixture : public SettingsFixture {
 protected:
  static constexpr uint32_t kSpeedUp = 35;  // the 35 s exchange budget becomes 1 s

  void SetUp() override {
    SettingsFixture::SetUp();
    std::filesystem::create_directory(folder_.File("QUORVEL_LOGS"));
    std::filesystem::create_directory(folder_.File("pki"));
    ca_ = std::make_unique<testsupport::TestCa>(folder_.File("pki"), "transport");
    ASSERT_TRUE(ca_->Ok());
    cert_ = ca_->IssueServer("hosts", {"localhost", "127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
    ASSERT_FALSE(cert_.certFile.empty());
    SaveTestSetting("tls.trust_store", ca_->CertFile());
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    SetTransportParams({});
    ASSERT_TRUE(g_SecurityInterface.Initialize());
    g_HostList.SetHosts("", "", "", "");
  }

  void TearDown() override {
    hosts_.clear();
    SetFixedDurationSpeedUpForTests(1);
    g_SecurityInterface.Release();
    g_HostList.SetHosts("", "", "", "");
    SettingsFixture::TearDown();
  }

  // The merchant parameters of these tests, with the given values on top.
  static void SetTransportParams(std::vector<std::pair<int, std::string>> values) {
    std::vector<std::pair<int, std::string>> all = {
        {PARAM_MERCHANT_ID, "12345678"},  {PARAM_TERMINAL_ID, "TID001"},
        {PARAM_DATAWIRE_ID, "DW00112233"}, {PARAM_PRIMARY_URL, "127.0.0.1"},
        {PARAM_SECONDARY_URL, "127.0.0.2"}, {PARAM_VERIFY_SSL_CERTIFICATE, "Y"},
        {PARAM_IP_CONNECT_TIMEOUT, "5"}};
    all.insert(all.end(), values.begin(), values.end());
    SetParams(all);
  }

  // A service host on the address; the first one takes a free port, which every later host
  // (and the client, through the transport.port setting) shares.
  transportservice::TransportService& StartHost(
      const std::string& address, const std::function<void(transportservice::ServiceOptions&)>& adjust = {}) {
    transportservice::ServiceOptions options;
    options.address = address;
    options.port = port_;
    options.cert = cert_;
    options.processor = [this](const std::string& request) {
      std::optional<std::string> reply = processor_.Answer(request);
      std::lock_guard<std::mutex> guard(replyLock_);
      lastReply_ = reply.value_or("");
      return reply;
    };
    options.faults = faults_;
    if (adjust) adjust(options);
    hosts_.push_back(std::make_unique<transportservice::TransportService>(options));
    EXPECT_TRUE(hosts_.back()->Ok()) << address << ": " << hosts_.back()->LastError();
    if (port_ == 0) {
      port_ = hosts_.back()->Port();
      SaveTestSetting("transport.port", std::to_string(port_));
    }
    return *hosts_.back();
  }

  // Adds a fault script line for every host started from now on.
  void AddFault(const std::string& line) {
    std::string error;
    ASSERT_TRUE(faults_->AddLine(line, error)) << error;
  }

  // A new client aimed at the host, connected (the test fails when it cannot connect).
  static std::unique_ptr<CDatawireClient> Connected(const std::string& host = "127.0.0.1") {
    auto client = std::make_unique<CDatawireClient>(g_SecurityInterface.FunctionTable(),
                                                    g_SecurityInterface.Credentials());
    client->SetHostName(host);
    client->SetServiceId("151");
    EXPECT_TRUE(client->Connect()) << client->GetLastErrorText();
    return client;
  }

  // Runs an exchange that is meant to run out of time with the exchange budget sped up. Only
  // those: sped up, the budget and the handshake's reads end before a loaded machine has
  // finished a handshake or a long reply.
  template <typename Exchange>
  static auto TimingOut(Exchange exchange) {
    SetFixedDurationSpeedUpForTests(kSpeedUp);
    auto result = exchange();
    SetFixedDurationSpeedUpForTests(1);
    return result;
  }

  static std::string LogText() { return testsupport::ReadLogFolder(); }

  // The processor host's last answer, as the stand-in handed it back.
  std::string LastProcessorReply() {
    std::lock_guard<std::mutex> guard(replyLock_);
    return lastReply_;
  }

  std::unique_ptr<testsupport::TestCa> ca_;
  testsupport::CertFiles cert_;
  processorhost::ProcessorHost processor_;
  std::shared_ptr<transportservice::FaultScript> faults_ = std::make_shared<transportservice::FaultScript>();
  std::mutex replyLock_;
  std::string lastReply_;  // guarded by replyLock_
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<transportservice::TransportService>> hosts_;
};
