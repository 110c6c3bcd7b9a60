// The modem stand-in as a program: plays the modem and the dial-in host on a socket until it
// is ended by a signal. Prints "SOCKET <path>" once it listens; with --print-events also
// "REQUEST <n>" once it has read the nth request frame and "HANGUP <n>" once the nth call has
// ended (a reader must then keep reading, or the program blocks on its output). The dial-in host's
// answers come from the processor host stand-in: in-process, or its program on a loopback port.
#include <cstdio>

#include "standins/modem/modem_standin.h"
#include "standins/processor_host/processor_host.h"
#include "testsupport/stop_signal.h"

int main(int argc, char** argv) {
  modem::ModemOptions options;
  std::string socketPath, error;
  int processorPort = 0;
  bool printEvents = false;
  if (!modem::ParseModemArguments(argc, argv, options, socketPath, processorPort, printEvents, error)) {
    std::fprintf(stderr, "modem: %s\n", error.c_str());
    return 1;
  }
  modem::ModemStandIn standIn(options, processorPort == 0
                                          ? processorhost::DefaultProcessorHost().Answerer()
                                          : processorhost::RemoteProcessorHost("127.0.0.1", static_cast<uint16_t>(processorPort)));
  if (!standIn.Start(socketPath)) {
    std::fprintf(stderr, "modem: cannot listen on %s\n", socketPath.c_str());
    return 1;
  }
  testsupport::CatchStopSignals();
  std::printf("SOCKET %s\n", socketPath.c_str());
  std::fflush(stdout);
  size_t requests = 0;
  int hangups = 0;
  while (!testsupport::StopSignalled(printEvents ? 10 : -1)) {
    const modem::ModemLog seen = standIn.Seen();
    for (; requests < seen.requests.size(); ++requests) std::printf("REQUEST %zu\n", requests + 1);
    const int ended = seen.calls - (seen.carrier ? 1 : 0);
    for (; hangups < ended; ++hangups) std::printf("HANGUP %d\n", hangups + 1);
    std::fflush(stdout);
  }
  standIn.Stop();
  return 0;
}
