// Load on the POS server: 50 and 200 concurrent POS clients on loopback, each logging in and then
// sending ServerVersion requests one after another. The server runs in a child process so that
// its CPU time and peak memory are its own; the clients run on threads of this process.
//
// Figures: logins per second, round trips per second, the server's CPU time per round trip and
// its peak resident memory, with the clients paced (at most 4 of them between connect and greeting
// at a time) and with all of them connecting at once.
//
// The connection storm: 250 clients (50 over the connection limit) connect at the same instant
// and log in; each must have its login answer (verified, or refused over the limit) within 1 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/bench_server.h"
#include "clientserver/pos_server.h"
#include "config/parameter_store.h"
#include "foundation/crypto_service.h"
#include "platform/settings.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "testsupport/pos_request.h"
#include "testsupport/process_stats.h"
#include "testsupport/server_child.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr int kRoundTripsPerClient = 20;
constexpr uint32_t kWaitMs = 20000;
constexpr std::ptrdiff_t kConnectsInFlight = 4;

testsupport::ServerChild g_server;

// In the child: the real server with its crypto service and parameter store. The port, or -1.
int StartServer() {
  g_ParameterStore.LoadParameters();
  if (!g_CryptoService.StartCrypto()) return -1;
  return benchserver::StartPosServerOnFreePort();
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
        const bool greeted = client.Connect("127.0.0.1", g_server.port) && client.ReadGreeting(greeting, kWaitMs);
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
    const double cpuBefore = testsupport::ProcessCpuSeconds(g_server.pid);
    go.count_down();
    done.wait();
    const auto tripEnd = std::chrono::steady_clock::now();
    cpuSeconds += testsupport::ProcessCpuSeconds(g_server.pid) - cpuBefore;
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
  state.counters["server_peak_MiB"] = testsupport::ProcessPeakMiB(g_server.pid);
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

constexpr int kStormClients = 250;
constexpr double kStormAnswerLimitMs = 1000;

void BM_ConnectionStorm(benchmark::State& state) {
  std::vector<double> answerMs;
  int verified = 0, overLimit = 0, unanswered = 0;
  for (auto _ : state) {
    std::vector<double> times(kStormClients, -1);
    std::vector<int> codes(kStormClients, 0);
    std::latch ready(kStormClients), go(1), done(kStormClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStormClients; ++i) {
      threads.emplace_back([&, i] {
        posclient::PosClient client;
        ready.count_down();
        go.wait();
        const auto start = std::chrono::steady_clock::now();
        if (!client.Connect("127.0.0.1", g_server.port)) {
          done.count_down();
          return;
        }
        const posclient::LoginOutcome outcome = client.Login({}, kWaitMs);
        if (outcome.reply.ok) {
          times[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          codes[i] = outcome.code;
        }
        done.count_down();
        done.wait();  // everyone holds the connection until all are answered
      });
    }
    ready.wait();
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (auto& thread : threads) thread.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (int i = 0; i < kStormClients; ++i) {
      if (times[i] < 0) {
        ++unanswered;
        continue;
      }
      answerMs.push_back(times[i]);
      verified += codes[i] == 2000;
      overLimit += codes[i] == 2006;
    }
    // The server notices the closed connections and counts them off before the next storm.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  std::sort(answerMs.begin(), answerMs.end());
  const auto at = [&](double share) {
    return answerMs.empty() ? 0 : answerMs[static_cast<std::size_t>(share * static_cast<double>(answerMs.size() - 1))];
  };
  state.counters["answer_p50_ms"] = at(0.5);
  state.counters["answer_p99_ms"] = at(0.99);
  state.counters["answer_max_ms"] = at(1.0);
  state.counters["late_or_unanswered"] = static_cast<double>(
      unanswered + std::count_if(answerMs.begin(), answerMs.end(), [](double ms) { return ms > kStormAnswerLimitMs; }));
  state.counters["verified"] = verified;
  state.counters["over_limit"] = overLimit;
}

BENCHMARK(BM_ConnectionStorm)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One working folder for both processes: settings, key store and the server's log.
  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("XDG_DATA_HOME", folder.File("data"));
  std::filesystem::create_directory(folder.File("QUORVEL_LOGS"));

  return benchserver::RunAgainstServerChild(argc, argv, StartServer, g_server);
}
