// processor_host: the processor host stand-in served over TCP on loopback. Prints "PORT <n>"
// once it listens (and with --print-requests "REQUEST <n>" as the nth request arrives), then
// serves until it is ended by a signal.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "standins/processor_host/processor_host.h"
#include "testsupport/stop_signal.h"

namespace {

const char kUsage[] =
    "usage: processor_host [--port N] [--record FILE] [--delay-ms N] [--hold-first N] [--print-requests]\n"
    "  --port N       TCP port on 127.0.0.1 (default 0: a free one, printed)\n"
    "  --record FILE  append every approval, reversal and batch to FILE\n"
    "  --delay-ms N   wait N ms before every answer\n"
    "  --hold-first N wait N ms more before the first answer\n"
    "  --print-requests  print REQUEST <n> as the nth request arrives (the reader must keep reading)\n";

}  // namespace

int main(int argc, char** argv) {
  processorhost::ProcessorOptions options;
  int port = 0;
  int holdFirstMs = 0;
  bool printRequests = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--print-requests") {
      printRequests = true;
      continue;
    }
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
    } else if (arg == "--hold-first") {
      holdFirstMs = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  testsupport::CatchStopSignals();
  processorhost::ProcessorHost host(options);
  // A test that kills or stops a system mid-exchange waits for the line of the request it holds.
  std::atomic<int> requests{0};
  const processorhost::HostAnswerer answer = host.Answerer();
  processorhost::ProcessorHostServer server(
      [&](const std::string& request) {
        const int number = ++requests;
        if (printRequests) {
          std::printf("REQUEST %d\n", number);
          std::fflush(stdout);
        }
        if (number == 1 && holdFirstMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdFirstMs));
        return answer(request);
      },
      static_cast<uint16_t>(port));
  if (!server.Ok()) {
    std::fprintf(stderr, "processor_host: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("PORT %u\n", server.Port());
  std::fflush(stdout);
  testsupport::StopSignalled(-1);
  return 0;
}
