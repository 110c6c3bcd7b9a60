/*
 * Drives one connection from the greeting to enciphered requests and replies. ReadGreeting has to
 * succeed before SendRequest, because it builds the cipher from the server's public key; Login
 * calls it itself and then answers the challenge. Received bytes gather in pending_, from which
 * NextFrame cuts one frame at a time for NextReply to parse with the current session key. Once the
 * link has ended closed_ stays set until Connect starts over.
 */
#include "standins/pos_client/pos_client.h"

#include <openssl/rand.h>

#include <cstdlib>

#include "platform/clock.h"
#include "standins/pos_client/login_cipher.h"

namespace posclient {

bool PosClient::Connect(const std::string& host, int port) {
  // Unread bytes, the closed mark and the cipher belong to one connection; left in place, old
  // bytes would be read as the new server's greeting.
  pending_.clear();
  closed_ = false;
  cipher_.reset();
  return link_.Connect(host, port);
}

bool PosClient::ReadGreeting(Greeting& greeting, uint32_t timeoutMs) {
  greeting = Greeting{};
  greeting.reply = NextReply(timeoutMs);
  if (!greeting.reply.ok) return false;
  const std::string text = greeting.reply.Value("CmdResponse/TextResponse");
  const std::size_t dc1 = text.find(testsupport::kPosDc1);
  // Each search starts at the mark found before it, so the marks must come in the order DC1, DC2,
  // RS, US. After a missing mark the search restarts at 0, but the test below rejects the text
  // anyway.
  const std::size_t dc2 = text.find(testsupport::kPosDc2, dc1 == std::string::npos ? 0 : dc1);
  const std::size_t rs = text.find(testsupport::kPosRs, dc2 == std::string::npos ? 0 : dc2);
  const std::size_t us = text.find(testsupport::kPosUs, rs == std::string::npos ? 0 : rs);
  if (dc1 == std::string::npos || dc2 == std::string::npos || rs == std::string::npos || us == std::string::npos) {
    return false;
  }
  greeting.banner = text.substr(0, dc1);
  // With DC1 at 5 and DC2 at 9 this takes the 9 - 5 - 1 = 3 characters between them.
  greeting.publicKeyHex = text.substr(dc1 + 1, dc2 - dc1 - 1);
  if (!testsupport::FromHex(text.substr(rs + 1, us - rs - 1), &greeting.challenge)) return false;
  cipher_ = std::make_unique<testsupport::PosCipher>(greeting.publicKeyHex);
  greeting.ok = cipher_->ok();
  return greeting.ok;
}

std::string PosClient::LoginAnswer(const Greeting& greeting, const LoginOptions& options, std::string& keyBlock) {
  // The caller gets the raw bytes even when sendKeyBlock is off, since Login needs them to check
  // the echo.
  keyBlock = options.keyBlock;
  if (keyBlock.empty()) {
    keyBlock.resize(16);
    RAND_bytes(reinterpret_cast<unsigned char*>(keyBlock.data()), static_cast<int>(keyBlock.size()));
  }
  std::string answer;
  answer += testsupport::kPosFs;
  if (options.secondCipher) answer += 'M';
  answer += testsupport::kPosRs;
  // Hex digits keep the cipher's raw bytes from being mistaken for the control marks around them.
  answer += testsupport::ToHex(LoginEncipher(options.secondCipher, greeting.challenge));
  answer += testsupport::kPosUs;
  if (options.sendKeyBlock) {
    answer += testsupport::kPosDc1;
    answer += testsupport::ToHex(keyBlock);
    answer += testsupport::kPosDc2;
  }
  answer += options.password;
  answer += testsupport::kPosEtx;
  return answer;
}

LoginOutcome PosClient::Login(const LoginOptions& options, uint32_t timeoutMs) {
  LoginOutcome outcome;
  if (!ReadGreeting(outcome.greeting, timeoutMs)) return outcome;
  std::string keyBlock;
  if (!link_.Send(LoginAnswer(outcome.greeting, options, keyBlock))) return outcome;
  outcome.reply = NextReply(timeoutMs);
  if (!outcome.reply.ok) return outcome;
  outcome.code = static_cast<int>(std::strtol(outcome.reply.Value("CmdResponse/QrvXReturnCode").c_str(), nullptr, 10));
  const std::string text = outcome.reply.Value("CmdResponse/TextResponse");
  const std::size_t rs = text.find(testsupport::kPosRs);
  const std::size_t us = rs == std::string::npos ? std::string::npos : text.find(testsupport::kPosUs, rs);
  if (us != std::string::npos) outcome.echoHex = text.substr(rs + 1, us - rs - 1);
  // The comparison is made on hex text, so the case of the letters counts.
  outcome.echoMatches = outcome.echoHex == testsupport::ToHex(LoginEncipher(options.secondCipher, keyBlock));
  return outcome;
}

bool PosClient::SendRequest(const testsupport::PosRequest& request, const std::string& trace, char mode) {
  if (!cipher_) return false;
  return link_.Send(request.Frame(*cipher_, trace, mode) + testsupport::kPosEtx);
}

std::string PosClient::NextFrame(uint32_t timeoutMs) {
  const uint32_t start = GetTickCount();
  for (;;) {
    // Looking for a frame before testing closed_ and the time hands out frames already received,
    // even after the link has ended or with a timeout of 0. Bytes behind the ETX stay for the next
    // call.
    const std::size_t etx = pending_.find(testsupport::kPosEtx);
    if (etx != std::string::npos) {
      std::string frame = pending_.substr(0, etx + 1);
      pending_.erase(0, etx + 1);
      return frame;
    }
    const uint32_t elapsed = ElapsedTicks(start, GetTickCount());
    if (closed_ || elapsed >= timeoutMs) return "";
    // Partial data does not restart the wait: with a timeout of 1000 and 300 gone, 700 is passed
    // on.
    if (link_.ReceiveSome(pending_, timeoutMs - elapsed) < 0) closed_ = true;
  }
}

testsupport::PosReply PosClient::NextReply(uint32_t timeoutMs) {
  const std::string frame = NextFrame(timeoutMs);
  if (frame.empty()) {
    testsupport::PosReply none;
    none.error = closed_ ? "connection closed" : "no reply in time";
    return none;
  }
  return testsupport::ReadPosReply(frame, SessionKey());
}

bool PosClient::Closed(uint32_t timeoutMs) {
  // A complete frame still waiting counts as not closed, so read the frames out before asking
  // again.
  if (pending_.find(testsupport::kPosEtx) != std::string::npos) return false;
  if (closed_) return true;
  closed_ = link_.WaitClosed(pending_, timeoutMs);
  return closed_ && pending_.find(testsupport::kPosEtx) == std::string::npos;
}

}  // namespace posclient
