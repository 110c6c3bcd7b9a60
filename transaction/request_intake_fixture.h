// Test fixture of request intake: a real crypto service on a key store in a temporary folder,
// the parameter store on the same folder, the published DUKPT test key as the reader key, and
// requests built and enciphered from the POS side.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "foundation/settings_fixture.h"
#include "platform/settings.h"
#include "testsupport/pos_cipher.h"
#include "testsupport/pos_request.h"
#include "testsupport/temp_folder.h"
#include "transaction/result_codes.h"
#include "config/test_params.h"
#include "transaction/transaction.h"

namespace intake_test {

using testsupport::PosCipher;
using testsupport::PosRequest;

// The ANSI X9.24-1 published test base derivation key and a KSN under it; the readers of kind
// "InfiniteQrv" get a key of their own.
inline const char kTestBdk[] = "0123456789ABCDEFFEDCBA9876543210";
inline const char kInfiniteBdk[] = "FEDCBA98765432100123456789ABCDEF";
inline const char kTestKsn[] = "FFFF9876543210E00001";

// What a request that passed every check keeps as its code.
constexpr int kParsed = kResultInvalidCommandFormat;

using Params = std::vector<std::pair<int, std::string>>;

// A change to a request: set the key's value, or remove the key (no value).
struct Edit {
  std::string key;
  std::optional<std::string> value;
};
using Edits = std::vector<Edit>;
inline const std::optional<std::string> kGone;

struct IntakeCase {
  const char* name;
  Edits edits;
  int code;          // the ResultCode the request gets
  int kind = 0;      // its TranKind when accepted
  Params params = {};
};

inline PosRequest With(PosRequest request, const Edits& edits) {
  for (const Edit& edit : edits) {
    if (edit.value)
      request.Set(edit.key, *edit.value);
    else
      request.Remove(edit.key);
  }
  return request;
}

class RequestIntakeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testsupport::TempFolder;
    folder_->SetEnv("QRV_CONFIG_DIR", folder_->File("config"));
    folder_->SetEnv("XDG_DATA_HOME", folder_->File("data"));
    ReloadSettings();
    SaveReaderKey("reader.bdk_other", kTestBdk);
    SaveReaderKey("reader.bdk_infinite", kInfiniteBdk);
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    ASSERT_TRUE(g_CryptoService.StartCrypto());
    cipher_ = new PosCipher(g_CryptoService.GetPublicKeyHex());
    ASSERT_TRUE(cipher_->ok());
  }

  static void TearDownTestSuite() {
    g_CryptoService.StopCrypto();
    delete cipher_;
    delete folder_;
  }

  void SetUp() override { SetParams({}); }

  // The request's payload enciphered as hex, for frames put together by hand.
  static std::string EncipheredHex(const PosRequest& request) {
    return testsupport::ToHex(cipher_->Encipher(request.Payload()));
  }

  static CTransaction ReceiveFrame(const std::string& frame) {
    CTransaction t;
    t.ReceiveRequest(frame);
    return t;
  }

  static CTransaction Receive(const PosRequest& request, char mode = '2') {
    return ReceiveFrame(request.Frame(*cipher_, "LANE7", mode));
  }

  // Each case: the base request with its edits and parameters gets its code, and its kind
  // when accepted.
  void RunCases(const PosRequest& base, const std::vector<IntakeCase>& cases) {
    for (const IntakeCase& c : cases) {
      SCOPED_TRACE(c.name);
      SetParams(c.params);
      const CTransaction t = Receive(With(base, c.edits));
      EXPECT_EQ(t.ResultCode, c.code);
      EXPECT_EQ(t.TranKind, c.kind);
      EXPECT_EQ(t.IntakeStatus, c.kind ? IntakeStatus::kAccepted : IntakeStatus::kRefused);
      if (c.kind) {
        EXPECT_EQ(t.TranCodeName, CTransaction::KindName(c.kind));
      }
    }
  }

  static inline testsupport::TempFolder* folder_ = nullptr;
  static inline PosCipher* cipher_ = nullptr;
};

// Requests of each family that pass every check.
inline PosRequest CreditKeyedSale() {
  return {{"TStream", "Transaction"}, {"TranType", "Credit"},          {"TranCode", "Sale"},
          {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},           {"RefNo", "REF1"},
          {"AcctNo", "4111111111111111"}, {"ExpDate", "1225"},         {"Purchase", "10.00"}};
}

inline const char kCreditTrack[] = "4111111111111111=25121010000012345678";

}  // namespace intake_test
