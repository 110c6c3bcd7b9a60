// Shared by the benchmarks that run the POS server in a child process, so that its CPU time and
// memory are its own. Header only: benchmarks alone link the benchmark library.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

#include "clientserver/pos_server.h"
#include "standins/pos_client/client_link.h"
#include "testsupport/server_child.h"

namespace benchserver {

// A POS server on a free port, kept for the child's life: its port, or -1.
inline int StartPosServerOnFreePort() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = posclient::PickFreePort();
    auto* server = new CPosServer(port);
    if (server->Start() == 0) return port;
    delete server;
  }
  return -1;
}

// Starts the child with start(), runs the registered benchmarks against it (they read child),
// ends it: main's exit code.
inline int RunAgainstServerChild(int argc, char** argv, const std::function<int()>& start,
                                 testsupport::ServerChild& child) {
  child = testsupport::StartServerChild(start);
  if (child.port < 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testsupport::EndServerChild(child);
  return 0;
}

}  // namespace benchserver
