// A POS program's side of the link: connect, read the greeting, log in, send requests
// enciphered with a session key of its own, and read the replies. Built on the test-support
// request builder and reply reader; used by the pos_client program and by the server's tests.
// Not for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "standins/pos_client/client_link.h"
#include "testsupport/pos_cipher.h"
#include "testsupport/pos_frame_chars.h"
#include "testsupport/pos_reply.h"
#include "testsupport/pos_request.h"

namespace posclient {

// The server's greeting, taken apart.
struct Greeting {
  bool ok = false;
  testsupport::PosReply reply;
  std::string banner;        // the text before DC1
  std::string publicKeyHex;  // between DC1 and DC2
  std::string challenge;     // the 16 bytes between RS and US
};

struct LoginOptions {
  bool secondCipher = false;  // kind "M"
  bool sendKeyBlock = true;
  std::string keyBlock;  // bytes the server enciphers and echoes; 16 random bytes when empty
  std::string password;  // the client/server password, sent right before the ETX when set
};

struct LoginOutcome {
  Greeting greeting;
  int code = -1;  // the login reply's return code; -1 when no reply came
  testsupport::PosReply reply;
  std::string echoHex;      // between RS and US after "Login Verified."
  bool echoMatches = false;  // the echo is the key block under the login cipher
};

class PosClient {
 public:
  bool Connect(const std::string& host, int port);
  ClientLink& Link() { return link_; }

  // Reads the greeting and makes the session key for the server's public key.
  bool ReadGreeting(Greeting& greeting, uint32_t timeoutMs);
  // The login answer for the greeting's challenge, ending with ETX. keyBlock gets the bytes sent.
  static std::string LoginAnswer(const Greeting& greeting, const LoginOptions& options, std::string& keyBlock);
  // Greeting, answer and the server's login reply.
  LoginOutcome Login(const LoginOptions& options, uint32_t timeoutMs);

  // A request enciphered with the session key, ended by ETX.
  bool SendRequest(const testsupport::PosRequest& request, const std::string& trace = "", char mode = '2');
  bool SendRaw(const std::string& bytes) { return link_.Send(bytes); }

  // The next reply frame (FS ... ETX) within the time; empty when none came.
  std::string NextFrame(uint32_t timeoutMs);
  // The next reply, read with the session key; not ok when none came.
  testsupport::PosReply NextReply(uint32_t timeoutMs);
  // True when the server closed the link within the time, after the frames still on the way.
  bool Closed(uint32_t timeoutMs);

  const testsupport::PosCipher* Cipher() const { return cipher_.get(); }
  std::string SessionKey() const { return cipher_ ? cipher_->SessionKey() : std::string(); }

 private:
  ClientLink link_;
  std::string pending_;
  bool closed_ = false;
  std::unique_ptr<testsupport::PosCipher> cipher_;
};

}  // namespace posclient
