// Test fixture shared by the reply tests: the real crypto service started on a key store in a
// temporary folder, and a POS-side session key wrapped for its public key.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/crypto_service.h"
#include "testsupport/pos_cipher.h"
#include "testsupport/pos_reply.h"
#include "testsupport/temp_folder.h"

class ReplyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testsupport::TempFolder>();
    folder_->SetEnv("QRV_KEYSTORE_DIR", folder_->File("keys"));
    folder_->SetEnv("QRV_CONFIG_DIR", folder_->File("config"));
    started_ = g_CryptoService.StartCrypto();
    cipher_ = std::make_unique<testsupport::PosCipher>(g_CryptoService.GetPublicKeyHex());
  }
  static void TearDownTestSuite() {
    cipher_.reset();
    g_CryptoService.StopCrypto();
    folder_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(cipher_->ok());
  }

  static std::string KeyBlobHex() { return cipher_->KeyBlobHex(); }
  static testsupport::PosReply Read(const std::string& frame) {
    return testsupport::ReadPosReply(frame, cipher_->SessionKey());
  }

 private:
  static inline std::unique_ptr<testsupport::TempFolder> folder_;
  static inline std::unique_ptr<testsupport::PosCipher> cipher_;
  static inline bool started_ = false;
};
