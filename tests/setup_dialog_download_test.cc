// The setup dialog's Load New Parameters through the real management client, against the
// management-service stand-in over TLS on loopback.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "app/app_test_env.h"
#include "app/server_interfaces.h"
#include "app/setup_params_dlg.h"
#include "config/security_interface.h"
#include "foundation/crypto_service.h"
#include "foundation/program_signals.h"
#include "foundation/settings_fixture.h"
#include "standins/management_service/management_service.h"
#include "testsupport/test_certificates.h"

namespace {

// Clicks the load button of the real setup dialog and checks what the user sees after a download
// that succeeds or is refused. SetUp points the settings at loopback and starts the crypto and
// security services; StartService then brings up the management service and saves its port, which
// must happen before the click. Message boxes are recorded and answered by the base fixture's
// boxes_.
class SetupDialogDownloadTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    certs_ = testsupport::MakeTestCertificates(folder_.File("certs"));
    ASSERT_FALSE(certs_.trustStore.empty());
    SaveTestSetting("tls.trust_store", certs_.trustStore);
    SaveTestSetting("mgmt.primary_host", "127.0.0.1");
    // Both hosts lead to loopback, so a try at the secondary host stays on this machine too.
    SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
    ASSERT_TRUE(g_CryptoService.StartCrypto());
    ASSERT_TRUE(g_SecurityInterface.Initialize());
    ConfigureParams();
  }
  void TearDown() override {
    // The service is null when a test ended before starting it. The rest is undone in the reverse
    // order of SetUp.
    if (service_) service_->Stop();
    g_SecurityInterface.Release();
    g_CryptoService.StopCrypto();
    AppFixture::TearDown();
  }
  void StartService(mgmtservice::ServiceOptions options) {
    // options is a copy, so the certificate can be added without changing the caller's.
    options.cert = certs_.good;
    service_ = std::make_unique<mgmtservice::ManagementService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(error)) << error;
    // The port is read from the running service, so it is saved after Start and the settings are
    // reloaded after that.
    SaveTestSetting("mgmt.port", std::to_string(service_->Port()));
    ReloadSettings();
  }
  std::string MerchantIdShown(CSetupParamsDlg& dialog) {
    // Controls are found by object name; with a wrong name findChild returns null and the call
    // through it crashes.
    return dialog.findChild<QLineEdit*>("1009")->text().toStdString();
  }

  testsupport::TestCertificates certs_;
  std::unique_ptr<mgmtservice::ManagementService> service_;
  CServerInterfaces interfaces_;
};

TEST_F(SetupDialogDownloadTest, LoadBringsTheNewSetIntoTheDialogWhileTheInterfacesAreStopped) {
  mgmtservice::ServiceOptions options;
  options.values = {{PARAM_MERCHANT_ID, "NEW00001"}};
  StartService(options);
  g_evtStop.Set();  // the host interface is stopped
  CSetupParamsDlg dialog(nullptr, interfaces_);
  EXPECT_EQ(MerchantIdShown(dialog), "M1234567");
  dialog.findChild<QPushButton*>("1038")->click();
  EXPECT_EQ(MerchantIdShown(dialog), "NEW00001");
  EXPECT_TRUE(dialog.ReloadRequested());
  // Comparing the whole list also proves that no other box appeared.
  EXPECT_EQ(boxes_.shown, std::vector<std::string>{"Parameters Successfully Loaded\r\nSome Changes may not take "
                                                   "effect until you 'OK' the Setup Screen."});
  EXPECT_TRUE(g_evtStop.IsSignalled());
  // The stop event is global, so it is cleared for the tests that follow.
  g_evtStop.Reset();
}

TEST_F(SetupDialogDownloadTest, RefusedLoadAsksToTryAgainAndKeepsTheOldSet) {
  mgmtservice::ServiceOptions options;
  // The refusing service has the new value as well, so the old ID shown at the end proves that
  // nothing was taken over.
  options.values = {{PARAM_MERCHANT_ID, "NEW00001"}};
  options.fault = mgmtservice::Fault::kRefuse;
  options.faultText = "Unknown device";
  StartService(options);
  // Yes to the first box starts a second try and No to the second ends it, hence two boxes.
  boxes_.answers = {IDYES, IDNO};
  CSetupParamsDlg dialog(nullptr, interfaces_);
  dialog.findChild<QPushButton*>("1038")->click();
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[0].rfind("Parameter Load Failed - ", 0), 0u) << boxes_.shown[0];
  EXPECT_NE(boxes_.shown[0].find("Unknown device"), std::string::npos) << boxes_.shown[0];
  // The ending is 16 characters: four for the line breaks, two spaces and ten for the question.
  EXPECT_EQ(boxes_.shown[0].substr(boxes_.shown[0].size() - 16), "\r\n\r\n  Try Again?");
  // Each try told the service; its record of the second may trail the client.
  EXPECT_TRUE(service_->WaitForExchanges(2, 10000));
  EXPECT_EQ(MerchantIdShown(dialog), "M1234567");
  // A reload is requested even though both tries failed.
  EXPECT_TRUE(dialog.ReloadRequested());
}

}  // namespace
