// The modem stand-in as a program: plays the modem and the dial-in host on a socket until it
// is ended by a signal.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "standins/modem/modem_standin.h"

namespace {
volatile std::sig_atomic_t g_ended = 0;
void End(int) { g_ended = 1; }
}  // namespace

int main(int argc, char** argv) {
  modem::ModemOptions options;
  std::string socketPath, reply, error;
  if (!modem::ParseModemArguments(argc, argv, options, socketPath, reply, error)) {
    std::fprintf(stderr, "modem: %s\n", error.c_str());
    return 1;
  }
  modem::ModemStandIn standIn(options, [reply](const std::string&) { return reply; });
  if (!standIn.Start(socketPath)) {
    std::fprintf(stderr, "modem: cannot listen on %s\n", socketPath.c_str());
    return 1;
  }
  std::signal(SIGTERM, End);
  std::signal(SIGINT, End);
  std::printf("modem: listening on %s\n", socketPath.c_str());
  std::fflush(stdout);
  while (!g_ended) pause();
  standIn.Stop();
  return 0;
}
