// One connection to one POS program, on that connection's own thread: greeting and login,
// then ETX-terminated requests, their replies, and the delivery of the results it queued.
//
// Everything here runs on the session's thread; the shared objects it uses (main queue,
// duplicate-check list, crypto service, parameter store, log) guard themselves. The server's
// GoingDown flag is read without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clientserver/ws_connection.h"
#include "transaction/transaction.h"
#include "transaction/transaction_queue.h"

// The results of VerifyLogin.
namespace LoginResult {
inline constexpr int kLoginVerified = 0;
inline constexpr int kLoginNoAnswer = 1;
inline constexpr int kLoginBadPassword = 2;
inline constexpr int kLoginBadChallenge = 3;
inline constexpr int kLoginOldClient = 4;
inline constexpr int kLoginGoingDown = 5;  // 2003 already sent
}  // namespace LoginResult

class CPosSession : public WSConnection {
 public:
  static constexpr int kChallengeLength = 16;
  static constexpr int kRequestBufferSize = 32768;  // at most 32,767 request bytes
  // The login answer is collected up to this many bytes, like a request.
  static constexpr std::size_t kMaxLoginAnswer = kRequestBufferSize - 1;

  CPosSession() = default;
  ~CPosSession() override = default;

  void Serve() override;
  void Refuse() override;

  // Send the whole frame and log it; bytes sent, or -1.
  int SendLogged(const std::string& frame);
  // The same, but the logged copy reads "Warning" for every "Error".
  int SendLoggedAsWarning(const std::string& frame);
  void SendDisconnecting();
  void SendGoingOffLine();

  // Login (pos_session_login.cc). The challenge is enciphered in place.
  int VerifyLogin(uint8_t* challenge, int count, std::string& echo);
  static bool CheckChallengeAnswer(const std::string& hex, const uint8_t* expected, int count);

  // Requests and results (pos_session_requests.cc).
  void ProcessRequest(const std::string& text);
  std::string BuildServerVersion(CTransaction& record);
  void DeliverResults();
  void PurgeFinished();
  bool DrainBeforeClose();

  // A reply the session composes itself: the CmdResponse document from "Server" in a clear frame.
  static std::string PlainReply(int code, const char* statusLetter, const std::string& text,
                                const std::string& trace);

  std::string ClientAddress;

 private:
  static constexpr int kReceivePoll = 1023;  // bytes taken by one receive, login and requests alike

  bool IsGoingDown() const;
  // One send of the frame; the log gets the logged text, its trace masked.
  int SendAndLog(const std::string& frame, const std::string& logged);
  // The log line of a send that gave the result.
  void LogSent(const std::string& logged, int sent);
  // A finished record's reply (pos_session_requests.cc): -1 as for a failed send when the client
  // has gone, before the send or at once after it.
  int SendResult(const std::string& frame);
  // Steps 1 to 5 of a session's life; true when the login was verified.
  bool GreetAndLogin(bool overLimit);
  void SendGreeting(uint8_t* challenge);
  void RequestLoop();
  void RequestLoopWatched();
  void ResetIdleDeadline();

  std::chrono::steady_clock::time_point IdleDeadline;
  // Set by the main queue when one of this session's records is written back, so the receive
  // wait ends and the outcome goes out at once.
  Event RecordChanged{false, false};
  TransactionList ResultCopies;
  std::vector<int> QueuedIds;
};
