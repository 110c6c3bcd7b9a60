// Load on the whole road as a shop runs it: POS clients doing credit Sales through the server
// program to the transport service stand-in and on to its processor host, which takes a fixed
// time for each answer. The server is the windowed program (qrv_server on Qt's offscreen
// platform, as merchants run it) or the interfaces without the window (host_link_server), with
// the shipped trust store (the system's CA bundle, the stand-in's CA added) and its working
// folder on the real disk. The clients start their Sales at a steady pace so that the offered
// load is known; the server is held to 1, 2, 4 or 8 cores (every thread of it, as taskset -a
// does), the clients and stand-ins to the others where the machine has them. Each server kind
// and number of cores gets a server of its own, so that what one run past the knee leaves behind
// (the memory it took, records still queued) does not count in the runs of another.
//
// Figures for each run: Sales per second carried, the time the server adds to a Sale (what the
// POS client saw, less the processor's own time) at the 50th and 99th percentile, the server's
// CPU time per Sale and its peak resident memory during the run; beside them the machine's
// floor measured in the same run (one RSA private operation, one TLS client handshake on
// loopback, one synced write) and the figures as ratios of it.
//
//   host_link_bench [--server window|interfaces|both] [--cores 1|2|4|8|all] [--folder disk|shm]
//                   [benchmark flags]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/pos_server.h"
#include "standins/pos_client/client_link.h"
#include "standins/pos_client/pos_client.h"
#include "testsupport/pos_request.h"
#include "testsupport/process_stats.h"
#include "tests/soak_server.h"
#include "testsupport/temp_folder.h"
#include "testsupport/test_certificates.h"
#include "testsupport/tls_test_server.h"

namespace {

constexpr int kProcessorMs = 20;
constexpr int kRunSeconds = 4;       // how long a run offers its load
constexpr int kRunLimitSeconds = 8;   // no Sale starts later, however far behind a client is
constexpr int kClients = CPosServer::kMaxConnections;
constexpr uint32_t kWaitMs = 30000;
constexpr std::ptrdiff_t kLoginsInFlight = 4;
const testsupport::PosRequest kSale = {
    {"TStream", "Transaction"}, {"TranType", "Credit"},         {"TranCode", "Sale"},
    {"MerchantID", "M1"},       {"InvoiceNo", "INV1"},          {"RefNo", "REF1"},
    {"AcctNo", "4111111111111111"}, {"ExpDate", "1231"},        {"Purchase", "10.00"}};
constexpr int kServerCores[] = {1, 2, 4, 8};
constexpr int kOfferedPerSecond[] = {200, 400, 800, 1600, 2400, 3200};
const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";

using Clock = std::chrono::steady_clock;

struct Floor {
  double rsaMs = 0;        // CPU
  double handshakeMs = 0;  // the client's CPU
  double syncMs = 0;       // elapsed
  // What a Sale costs at the least: its CPU, and the time it takes with one synced write.
  double CpuMs() const { return rsaMs + handshakeMs; }
  double ElapsedMs() const { return CpuMs() + syncMs; }
};

struct Bench {
  pid_t server = -1;
  int port = -1;
  std::vector<int> serverCpus;  // the first n hold a server on n cores
  Floor floor;
} g_bench;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

cpu_set_t SetOf(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

// Every thread of the process onto the cpus; the threads they start later inherit it.
bool PinProcess(pid_t pid, const std::vector<int>& cpus) {
  const cpu_set_t set = SetOf(cpus);
  std::error_code error;
  bool all = true;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // A thread that ended meanwhile needs no cores.
    const int result = sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
    all = (result == 0 || errno == ESRCH) && all;
  }
  return all && !error;
}

// The process's peak resident memory starts again from what it holds now.
void ResetPeak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// The CPU time of one RSA-2048 private operation (a PKCS #1 decryption).
double RsaPrivateMs() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
  unsigned char secret[32] = {1}, sealed[256], plain[256];
  size_t sealedLength = sizeof sealed;
  double ms = 0;
  if (ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_encrypt(ctx, sealed, &sealedLength, secret, sizeof secret) == 1 && EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) {
    constexpr int kRounds = 200;
    const double start = ThreadCpuMs();
    for (int i = 0; i < kRounds; ++i) {
      size_t plainLength = sizeof plain;
      EVP_PKEY_decrypt(ctx, plain, &plainLength, sealed, sealedLength);
    }
    ms = (ThreadCpuMs() - start) / kRounds;
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ms;
}

int ConnectToLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The client's CPU time of one TLS handshake on loopback with a certificate like the stand-in's,
// its chain checked against a small trust store.
double TlsHandshakeMs(const std::string& folder) {
  const testsupport::TestCertificates certs = testsupport::MakeTestCertificates(folder);
  testsupport::TlsTestServer server(testsupport::TlsServerOptions{certs.good});
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!server.Ok() || ctx == nullptr || SSL_CTX_load_verify_file(ctx, certs.trustStore.c_str()) != 1) {
    SSL_CTX_free(ctx);
    return 0;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  constexpr int kRounds = 100;
  std::thread serve([&] {
    for (int i = 0; i < kRounds; ++i) server.Accept();
  });
  double ms = 0;
  int done = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int fd = ConnectToLoopback(server.Port());
    SSL* ssl = fd >= 0 ? SSL_new(ctx) : nullptr;
    if (ssl != nullptr) {
      SSL_set_fd(ssl, fd);
      const double start = ThreadCpuMs();
      if (SSL_connect(ssl) == 1) {
        ms += ThreadCpuMs() - start;
        ++done;
      }
      SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
  }
  serve.join();
  SSL_CTX_free(ctx);
  return done > 0 ? ms / done : 0;
}

// The median elapsed time of a small write made durable in the folder.
double SyncedWriteMs(const std::string& folder) {
  const std::string name = folder + "/synced-write";
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return 0;
  const std::string record(512, 'x');
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) || fdatasync(fd) != 0) break;
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  close(fd);
  std::filesystem::remove(name);
  return Percentile(times, 0.5);
}

