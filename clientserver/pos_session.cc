// A session's life: greeting, login, the request loop, and the replies it sends itself.
#include "clientserver/pos_session.h"

#include <thread>

#include "clientserver/ws_server.h"
#include "foundation/control_chars.h"
#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "transaction/cmd_response.h"
#include "transaction/log_mask.h"

namespace {

// Runs one connection from greeting to close. Serve logs the client in and loops on requests,
// while Refuse goes through the same greeting and login but ends a good login with 2006. The loop
// gathers bytes up to an ETX and hands them to ProcessRequest; in passes that bring no bytes it
// delivers results, purges finished records and checks the idle limit. ClientAddress, set before
// the greeting, names the client in the log and to the queue. Replies sent from here pass through
// SendAndLog, so the log gets a masked copy of what went out.
constexpr int kPollSeconds = 1;
constexpr uint32_t kIdleLimitMs = 3600u * 1000u;
constexpr std::size_t kMaxRequestBytes = CPosSession::kRequestBufferSize - 1;

const char kLoginVerifiedText[] = "Login Verified.";
const char kLoginFailedText[] = "Login Failed! -- Disconnecting.";
const char kGoingOffLineText[] = "System going off line - please try again later...";
const char kDisconnectingText[] = "****Disconnecting****";
const char kMaxConnectionsText[] = "REFUSED - Max Connections (Failed)";
const char kClientPasswordText[] = "Password Failed!(Client/Server) -- Disconnecting.";
const char kChallengeText[] = "Password Failed!(Challenge/Response) -- Disconnecting.";
const char kUpgradeText[] = "Requires QrvClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting.";

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string CPosSession::PlainReply(int code, const char* statusLetter, const std::string& text,
                                    const std::string& trace) {
  CCmdResponse response;
  return BuildReplyFrame(response.Build(code, statusLetter, text, trace), false);
}

// A session without a server counts as running.
bool CPosSession::IsGoingDown() const { return Server != nullptr && Server->GoingDown != 0; }

void CPosSession::Serve() {
  if (!GreetAndLogin(false)) return;
  RequestLoop();
  // After the idle limit, and after the 2003 of a shutdown, the client may still be connected and
  // then gets 2004 as its last reply.
  if (IsConnected()) SendDisconnecting();
}

void CPosSession::Refuse() { GreetAndLogin(true); }

bool CPosSession::GreetAndLogin(bool overLimit) {
  ResultCopies.clear();
  // The number is the socket, not the peer's port: socket 12 gives an ending of ":0012".
  ClientAddress = FormatText("%s:%04d", GetPeerAddress().c_str(), static_cast<int>(Socket));
  if (IsGoingDown()) {
    SendGoingOffLine();
    return false;
  }
  WriteLog(GetLogger(), "Socket Connect from %s", ClientAddress.c_str());

  uint8_t challenge[kChallengeLength];
  SendGreeting(challenge);
  std::string echo;
  // The same buffer must go from SendGreeting to VerifyLogin, which enciphers it in place to
  // compare it with the answer.
  switch (VerifyLogin(challenge, kChallengeLength, echo)) {
    case LoginResult::kLoginVerified:
      // The limit counts only after a verified login, so a failed login gets its own code even
      // over the limit.
      if (overLimit) {
        SendLogged(PlainReply(2006, "E", kMaxConnectionsText, ""));
        return false;
      }
      SendLogged(PlainReply(2000, "S", std::string(kLoginVerifiedText) + kRs + echo + kUs, ""));
      return true;
    case LoginResult::kLoginNoAnswer:
      SendLoggedAsWarning(PlainReply(2002, "E", kLoginFailedText, ""));
      return false;
    case LoginResult::kLoginBadPassword:
      SendLogged(PlainReply(2009, "E", kClientPasswordText, ""));
      return false;
    case LoginResult::kLoginBadChallenge:
      SendLogged(PlainReply(2010, "E", kChallengeText, ""));
      return false;
    case LoginResult::kLoginOldClient:
      SendLogged(PlainReply(2020, "E", kUpgradeText, ""));
      return false;
    default:  // going down: VerifyLogin has answered 2003
      return false;
  }
}

void CPosSession::ResetIdleDeadline() {
  IdleDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FixedDuration(kIdleLimitMs));
}

void CPosSession::RequestLoop() {
  // The queue is handed a pointer to a member of this session. The loop proper is a method of its
  // own so that each of its returns passes the unwatch below.
  g_TransactionQueue.WatchClient(ClientAddress, &RecordChanged);
  RequestLoopWatched();
  g_TransactionQueue.UnwatchClient(&RecordChanged);
}

void CPosSession::RequestLoopWatched() {
  ResetIdleDeadline();
  std::string request;
  request.reserve(kMaxRequestBytes);
  char received[kReceivePoll + 1];
  for (;;) {
    const int count = ReceiveWaitOrSignal(received, kReceivePoll, kPollSeconds, RecordChanged);
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        // A byte that finds the buffer full ends the request and is lost, like the ETX.
        if (received[i] == kEtx || request.size() >= kMaxRequestBytes) {
          // One receive may hold several requests, which are processed in order; an unfinished
          // tail stays in the buffer for the next receive.
          ProcessRequest(request);
          ResetIdleDeadline();
          request.clear();
        } else {
          request += received[i];
        }
      }
    } else {
      // The pause keeps a failing receive from spinning the loop.
      if (count < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      DeliverResults();
      PurgeFinished();
      // The idle limit is looked at only after a quiet poll.
      if (IsConnected() && std::chrono::steady_clock::now() > IdleDeadline) {
        DrainBeforeClose();
        return;
      }
    }
    if (!IsConnected()) {
      DrainBeforeClose();
      return;
    }
    if (IsGoingDown()) {
      // Unlike the exits above, this one does not drain: results still queued are not waited for.
      SendGoingOffLine();
      return;
    }
  }
}

int CPosSession::SendLogged(const std::string& frame) { return SendAndLog(frame, frame); }

int CPosSession::SendLoggedAsWarning(const std::string& frame) {
  // Only the logged copy is changed; the client still reads "Error".
  return SendAndLog(frame, ReplaceAll(frame, "Error", "Warning"));
}

int CPosSession::SendAndLog(const std::string& frame, const std::string& logged) {
  const int sent = SendString(frame);
  LogSent(logged, sent);
  return sent;
}

void CPosSession::LogSent(const std::string& logged, int sent) {
  const std::string shown = MaskTraceForLog(logged);
  if (sent == -1) {
    WriteLog(GetLogger(), "[%s] sent to %s ** FAILED ** ", shown.c_str(), ClientAddress.c_str());
  } else {
    WriteLog(GetLogger(), "[%s] sent to %s", shown.c_str(), ClientAddress.c_str());
  }
}

void CPosSession::SendGoingOffLine() { SendLogged(PlainReply(2003, "E", kGoingOffLineText, "")); }

void CPosSession::SendDisconnecting() { SendLogged(PlainReply(2004, "E", kDisconnectingText, "")); }
