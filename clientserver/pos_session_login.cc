// The login handshake: greeting with the public key and a challenge, then the client's answer.
#include <cstring>

#include "clientserver/pos_session.h"
#include "config/parameter_store.h"
#include "foundation/control_chars.h"
#include "foundation/crypto_service.h"
#include "foundation/hex_codec.h"
#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {

// Sends the greeting and judges the client's answer to it. SendGreeting offers the public key and
// a random challenge; VerifyLogin collects bytes until an ETX, then enciphers the challenge itself
// and compares it with the hex between RS and US. After that come the key block between DC1 and
// DC2, which is enciphered and returned as the echo, and the password, if one is asked for. The
// order of the checks decides which failure a client with several mistakes is told.
constexpr uint32_t kLoginLimitMs = 30000;
constexpr std::size_t kMaxKeyBlockHex = 511;
constexpr int kKeyBlockBuffer = 256;
constexpr std::size_t kMaxAnswerBytes = 128;

const char kBanner[] = "CONNECTED to Qrv_IP! -- Password ?";
const char kCipherFailed[] = "Encryption failed on Random Block!!!";

bool EncipherWithLoginKey(bool secondKey, uint8_t* data, uint32_t& length, uint32_t bufferLength) {
  return secondKey ? g_CryptoService.EncryptWithLoginKey2(data, length, bufferLength)
                   : g_CryptoService.EncryptWithLoginKey1(data, length, bufferLength);
}

}  // namespace

void CPosSession::SendGreeting(uint8_t* challenge) {
  std::memset(challenge, 0, kChallengeLength);
  if (!g_CryptoService.GenRandom(kChallengeLength, challenge)) {
    WriteLog(GetLogger(), "Random Buffer Generator Failed!!!");
  }
  const std::string text = std::string(kBanner) + g_CryptoService.GetPublicKeyHex() + kRs +
                           CHexCodec::BytesToHex(kChallengeLength, challenge) + kUs;
  SendLogged(PlainReply(0, "S", text, ""));
}

int CPosSession::VerifyLogin(uint8_t* challenge, int count, std::string& echo) {
  echo.clear();
  std::string received;
  const uint32_t start = GetTickCount();
  if (!IsConnected()) return LoginResult::kLoginNoAnswer;
  for (;;) {
    // The limit covers the whole answer, so a client that sends single bytes does not extend it.
    if (ElapsedTicks(start, GetTickCount()) >= FixedDuration(kLoginLimitMs)) return LoginResult::kLoginNoAnswer;
    char buffer[kReceivePoll + 1];
    const int got = ReceiveWait(buffer, kReceivePoll, 1);
    if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
    // The ETX is looked for before the size is checked, so an answer whose ETX comes with the
    // receive that passes the cap is still taken. Bytes received behind the ETX stay in the text
    // searched below.
    if (received.find(kEtx) != std::string::npos) break;
    // An answer is no longer than a request; one that never ends is refused.
    if (received.size() > kMaxLoginAnswer) return LoginResult::kLoginNoAnswer;
    if (IsGoingDown()) {
      SendGoingOffLine();
      return LoginResult::kLoginGoingDown;
    }
    if (!IsConnected()) return LoginResult::kLoginNoAnswer;
  }

  const std::size_t rs = received.find(kRs);
  if (rs == std::string::npos) return LoginResult::kLoginBadChallenge;
  const std::size_t us = received.find(kUs, rs + 1);
  if (us == std::string::npos) return LoginResult::kLoginBadChallenge;
  const std::string answer = received.substr(rs + 1, us - rs - 1);

  bool secondKey = false;
  const std::size_t fs = received.find(kFs);
  if (fs != std::string::npos) {
    // An FS after the RS leaves the kind empty.
    secondKey = SafeMid(received, fs + 1, fs < rs ? rs - fs - 1 : 0) == "M";
  }

  uint32_t length = static_cast<uint32_t>(count);
  if (!EncipherWithLoginKey(secondKey, challenge, length, static_cast<uint32_t>(count))) {
    WriteLog(GetLogger(), "%s", kCipherFailed);
    return LoginResult::kLoginBadChallenge;
  }
  if (!CheckChallengeAnswer(answer, challenge, count)) return LoginResult::kLoginBadChallenge;

  bool keyBlockPresent = false;
  const std::size_t dc1 = received.find(kDc1);
  const std::size_t dc2 = dc1 == std::string::npos ? std::string::npos : received.find(kDc2, dc1 + 1);
  if (dc2 != std::string::npos) {
    keyBlockPresent = true;
    const std::string keyBlock = received.substr(dc1 + 1, dc2 - dc1 - 1);
    // The longest even length within the limit is 510 digits, or 255 bytes, which fits the buffer
    // of 256. A block that is too long or odd leaves the echo empty but still counts as present.
    if (keyBlock.size() <= kMaxKeyBlockHex && keyBlock.size() % 2 == 0) {
      uint8_t bytes[kKeyBlockBuffer] = {};
      uint32_t byteCount = 0;
      HexToBytes(byteCount, bytes, keyBlock);
      if (!EncipherWithLoginKey(secondKey, bytes, byteCount, kKeyBlockBuffer)) WriteLog(GetLogger(), "%s", kCipherFailed);
      echo = CHexCodec::BytesToHex(byteCount, bytes);
    }
  }

  CParamTable params = g_ParameterStore.GetParameters().GetTable();
  if (params.GetParamValue(PARAM_USE_CLIENT_SERVER_PASSWORD) == "Y") {
    const std::string password = params.GetParamValue(PARAM_CLIENT_SERVER_PASSWORD);
    const std::size_t etx = received.find(kEtx);
    // At least one byte must stand before the password. With a password of 6 characters the ETX
    // must be at position 7 or later; an empty password needs it at 1 or later.
    if (etx < password.size() + 1) return LoginResult::kLoginBadPassword;
    if (received.compare(etx - password.size(), password.size(), password) != 0) return LoginResult::kLoginBadPassword;
  }
  // A missing key block is reported last, so a wrong password takes precedence over 2020.
  return keyBlockPresent ? LoginResult::kLoginVerified : LoginResult::kLoginOldClient;
}

bool CPosSession::CheckChallengeAnswer(const std::string& hex, const uint8_t* expected, int count) {
  // This bounds the decoding into the fixed buffer: 256 digits fill its 128 bytes. 257 digits also
  // pass here, as 257 / 2 is 128, and are refused by the next line as odd.
  if (hex.size() / 2 > kMaxAnswerBytes) return false;
  if (hex.size() % 2 != 0) return false;
  uint8_t decoded[kMaxAnswerBytes];
  uint32_t decodedCount = 0;
  HexToBytes(decodedCount, decoded, hex);
  // The lengths must agree before the compare: 30 digits decode to 15 bytes and fail against a
  // challenge of 16.
  if (decodedCount != static_cast<uint32_t>(count)) return false;
  return std::memcmp(decoded, expected, static_cast<std::size_t>(count)) == 0;
}
