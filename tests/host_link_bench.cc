// Load on the whole road: 200 POS clients doing credit Sales through the POS server, the host
// processing interface and its request workers, over TLS to the transport service stand-in and
// on to its processor host, which takes a fixed time for each answer. The server runs in a child
// process so that its CPU time and peak memory are its own; the clients run on threads here,
// each starting a Sale at a steady pace so that the offered load is known.
//
// Figures: the time the server adds to a Sale (what the POS client saw, less the processor's own
// time) at the 50th and 99th percentile, Sales per second, the server's CPU time per Sale and its
// peak resident memory.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/bench_server.h"
#include "clientserver/pos_server.h"
#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "foundation/crypto_service.h"
#include "hostlink/reverse_worker.h"
#include "hostlink/stelvar_data_interface.h"
#include "platform/settings.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "testsupport/child_process.h"
#include "testsupport/pos_request.h"
#include "testsupport/process_stats.h"
#include "tests/host_link_children.h"
#include "testsupport/server_child.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr int kProcessorMs = 20;
constexpr int kSalesPerClient = 10;
constexpr uint32_t kWaitMs = 30000;
constexpr std::ptrdiff_t kLoginsInFlight = 4;

testsupport::ServerChild g_server;

// In the child: the interfaces as the window starts them. The port, or -1.
int StartServer() {
  static CReverseWorker reverser;
  static CStelvarDataInterface hostInterface;
  if (!g_ParameterStore.LoadParameters() || !hostlink_test::ApplyHostParams() || !g_CryptoService.StartCrypto() ||
      !g_SecurityInterface.Initialize() || !reverser.Start() || !hostInterface.Start()) {
    return -1;
  }
  return benchserver::StartPosServerOnFreePort();
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

void BM_SalesThroughTheHostLink(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const auto pace = std::chrono::milliseconds(state.range(1));
  const testsupport::PosRequest sale = {
      {"TStream", "Transaction"}, {"TranType", "Credit"},         {"TranCode", "Sale"},
      {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},          {"RefNo", "REF1"},
      {"AcctNo", "4111111111111111"}, {"ExpDate", "1231"},        {"Purchase", "10.00"}};
  std::vector<double> addedMs;
  double tripSeconds = 0, cpuSeconds = 0;
  int failures = 0;

  for (auto _ : state) {
    std::latch loggedIn(clients), go(1);
    std::counting_semaphore<kLoginsInFlight> loginSlots(kLoginsInFlight);
    std::mutex lock;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        posclient::PosClient client;
        // Logins go a few at a time.
        loginSlots.acquire();
        const bool in = client.Connect("127.0.0.1", g_server.port) && client.Login({}, kWaitMs).code == 2000;
        loginSlots.release();
        loggedIn.count_down();
        go.wait();
        if (!in) {
          failed += kSalesPerClient;
          return;
        }
        // Clients start spread over one pace so that the load is even.
        auto next = std::chrono::steady_clock::now() + pace * i / clients;
        std::vector<double> mine;
        for (int n = 0; n < kSalesPerClient; ++n) {
          std::this_thread::sleep_until(next);
          next += pace;
          const auto start = std::chrono::steady_clock::now();
          if (!client.SendRequest(sale) || client.NextFrame(kWaitMs).empty()) {
            ++failed;
            continue;
          }
          const testsupport::PosReply reply = client.NextReply(kWaitMs);
          const auto end = std::chrono::steady_clock::now();
          if (reply.Value("CmdResponse/CmdStatus") != "Approved") {
            ++failed;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(end - start).count() - kProcessorMs);
        }
        std::lock_guard<std::mutex> guard(lock);
        addedMs.insert(addedMs.end(), mine.begin(), mine.end());
      });
    }
    loggedIn.wait();
    const double cpuBefore = testsupport::ProcessCpuSeconds(g_server.pid);
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    for (auto& thread : threads) thread.join();
    const auto end = std::chrono::steady_clock::now();
    cpuSeconds += testsupport::ProcessCpuSeconds(g_server.pid) - cpuBefore;
    tripSeconds += std::chrono::duration<double>(end - start).count();
    failures += failed;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  const double sales = static_cast<double>(addedMs.size());
  state.counters["added_ms_p50"] = Percentile(addedMs, 0.50);
  state.counters["added_ms_p99"] = Percentile(addedMs, 0.99);
  state.counters["sales_per_s"] = sales / tripSeconds;
  state.counters["server_cpu_us_per_sale"] = sales > 0 ? cpuSeconds * 1e6 / sales : 0;
  state.counters["server_peak_MiB"] = testsupport::ProcessPeakMiB(g_server.pid);
  state.counters["failed_sales"] = failures;
}

// 200 clients, each starting a Sale every 1000 or 500 ms: 200 or 400 Sales per second offered.
BENCHMARK(BM_SalesThroughTheHostLink)
    ->ArgNames({"clients", "pace_ms"})
    ->Args({200, 1000})
    ->Args({200, 500})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One working folder for every process: settings, key store, certificates and the logs.
  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("XDG_DATA_HOME", folder.File("data"));
  std::filesystem::create_directory(folder.File("QUORVEL_LOGS"));

  testsupport::ChildProcess service(TRANSPORT_SERVICE_PROGRAM,
                                    {"--ca-dir", folder.File("ca"), "--processor-delay-ms",
                                     std::to_string(kProcessorMs)});
  const std::string ca = service.WaitForLine("CA ");
  const std::string port = service.WaitForLine("PORT ");
  std::string error;
  if (port.empty() || !SaveSetting("tls.trust_store", ca, error) || !SaveSetting("transport.port", port, error)) {
    std::fprintf(stderr, "the transport service did not start %s\n", error.c_str());
    return 1;
  }
  ReloadSettings();

  return benchserver::RunAgainstServerChild(argc, argv, StartServer, g_server);
}
