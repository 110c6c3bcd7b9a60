// Soak: POS clients send credit Sales and Returns, debit and EBT Sales through the server program
// (host_link_server) to the stand-ins for a while, the transport service faulting a share of the
// exchanges (delays past the exchange budget, no answers, drops, HTTP errors, reversing return
// codes). Then it checks that every request got exactly one reply, that every approval the
// processor host gave and the POS never received was reversed (and no received one was), and
// that the daily log holds none of the card data sent, and prints the figures. Exit status 0 when
// all holds.
//
//   soak [--clients 200] [--seconds 600] [--fault-percent 1]   (each of the five faults)
//        [--fault LINE ...]                                      (fault script lines instead)
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_link_children.h"
#include "tests/host_link_fixture.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace hostlink_test;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kFinalReplyWaitMs = 120000;

struct Figures {
  std::mutex lock;
  std::vector<double> latencyMs;           // guarded by lock
  std::set<std::string> receivedApprovals;  // auth codes the POS saw; guarded by lock
  std::atomic<long> requests{0}, replies{0}, unanswered{0}, extraFrames{0}, logins{0};
};

PosRequest Pick(std::mt19937& random) {
  int cents = std::uniform_int_distribution<int>(100, 9999)(random);
  // The processor host gives a partial approval to amounts ending in 23 whether or not the
  // request allows one; these requests do not, and a real host would not.
  if (cents % 100 == 23) ++cents;
  const std::string amount = std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
  switch (random() % 4) {
    case 0: return CreditSale(amount);
    case 1: return CreditReturn().Set("Purchase", amount);
    case 2: return DebitSale(amount);
    default: return EbtFoodSale().Set("Purchase", amount);
  }
}

