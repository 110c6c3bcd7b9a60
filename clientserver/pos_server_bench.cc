// Load on the POS server: 50 and 200 concurrent POS clients on loopback, each logging in and then
// sending ServerVersion requests one after another. The server runs in a child process so that
// its CPU time and peak memory are its own; the clients run on threads of this process.
//
// Figures: logins per second, round trips per second, the server's CPU time per round trip and
// its peak resident memory. The listening socket's backlog is 5, so the clients are paced by
// default: at most 4 of them between connect and greeting at a time. With pacing off all
// connect at once, and connections beyond the backlog wait for the system's SYN retries.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/pos_server.h"
#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "testsupport/pos_request.h"
#include "testsupport/process_stats.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr int kRoundTripsPerClient = 20;
constexpr uint32_t kWaitMs = 20000;
constexpr std::ptrdiff_t kConnectsInFlight = 4;

pid_t g_server = -1;
int g_port = -1;

// The child: the real server with its crypto service and parameter store; runs until the parent
// closes the pipe.
[[noreturn]] void RunServer(int toParent, int fromParent) {
  g_ParameterStore.LoadParameters();
  int port = -1;
  if (g_CryptoService.StartCrypto()) {
    for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
      const int candidate = posclient::PickFreePort();
      auto* server = new CPosServer(candidate);
      if (server->Start() == 0) {
        port = candidate;
        if (write(toParent, &port, sizeof port) != sizeof port) _exit(1);
        char byte;
        while (read(fromParent, &byte, 1) > 0) {
        }
        delete server;
      } else {
        delete server;
      }
    }
  }
  if (port < 0 && write(toParent, &port, sizeof port) != sizeof port) _exit(1);
  g_CryptoService.StopCrypto();
  _exit(0);
}

void BM_LoginAndServerVersion(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  const testsupport::PosRequest request = {{"TStream", "Admin"}, {"TranCode", "ServerVersion"}, {"MerchantID", "M1"}};
  double loginSeconds = 0, tripSeconds = 0, cpuSeconds = 0;
  int logins = 0, trips = 0, failures = 0;

  for (auto _ : state) {
    std::latch loggedIn(clients), go(1), done(clients);
    std::atomic<int> okLogins{0}, okTrips{0};
    std::counting_semaphore<kConnectsInFlight> connectSlots(kConnectsInFlight);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&] {
        posclient::PosClient client;
        posclient::Greeting greeting;
        if (paced) connectSlots.acquire();
        const bool greeted = client.Connect("127.0.0.1", g_port) && client.ReadGreeting(greeting, kWaitMs);
        if (paced) connectSlots.release();
        std::string keyBlock;
        const bool in = greeted && client.SendRaw(posclient::PosClient::LoginAnswer(greeting, {}, keyBlock)) &&
                        client.NextReply(kWaitMs).Value("CmdResponse/QrvXReturnCode") == "002000";
        if (in) ++okLogins;
        loggedIn.count_down();
        go.wait();
        for (int n = 0; in && n < kRoundTripsPerClient; ++n) {
          if (!client.SendRequest(request) || client.NextFrame(kWaitMs).empty()) break;
          ++okTrips;
        }
        done.count_down();
      });
    }
    loggedIn.wait();
    const auto loginEnd = std::chrono::steady_clock::now();
    const double cpuBefore = testsupport::ProcessCpuSeconds(g_server);
    go.count_down();
    done.wait();
    const auto tripEnd = std::chrono::steady_clock::now();
    cpuSeconds += testsupport::ProcessCpuSeconds(g_server) - cpuBefore;
    for (auto& thread : threads) thread.join();

    loginSeconds += std::chrono::duration<double>(loginEnd - start).count();
    tripSeconds += std::chrono::duration<double>(tripEnd - loginEnd).count();
    logins += okLogins;
    trips += okTrips;
    failures += clients - okLogins;
    state.SetIterationTime(std::chrono::duration<double>(tripEnd - start).count());
  }
  state.counters["logins_per_s"] = logins / loginSeconds;
  state.counters["round_trips_per_s"] = trips / tripSeconds;
  state.counters["server_cpu_us_per_round_trip"] = trips ? cpuSeconds * 1e6 / trips : 0;
  state.counters["server_peak_MiB"] = testsupport::ProcessPeakMiB(g_server);
  state.counters["failed_logins"] = failures;
}

BENCHMARK(BM_LoginAndServerVersion)
    ->ArgNames({"clients", "paced"})
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({50, 0})
    ->Args({200, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One working folder for both processes: settings, key store and the server's log.
  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("XDG_DATA_HOME", folder.File("data"));
  std::filesystem::create_directory(folder.File("QUORVEL_LOGS"));

  int toParent[2], fromParent[2];
  if (pipe(toParent) != 0 || pipe(fromParent) != 0) return 1;
  g_server = fork();
  if (g_server == 0) {
    close(toParent[0]);
    close(fromParent[1]);
    RunServer(toParent[1], fromParent[0]);
  }
  close(toParent[1]);
  close(fromParent[0]);
  if (read(toParent[0], &g_port, sizeof g_port) != sizeof g_port || g_port < 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  close(fromParent[1]);  // the server goes down
  int status = 0;
  waitpid(g_server, &status, 0);
  return 0;
}