bool LogIn(posclient::PosClient& client) {
  return client.Connect("127.0.0.1", g_bench.port) && client.Login({}, kWaitMs).code == 2000;
}

// One Sale: "Queued", then the approval.
bool SaleApproved(posclient::PosClient& client) {
  return client.SendRequest(kSale) && !client.NextFrame(kWaitMs).empty() &&
         client.NextReply(kWaitMs).Value("CmdResponse/CmdStatus") == "Approved";
}

// A few Sales before the first run, so that what a server does once (its first read of the trust
// store, its first journal and STAN writes, its first discovery, the day log's creation) is not
// counted in the first run's figures.
bool WarmUp() {
  constexpr int kClientsWarming = 8, kSalesEach = 4;
  std::atomic<int> approved{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClientsWarming; ++i) {
    threads.emplace_back([&] {
      posclient::PosClient client;
      if (!LogIn(client)) return;
      for (int n = 0; n < kSalesEach; ++n) approved += SaleApproved(client) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  return approved == kClientsWarming * kSalesEach;
}

void BM_Sales(benchmark::State& state) {
  const int cores = static_cast<int>(state.range(0));
  const int offered = static_cast<int>(state.range(1));
  if (cores > static_cast<int>(g_bench.serverCpus.size())) {
    state.SkipWithError("the machine has fewer cores");
    return;
  }
  const std::vector<int> mine(g_bench.serverCpus.begin(), g_bench.serverCpus.begin() + cores);
  if (!PinProcess(g_bench.server, mine)) {
    state.SkipWithError("the server could not be held to its cores");
    return;
  }
  const auto pace = std::chrono::microseconds(1000000LL * kClients / offered);
  const int salesPerClient = std::max(2, offered * kRunSeconds / kClients);
  std::vector<double> addedMs;
  double tripSeconds = 0, cpuSeconds = 0, peakMiB = 0;
  int failures = 0;

  for (auto _ : state) {
    std::latch loggedIn(kClients), go(1);
    std::counting_semaphore<kLoginsInFlight> loginSlots(kLoginsInFlight);
    std::mutex lock;
    std::atomic<int> failed{0};
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&, i] {
        posclient::PosClient client;
        // Logins go a few at a time.
        loginSlots.acquire();
        const bool in = LogIn(client);
        loginSlots.release();
        loggedIn.count_down();
        go.wait();
        if (!in) {
          failed += salesPerClient;
          return;
        }
        // Clients start spread over one pace so that the load is even.
        auto next = start + pace * i / kClients;
        const auto last = start + std::chrono::seconds(kRunLimitSeconds);
        std::vector<double> times;
        for (int n = 0; n < salesPerClient && Clock::now() < last; ++n) {
          std::this_thread::sleep_until(next);
          next += pace;
          const auto begin = Clock::now();
          if (!SaleApproved(client)) {
            ++failed;
            continue;
          }
          times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count() - kProcessorMs);
        }
        std::lock_guard<std::mutex> guard(lock);
        addedMs.insert(addedMs.end(), times.begin(), times.end());
      });
    }
    loggedIn.wait();
    ResetPeak(g_bench.server);
    const double cpuBefore = testsupport::ProcessCpuSeconds(g_bench.server);
    start = Clock::now();
    go.count_down();
    for (auto& thread : threads) thread.join();
    const auto end = Clock::now();
    cpuSeconds += testsupport::ProcessCpuSeconds(g_bench.server) - cpuBefore;
    peakMiB = std::max(peakMiB, testsupport::ProcessPeakMiB(g_bench.server));
    tripSeconds += std::chrono::duration<double>(end - start).count();
    failures += failed;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  const double sales = static_cast<double>(addedMs.size());
  const double cpuMs = sales > 0 ? cpuSeconds * 1e3 / sales : 0;
  const double p50 = Percentile(addedMs, 0.50);
  const Floor& floor = g_bench.floor;
  state.counters["offered_per_s"] = offered;
  state.counters["sales_per_s"] = sales / tripSeconds;
  state.counters["added_ms_p50"] = p50;
  state.counters["added_ms_p99"] = Percentile(addedMs, 0.99);
  state.counters["cpu_ms_per_sale"] = cpuMs;
  state.counters["peak_MiB"] = peakMiB;
  state.counters["failed_sales"] = failures;
  state.counters["floor_cpu_ms"] = floor.CpuMs();
  state.counters["floor_elapsed_ms"] = floor.ElapsedMs();
  state.counters["cpu_per_floor"] = floor.CpuMs() > 0 ? cpuMs / floor.CpuMs() : 0;
  state.counters["p50_per_floor"] = floor.ElapsedMs() > 0 ? p50 / floor.ElapsedMs() : 0;
}