void RunClient(int port, unsigned seed, Clock::time_point deadline, Figures& figures) {
  std::mt19937 random(seed);
  while (Clock::now() < deadline) {
    posclient::PosClient client;
    if (!client.Connect("127.0.0.1", port) || client.Login({}, 20000).code != 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    ++figures.logins;
    while (Clock::now() < deadline) {
      const auto start = Clock::now();
      ++figures.requests;
      if (!client.SendRequest(Pick(random))) break;
      PosReply reply = client.NextReply(kFinalReplyWaitMs);
      if (reply.ok && Text(reply).rfind("Queued:", 0) == 0) reply = client.NextReply(kFinalReplyWaitMs);
      if (!reply.ok) {
        ++figures.unanswered;
        break;
      }
      ++figures.replies;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::lock_guard guard(figures.lock);
      figures.latencyMs.push_back(ms);
      // Full and partial approvals carry the host's approval code.
      const std::string authCode = reply.Value("TranResponse/AuthCode");
      if (!authCode.empty()) figures.receivedApprovals.insert(authCode);
    }
    if (!client.NextFrame(0).empty()) ++figures.extraFrames;
  }
}

long RssKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

int Option(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = Option(argc, argv, "--clients", 200);
  const int seconds = Option(argc, argv, "--seconds", 600);
  const std::string share = std::to_string(Option(argc, argv, "--fault-percent", 1)) + "%";

  testsupport::TempFolder folder;
  folder.SetEnv("QRV_CONFIG_DIR", folder.File("config"));
  folder.SetEnv("XDG_DATA_HOME", folder.File("data"));
  std::filesystem::create_directory(folder.File("QUORVEL_LOGS"));
  ReloadSettings();
  std::vector<std::string> faults;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--fault") faults.insert(faults.end(), {"--fault", argv[i + 1]});
  }
  if (faults.empty()) {
    for (const char* fault : {"delay 40000", "noanswer", "drop", "http 500", "returncode 205"})
      faults.insert(faults.end(), {"--fault", "transaction " + share + " " + fault});
  }
  OutsideSystems outside(folder.File("processor.rec"), folder.File("ca"));
  if (!outside.Start({}, faults)) {
    std::fprintf(stderr, "soak: the stand-ins did not start\n");
    return 2;
  }
  const int port = posclient::PickFreePort();
  testsupport::ChildProcess server(HOST_LINK_SERVER_PROGRAM, {std::to_string(port)});
  if (server.WaitForLine("PORT ", 30000).empty()) {
    std::fprintf(stderr, "soak: the server did not start\n");
    return 2;
  }

  Figures figures;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) threads.emplace_back(RunClient, port, 1000u + i, deadline, std::ref(figures));
  long warmRss = 0, peakRss = 0;
  std::string rssSeries;  // every tenth of the run
  for (int tick = 1; Clock::now() < deadline; ++tick) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rss = RssKiB(server.Pid(), "VmRSS:");
    peakRss = std::max(peakRss, rss);
    if (tick % std::max(1, seconds / 10) == 0) rssSeries += " " + std::to_string(rss / 1024);
    if (warmRss == 0 && Clock::now() - start > std::chrono::seconds(seconds) / 10) warmRss = rss;
  }
  for (auto& thread : threads) thread.join();
  const long endRss = RssKiB(server.Pid(), "VmRSS:");

  // The reversals settle: nothing new at the processor host for 10 s (at most 5 minutes).
  size_t events = 0;
  for (auto quiet = Clock::now(), give_up = Clock::now() + std::chrono::minutes(5);
       Clock::now() - quiet < std::chrono::seconds(10) && Clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t now = outside.Events().size();
    if (now != events) quiet = Clock::now();
    events = now;
  }

  const std::vector<processorhost::HostEvent> record = outside.Events();
  std::map<std::string, int> reversalsByReference;
  int hostApprovals = 0, hostReversals = 0, notReversed = 0, wronglyReversed = 0;
  for (const auto& event : record) {
    if (event.kind == "REVERSAL") ++hostReversals, ++reversalsByReference[event.reference];
  }
  for (const auto& event : record) {
    if (event.kind != "APPROVAL" && event.kind != "PARTIAL") continue;
    ++hostApprovals;
    const bool received = figures.receivedApprovals.count(event.authCode) != 0;
    const bool reversed = reversalsByReference[event.reference] > 0;
    if (!received && !reversed && notReversed < 10) {
      std::fprintf(stderr, "not reversed: %s ref %s code %c cents %lld auth %s\n", event.kind.c_str(),
                   event.reference.c_str(), event.tranCode, event.cents, event.authCode.c_str());
    }
    notReversed += !received && !reversed;
    wronglyReversed += received && reversed;
  }
  std::sort(figures.latencyMs.begin(), figures.latencyMs.end());
  const auto at = [&](double q) {
    return figures.latencyMs.empty() ? 0.0
                                     : figures.latencyMs[static_cast<size_t>(q * (figures.latencyMs.size() - 1))];
  };
  std::printf("clients %d, %d s, faults %s each of 5\n", clients, seconds, share.c_str());
  std::printf("logins %ld, requests %ld, replies %ld, unanswered %ld, extra frames %ld\n", figures.logins.load(),
              figures.requests.load(), figures.replies.load(), figures.unanswered.load(), figures.extraFrames.load());
  std::printf("host approvals %d, received by the POS %zu, host reversals %d, approvals not received and not "
              "reversed %d, received and reversed %d\n",
              hostApprovals, figures.receivedApprovals.size(), hostReversals, notReversed, wronglyReversed);
  std::printf("server memory (MiB) through the run:%s\n", rssSeries.c_str());
  std::printf("latency p50 %.0f ms, p99 %.0f ms; server memory after warm-up %ld KiB, at the end %ld KiB, peak "
              "%ld KiB (high-water %ld KiB)\n",
              at(0.5), at(0.99), warmRss, endRss, peakRss, RssKiB(server.Pid(), "VmHWM:"));
  // The card data the clients sent never reaches the log.
  const std::string log = testsupport::ReadLogFolder();
  int leaks = 0;
  for (const std::string& secret : {std::string(kPan), std::string(kTrack), std::string("1234567890ABCDEF"),
                                   "ExpDate=" + std::string(kExpiry), "CVVData=" + std::string(kCvv)}) {
    if (log.find(secret) != std::string::npos) {
      std::printf("the log holds %s\n", secret.c_str());
      ++leaks;
    }
  }
  std::printf("log %zu bytes scanned for card data: %d found\n", log.size(), leaks);
  const bool ok = leaks == 0 && figures.unanswered == 0 && figures.extraFrames == 0 && notReversed == 0 && wronglyReversed == 0;
  std::printf("%s\n", ok ? "soak: every request answered once, the approvals balance" : "soak: FAILED");
  return ok ? 0 : 1;
}
