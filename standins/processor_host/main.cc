// processor_host: the processor host stand-in served over TCP on loopback. Prints "PORT <n>"
// once it listens, then serves until it is ended by a signal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "standins/processor_host/processor_host.h"

namespace {

const char kUsage[] =
    "usage: processor_host [--port N] [--record FILE] [--delay-ms N]\n"
    "  --port N       TCP port on 127.0.0.1 (default 0: a free one, printed)\n"
    "  --record FILE  append every approval, reversal and batch to FILE\n"
    "  --delay-ms N   wait N ms before every answer\n";

volatile std::sig_atomic_t g_quit = 0;

void OnSignal(int) { g_quit = 1; }

}  // namespace

int main(int argc, char** argv) {
  processorhost::ProcessorOptions options;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 1;
    }
    if (arg == "--port") {
      port = std::atoi(argv[++i]);
    } else if (arg == "--record") {
      options.recordFile = argv[++i];
    } else if (arg == "--delay-ms") {
      options.delayMs = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  processorhost::ProcessorHost host(options);
  processorhost::ProcessorHostServer server(host.Answerer(), static_cast<uint16_t>(port));
  if (!server.Ok()) {
    std::fprintf(stderr, "processor_host: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("PORT %u\n", server.Port());
  std::fflush(stdout);
  while (g_quit == 0) pause();
  return 0;
}
