// pos_client: plays a POS program against the server. Connects, reads the greeting, logs in,
// sends the requests given as Key=Value items, prints every reply it receives and ends once
// each request has its final reply.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standins/pos_client/pos_client.h"
#include "standins/pos_client/request_script.h"

namespace {

constexpr uint32_t kReplyWaitMs = 35000;  // the server's login limit, and a little more

const char kUsage[] =
    "usage: pos_client [options] Key=Value ... [+ Key=Value ...]\n"
    "  --host NAME      server host (default 127.0.0.1)\n"
    "  --port N         server port (default 9000)\n"
    "  --cipher2        log in with login cipher 2 (kind \"M\")\n"
    "  --password TEXT  the client/server password, when the server asks for one\n"
    "  --file PATH      read the requests from a file: one Key=Value a line, a blank line\n"
    "                   between requests\n"
    "  --trace TEXT     user trace data sent with every request\n"
    "  --mode LETTER    the request frame's mode letter (default 2; A aborts)\n"
    "  --wait SECONDS   the longest wait for the next reply (default 5); the client ends as\n"
    "                   soon as every request has its final reply (an abort gets none)\n"
    "A lone + on the command line starts the next request.\n"
    "Exit status: 0 done, 1 usage or connection failure, 2 login refused.\n";

// The defaults are repeated in kUsage, so a change here needs one there.
struct Options {
  std::string host = "127.0.0.1";
  int port = 9000;
  posclient::LoginOptions login;
  std::string file;
  std::string trace;
  char mode = '2';
  int waitSeconds = 5;
  // Arguments as typed, each lone "+" included; RequestsFromArguments turns them into requests.
  std::vector<std::string> items;
};

// Sorts arguments into options and request items; whatever does not begin with "--" is an item.
// False means that the usage text should be shown.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--cipher2") {
      options.login.secondCipher = true;
    } else if (arg == "--host" && hasValue) {
      options.host = argv[++i];
    } else if (arg == "--port" && hasValue) {
      options.port = std::atoi(argv[++i]);
    } else if (arg == "--password" && hasValue) {
      options.login.password = argv[++i];
    } else if (arg == "--file" && hasValue) {
      options.file = argv[++i];
    } else if (arg == "--trace" && hasValue) {
      options.trace = argv[++i];
    } else if (arg == "--mode" && hasValue && argv[i + 1][0] != '\0') {
      options.mode = argv[++i][0];
    } else if (arg == "--wait" && hasValue) {
      options.waitSeconds = std::atoi(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      // Catches unknown flags and also known ones without their value, such as a final "--port" or
      // an empty "--mode".
      return false;
    } else {
      options.items.push_back(arg);
    }
  }
  // atoi gives 0 for text that is no number, so "--port abc" is refused here.
  return options.port > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  std::vector<testsupport::PosRequest> requests = posclient::RequestsFromArguments(options.items);
  std::string error;
  if (!options.file.empty() && !posclient::RequestsFromFile(options.file, requests, error)) {
    std::fprintf(stderr, "pos_client: %s\n", error.c_str());
    return 1;
  }

  posclient::PosClient client;
  if (!client.Connect(options.host, options.port)) {
    std::fprintf(stderr, "pos_client: cannot connect to %s:%d (socket error %d)\n", options.host.c_str(),
                 options.port, client.Link().LastError());
    return 1;
  }
  const posclient::LoginOutcome login = client.Login(options.login, kReplyWaitMs);
  // The greeting is printed before it is checked, so an unusable one can still be seen.
  std::printf("greeting ");
  std::fputs(posclient::FormatReply(login.greeting.reply).c_str(), stdout);
  if (!login.greeting.ok) {
    std::fprintf(stderr, "pos_client: no usable greeting\n");
    return 1;
  }
  std::printf("login ");
  std::fputs(posclient::FormatReply(login.reply).c_str(), stdout);
  // Any code but 2000 counts as a refusal and gives exit status 2, apart from the 1 of a failed
  // connection.
  if (login.code != 2000) {
    std::fprintf(stderr, "pos_client: login refused\n");
    return 2;
  }
  // A mismatch is only reported; the requests are sent all the same.
  std::printf("login echo %s the key block under the login cipher\n", login.echoMatches ? "matches" : "does NOT match");

  size_t awaited = 0;
  for (const testsupport::PosRequest& request : requests) {
    // Counts the final replies to wait for. A request that could not be sent adds none, nor does
    // an abort, so with mode A the loop below is skipped and the program ends at once.
    if (client.SendRequest(request, options.trace, options.mode) && options.mode != 'A') ++awaited;
  }
  const uint32_t waitMs = static_cast<uint32_t>(options.waitSeconds) * 1000u;
  // The count numbers the frames received, not the requests. One request that is queued first
  // prints "reply 1" and "reply 2", and awaited falls from 1 to 0 only at the second.
  for (int count = 1; awaited > 0; ++count) {
    const std::string frame = client.NextFrame(waitMs);
    // No frame came within the wait; the client gives up on the outstanding replies and still
    // exits with 0.
    if (frame.empty()) break;
    // Replies are read with the client's session key, so this has to follow the login.
    const testsupport::PosReply reply = testsupport::ReadPosReply(frame, client.SessionKey());
    std::printf("reply %d ", count);
    std::fputs(posclient::FormatReply(reply).c_str(), stdout);
    // Lets a program reading through a pipe see each reply as it arrives, not when the buffer
    // fills.
    std::fflush(stdout);
    // A queued reply is only an interim notice, so its request stays awaited.
    if (!posclient::IsQueuedReply(reply)) --awaited;
  }
  return 0;
}