void RegisterRuns(int cores) {
  auto* bench = benchmark::RegisterBenchmark("BM_Sales", BM_Sales);
  bench->ArgNames({"cores", "offered"})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int offered : kOfferedPerSecond) bench->Args({cores, offered});
}

std::string Option(int& argc, char** argv, const std::string& name, const std::string& fallback) {
  std::string value = fallback;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == name && i + 1 < argc) {
      value = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

// The trust store the server reads as shipped: the system's bundle, the stand-in's CAs after it.
bool ShipTrustStore(const std::string& path) {
  const std::string bundle = testsupport::FileText(kSystemBundle);
  if (bundle.empty()) {
    std::fprintf(stderr, "host_link_bench: %s is missing (scripts/install-deps.sh installs it)\n", kSystemBundle);
    return false;
  }
  const std::string own = testsupport::FileText(path);
  std::ofstream(path + ".new") << bundle << own;
  return !own.empty() && std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

// One server kind in this process (the stand-ins change its settings and environment).
int RunOne(int argc, char** argv, bool windowed, int cores) {
  // Flags first: --help ends the program before anything is started.
  benchmark::Initialize(&argc, argv);
  testsupport::TempFolder folder;
  hostlink_test::SoakServer server(folder, windowed, false);
  if (!server.Start({}, {"--delay-ms", std::to_string(kProcessorMs)})) return 1;
  if (!ShipTrustStore(folder.File("trust.pem"))) return 1;
  g_bench.server = server.Pid();
  g_bench.port = server.Port();
  g_bench.floor = {RsaPrivateMs(), TlsHandshakeMs(folder.File("floor-pki")), SyncedWriteMs(folder.Path())};
  std::printf("%s server on %d cores, working folder %s\nfloor: RSA-2048 private %.3f ms, TLS client handshake "
              "%.3f ms (CPU %.3f ms), synced write %.3f ms (elapsed %.3f ms)\n",
              windowed ? "windowed" : "interfaces", cores, folder.Path().c_str(), g_bench.floor.rsaMs,
              g_bench.floor.handshakeMs, g_bench.floor.CpuMs(), g_bench.floor.syncMs, g_bench.floor.ElapsedMs());
  std::fflush(stdout);
  if (!WarmUp()) {
    std::fprintf(stderr, "host_link_bench: the server did not approve the warm-up Sales\n");
    return 1;
  }
  RegisterRuns(cores);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = Option(argc, argv, "--server", "both");
  const std::string cores = Option(argc, argv, "--cores", "all");
  const std::string where = Option(argc, argv, "--folder", "disk");
  const bool coresKnown = cores == "all" || std::find(std::begin(kServerCores), std::end(kServerCores),
                                                      std::atoi(cores.c_str())) != std::end(kServerCores);
  if ((kind != "window" && kind != "interfaces" && kind != "both") || !coresKnown ||
      (where != "disk" && where != "shm")) {
    std::fprintf(stderr, "usage: host_link_bench [--server window|interfaces|both] [--cores 1|2|4|8|all] "
                         "[--folder disk|shm] ...\n");
    return 2;
  }
  if (where == "shm") setenv("TMPDIR", "/dev/shm", 1);
  if (kind != "both" && cores != "all") {
    // The server gets the first cores, the clients and the stand-ins the rest when there are enough.
    const std::vector<int> cpus = AllowedCpus();
    const auto serverShare = static_cast<std::ptrdiff_t>(std::min<size_t>(8, cpus.size()));
    g_bench.serverCpus.assign(cpus.begin(), cpus.begin() + serverShare);
    if (cpus.size() >= static_cast<size_t>(serverShare) + 4) {
      const cpu_set_t rest = SetOf(std::vector<int>(cpus.begin() + serverShare, cpus.end()));
      sched_setaffinity(0, sizeof rest, &rest);
    }
    return RunOne(argc, argv, kind == "window", std::atoi(cores.c_str()));
  }
  // Each kind and number of cores in a process of its own, the interfaces first.
  std::vector<std::string> kinds = {"interfaces", "window"}, counts;
  if (kind != "both") kinds = {kind};
  for (int count : kServerCores) counts.push_back(std::to_string(count));
  if (cores != "all") counts = {cores};
  int status = 0;
  for (const std::string& each : kinds) {
    for (const std::string& count : counts) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        std::vector<std::string> flags = {"--server", each, "--cores", count, "--folder", where};
        std::vector<char*> args = {argv[0]};
        for (std::string& flag : flags) args.push_back(flag.data());
        args.insert(args.end(), argv + 1, argv + argc);
        args.push_back(nullptr);
        execv("/proc/self/exe", args.data());
        _exit(127);
      }
      int result = 1;
      if (child < 0 || waitpid(child, &result, 0) != child || !WIFEXITED(result) || WEXITSTATUS(result) != 0) {
        status = 1;
      }
    }
  }
  return status;
}
