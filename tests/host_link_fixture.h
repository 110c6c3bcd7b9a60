// Fixture of the host link's end-to-end tests: the POS server, the reversal worker and the host
// processing interface in-process, as the window starts them; the secure transport service and
// the processor host as real programs on loopback; POS clients of the stand-in's library on
// real sockets. Every folder and setting points into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clientserver/pos_server.h"
#include "clientserver/server_test_env.h"
#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "config/test_params.h"
#include "foundation/crypto_service.h"
#include "foundation/program_signals.h"
#include "hostlink/host_list.h"
#include "hostlink/reversal_journal.h"
#include "hostlink/reverse_worker.h"
#include "hostlink/stelvar_data_interface.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "standins/processor_host/processor_host.h"
#include "testsupport/child_process.h"
#include "transaction/transaction_queue.h"

namespace hostlink_test {

using Params = std::vector<std::pair<int, std::string>>;
using testsupport::PosReply;
using testsupport::PosRequest;

constexpr uint32_t kReplyWaitMs = 20000;
// The exchange budget and the 20 s stop run this much faster.
constexpr uint32_t kSpeedUp = 20;

inline const char kPan[] = "4111111111111111";
inline const char kExpiry[] = "0931";
inline const char kTrack[] = "4111111111111111=31091010000012345678";
inline const char kCvv[] = "8642";

// Requests of every family, each with the amount given.
inline PosRequest CreditSale(const std::string& amount = "10.00") {
  return {{"TStream", "Transaction"}, {"TranType", "Credit"}, {"TranCode", "Sale"}, {"MerchantID", "M1"},
          {"InvoiceNo", "INV1"},      {"RefNo", "REF1"},      {"AcctNo", kPan},     {"ExpDate", kExpiry},
          {"CVVData", kCvv},          {"Purchase", amount}};
}
inline PosRequest CreditReturn() {
  PosRequest request = CreditSale("4.00");
  request.Set("TranCode", "Return").Remove("CVVData");
  return request;
}
inline PosRequest DebitSale(const std::string& amount = "12.00") {
  return {{"TStream", "Transaction"}, {"TranType", "Debit"}, {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV2"}, {"RefNo", "REF2"},
          {"Track2", kTrack},         {"Purchase", amount},  {"PINBlock", "1234567890ABCDEF"},
          {"DervdKey", "FFFF9876543210E00001"}};
}
inline PosRequest EbtFoodSale() {
  PosRequest request = DebitSale("7.00");
  request.Set("TranType", "EBT").Set("CardType", "Foodstamp");
  return request;
}
inline PosRequest CheckAuth() {
  return {{"TStream", "Transaction"}, {"TranType", "CheckAuth"}, {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV3"},      {"RefNo", "REF3"},
          {"MICR", "Reader"},         {"RoutingNo", "011000015"}, {"AcctNo", "123456789"},
          {"SequenceNo", "1001"},     {"Purchase", "15.00"}};
}
inline PosRequest ECheckSale() {
  return {{"TStream", "Transaction"}, {"TranType", "ECheck"},
          {"TranCode", "Sale"},       {"MerchantID", "M1"},
          {"InvoiceNo", "INV4"},      {"RefNo", "REF4"},
          {"MICR", "Reader"},         {"RawTOAD", "T011000015T123456789O1001"},
          {"DriversLicense", "D1234567"}, {"StateCode", "CA"},
          {"PhoneNo", "5551234567"},  {"Purchase", "20.00"}};
}
inline PosRequest BatchSummary() {
  return {{"TStream", "Admin"}, {"TranType", "Administrative"}, {"TranCode", "BatchSummary"}, {"MerchantID", "M1"}};
}

inline std::string Code(const PosReply& reply) { return reply.Value("CmdResponse/QrvXReturnCode"); }
inline std::string Status(const PosReply& reply) { return reply.Value("CmdResponse/CmdStatus"); }
inline std::string Text(const PosReply& reply) { return reply.Value("CmdResponse/TextResponse"); }

class HostLinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new ServerTestEnv(kSpeedUp);
    env_->Folder().SetEnv("QRV_CONFIG_DIR", env_->Folder().File("config"));
    env_->Folder().SetEnv("XDG_DATA_HOME", env_->Folder().File("data"));
    ReloadSettings();
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    ASSERT_TRUE(g_CryptoService.StartCrypto());
    processor_ = new testsupport::ChildProcess(PROCESSOR_HOST_PROGRAM, {"--record", env_->Folder().File("processor.rec")});
    ASSERT_TRUE(processor_->Started());
    processorPort_ = processor_->WaitForLine("PORT ");
    ASSERT_FALSE(processorPort_.empty());
  }
  static void TearDownTestSuite() {
    delete processor_;
    g_CryptoService.StopCrypto();
    delete env_;
    env_ = nullptr;
  }

  void SetUp() override {
    SetFixedDurationSpeedUpForTests(kSpeedUp);
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
    g_HostList.SetHosts("", "", "", "");
    SetMessageBoxHandler([this](const std::string& text, unsigned) {
      boxes_.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    StopInterfaces();
    service_.reset();
    SetMessageBoxHandler(nullptr);
  }

  // Runs the transport service with the extra arguments (its hosts verify with its own CA,
  // which becomes the trust store) and points the transport settings at it.
  void StartService(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.end(), {"--ca-dir", env_->Folder().File("ca"), "--processor",
                                       "127.0.0.1:" + processorPort_});
    service_ = std::make_unique<testsupport::ChildProcess>(TRANSPORT_SERVICE_PROGRAM, arguments);
    ASSERT_TRUE(service_->Started());
    const std::string ca = service_->WaitForLine("CA ");
    const std::string port = service_->WaitForLine("PORT ");
    ASSERT_FALSE(port.empty()) << "the transport service did not start";
    std::string error;
    ASSERT_TRUE(SaveSetting("tls.trust_store", ca, error)) << error;
    ASSERT_TRUE(SaveSetting("transport.port", port, error)) << error;
    ReloadSettings();
  }

  // The interfaces in the window's order, with the merchant parameters given on top of
  // discovery at 127.0.0.1 and certificate checks on.
  void StartInterfaces(Params params = {}) {
    Params all = {{PARAM_PRIMARY_URL, "127.0.0.1"},
                  {PARAM_SECONDARY_URL, "127.0.0.1"},
                  {PARAM_VERIFY_SSL_CERTIFICATE, "Y"},
                  {PARAM_TRANSPORT_METHOD, "0"}};
    all.insert(all.end(), params.begin(), params.end());
    SetParams(all);
    ASSERT_TRUE(g_SecurityInterface.Initialize());
    ASSERT_TRUE(reverser_.Start());
    ASSERT_TRUE(interface_.Start()) << (boxes_.empty() ? "" : boxes_.back());
    for (int attempt = 0; attempt < 5 && !server_; ++attempt) {
      port_ = posclient::PickFreePort();
      server_ = std::make_unique<CPosServer>(port_);
      if (server_->Start() != 0) server_.reset();
    }
    ASSERT_TRUE(server_) << "no free port";
  }

  void StopInterfaces() {
    if (server_) {
      server_->GoingDown = 1;
      testsupport::Eventually([&] { return server_->GetConnectionCount() == 0; }, 3000);
    }
    server_.reset();
    reverser_.Stop();
    interface_.Stop();
    g_SecurityInterface.Release();
  }

  std::unique_ptr<posclient::PosClient> LoggedIn() {
    auto client = std::make_unique<posclient::PosClient>();
    EXPECT_TRUE(client->Connect("127.0.0.1", port_));
    EXPECT_EQ(2000, client->Login({}, kReplyWaitMs).code);
    return client;
  }

  // Sends the request and answers its final reply, after the interim "Queued" one.
  static PosReply Run(posclient::PosClient& client, const PosRequest& request) {
    EXPECT_TRUE(client.SendRequest(request));
    const PosReply queued = client.NextReply(kReplyWaitMs);
    EXPECT_EQ(Text(queued).rfind("Queued:", 0), 0u) << queued.document;
    return client.NextReply(kReplyWaitMs);
  }
  PosReply RunOne(const PosRequest& request) { return Run(*LoggedIn(), request); }

  // True once nothing is left in either queue: every record finished by somebody. Then the
  // reversal journal holds nothing either, or a restart would reverse a finished transaction.
  static bool QueuesDrain() {
    return testsupport::Eventually(
        [] {
          if (g_TransactionQueue.GetCount() != 0 || g_PendingReversalQueue.GetCount() != 0) return false;
          const CReversalJournal::Recovered left = CReversalJournal().Recover();
          return left.reversals.empty() && left.unanswered.empty();
        },
        15000);
  }

  static std::string LogText() { return env_->LogText(); }
  static bool LogHas(const std::string& text) { return env_->LogHas(text); }
  // The reversals the processor host has recorded so far.
  static int HostReversals() {
    int count = 0;
    for (const auto& event : processorhost::ReadRecordFile(env_->Folder().File("processor.rec"))) {
      if (event.kind == "REVERSAL") ++count;
    }
    return count;
  }

  static inline ServerTestEnv* env_ = nullptr;
  static inline testsupport::ChildProcess* processor_ = nullptr;
  static inline std::string processorPort_;
  std::unique_ptr<testsupport::ChildProcess> service_;
  CReverseWorker reverser_;
  CStelvarDataInterface interface_;
  std::unique_ptr<CPosServer> server_;
  int port_ = -1;
  std::vector<std::string> boxes_;
};

}  // namespace hostlink_test
