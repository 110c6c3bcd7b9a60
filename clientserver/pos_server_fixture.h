// Fixture of the POS server tests: a real CPosServer on a free loopback port, the real crypto
// service on a key store in a temporary folder, the parameter store on the same folder, and POS
// clients of the stand-in's library on real sockets. The test plays host by moving queued
// records on in the main queue.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clientserver/pos_server.h"
#include "clientserver/pos_session.h"
#include "clientserver/server_test_env.h"
#include "config/parameter_store.h"
#include "config/test_params.h"
#include "foundation/crypto_service.h"
#include "hostlink/reverse_worker.h"
#include "platform/settings.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "transaction/transaction_queue.h"

using Params = std::vector<std::pair<int, std::string>>;

constexpr uint32_t kReplyWaitMs = 10000;

inline testsupport::PosRequest CreditSale(const std::string& invoice = "INV1") {
  return {{"TStream", "Transaction"}, {"TranType", "Credit"},          {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", invoice},           {"RefNo", "REF1"},
          {"AcctNo", "4111111111111111"}, {"ExpDate", "1225"},          {"Purchase", "10.00"}};
}

inline testsupport::PosRequest ServerVersionRequest() {
  return {{"TStream", "Admin"}, {"TranCode", "ServerVersion"}, {"MerchantID", "M1"}};
}

// An approval and a decline with their replies prepared, as the host link leaves them.
inline void Approve(CTransaction& record) {
  record.Approved = true;
  record.TextResponse = "AP";
  record.ReplyAuthCode = "123456";
  record.BuildResponse("");
}
inline void Decline(CTransaction& record) {
  record.TextResponse = "DECLINE";
  record.BuildResponse("");
}

class PosServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new ServerTestEnv(1);
    env_->Folder().SetEnv("QRV_CONFIG_DIR", env_->Folder().File("config"));
    env_->Folder().SetEnv("XDG_DATA_HOME", env_->Folder().File("data"));
    ReloadSettings();
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    ASSERT_TRUE(g_CryptoService.StartCrypto());
  }
  static void TearDownTestSuite() {
    g_CryptoService.StopCrypto();
    delete env_;
    env_ = nullptr;
  }

  void SetUp() override {
    SetParams({});
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
  }
  void TearDown() override {
    // Sessions of closed clients leave at once, draining ones too once the server goes down;
    // the server then goes without its 500 ms steps.
    if (server_) {
      server_->GoingDown = 1;
      Eventually([&] { return server_->GetConnectionCount() == 0; }, 3000);
    }
    server_.reset();
    SetFixedDurationSpeedUpForTests(1);
  }

  // Starts the server; a limit other than 200 is set first.
  void StartServer(int limit = CPosServer::kMaxConnections) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = posclient::PickFreePort();
      server_ = std::make_unique<CPosServer>(port_);
      if (limit != CPosServer::kMaxConnections) {
        ASSERT_EQ(limit, server_->SetMaxConnections(limit));
      }
      if (server_->Start() == 0) return;
    }
    FAIL() << "no free port";
  }

  std::unique_ptr<posclient::PosClient> Connect() {
    auto client = std::make_unique<posclient::PosClient>();
    EXPECT_TRUE(client->Connect("127.0.0.1", port_));
    return client;
  }

  // A client that has logged in with the default answer.
  std::unique_ptr<posclient::PosClient> LoggedIn() {
    auto client = Connect();
    EXPECT_EQ(2000, client->Login({}, kReplyWaitMs).code);
    return client;
  }

  // Waits until the main queue holds this many records and gives them.
  static TransactionList QueuedRecords(std::size_t count) {
    TransactionList records;
    Eventually([&] {
      g_TransactionQueue.Snapshot(records);
      return records.size() == count;
    });
    return records;
  }

  // Plays host for a queued record: writes it back in the state, changed by the edit first.
  template <typename Edit>
  static void Finish(CTransaction record, int state, Edit edit) {
    edit(record);
    record.QueueState = state;
    ASSERT_TRUE(g_TransactionQueue.Update(record.QueueId, record));
  }
  static std::string Code(const testsupport::PosReply& reply) { return reply.Value("CmdResponse/QrvXReturnCode"); }
  static std::string Text(const testsupport::PosReply& reply) { return reply.Value("CmdResponse/TextResponse"); }

  static inline ServerTestEnv* env_ = nullptr;
  std::unique_ptr<CPosServer> server_;
  int port_ = -1;
};
