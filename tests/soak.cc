// Soak: POS clients send credit Sales (some allowing a partial approval) and Returns, debit and
// EBT Sales through the server program to the stand-ins for a while, the transport service
// faulting a share of the exchanges (delays past the exchange budget, no answers, drops, HTTP
// errors, reversing return codes). For a stretch in the middle of the run the transport service
// is down, so the records go out through the modem on a simulated line instead; at its end the
// modem goes, and the Internet comes back. Then it checks
// that every request got exactly one reply, that every approval the processor host gave and the
// POS never received was reversed (and no received one was), that the amounts the POS saw
// approved are the ones the processor host approved, and that the daily log holds none of the
// card data sent, and prints the figures. Exit status 0 when all holds.
//
//   soak [--clients 200] [--seconds 600] [--fault-percent 1]   (each of the five faults)
//        [--fault LINE ...]                                      (fault script lines instead)
//        [--modem-percent 10]                                    (share of the run on the modem; 0: none)
//        [--server window|interfaces]                            (qrv_server, or host_link_server)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/processor_balance.h"

#include "tests/host_link_fixture.h"
#include "tests/soak_server.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace hostlink_test;
using Clock = std::chrono::steady_clock;

// Longer than a record can wait behind the others on the one modem line.
constexpr uint32_t kFinalReplyWaitMs = 600000;
// Longer than a reversal's exchange budget, so a reversal still waiting for its answer is not
// taken for a settled one.
constexpr auto kSettledAfter = std::chrono::seconds(60);
constexpr int kRssSampleSeconds = 30;

struct Figures {
  std::mutex lock;
  std::vector<double> latencyMs;                  // guarded by lock
  std::map<std::string, long long> receivedCents;  // approved cents the POS saw, by auth code; guarded by lock
  std::atomic<long> requests{0}, replies{0}, unanswered{0}, extraFrames{0}, logins{0}, partials{0};
};

PosRequest Pick(std::mt19937& random) {
  const int cents = std::uniform_int_distribution<int>(100, 9999)(random);
  const std::string amount = std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
  switch (random() % 4) {
    case 0: {
      PosRequest sale = CreditSale(amount);
      return random() % 2 == 0 ? sale : sale.Set("PartialAuth", "Allow");
    }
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
      const PosRequest request = Pick(random);
      if (!client.SendRequest(request)) break;
      PosReply reply = client.NextReply(kFinalReplyWaitMs);
      if (reply.ok && Text(reply).rfind("Queued:", 0) == 0) reply = client.NextReply(kFinalReplyWaitMs);
      if (!reply.ok) {
        ++figures.unanswered;
        break;
      }
      ++figures.replies;
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // Full and partial approvals carry the host's approval code and the amount approved.
      const std::string authCode = reply.Value("TranResponse/AuthCode");
      const long long approved = Cents(reply.Value("TranResponse/Amount/Authorize"));
      if (!authCode.empty() && approved < Cents(reply.Value("TranResponse/Amount/Purchase"))) ++figures.partials;
      std::lock_guard guard(figures.lock);
      figures.latencyMs.push_back(ms);
      if (!authCode.empty()) figures.receivedCents[authCode] = approved;
    }
    if (!client.NextFrame(0).empty()) ++figures.extraFrames;
  }
}

long StatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}
int Option(int argc, char** argv, const std::string& name, int fallback) {
  return std::atoi(Option(argc, argv, name, std::to_string(fallback)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = Option(argc, argv, "--clients", 200);
  const int seconds = Option(argc, argv, "--seconds", 600);
  const std::string share = std::to_string(Option(argc, argv, "--fault-percent", 1)) + "%";
  const int modemPercent = std::clamp(Option(argc, argv, "--modem-percent", 10), 0, 50);
  const std::string serverKind = Option(argc, argv, "--server", "window");
  if (serverKind != "window" && serverKind != "interfaces") {
    std::fprintf(stderr, "soak: --server is window or interfaces\n");
    return 2;
  }

  std::vector<std::string> faults;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--fault") faults.insert(faults.end(), {"--fault", argv[i + 1]});
  }
  if (faults.empty()) {
    for (const char* fault : {"delay 40000", "noanswer", "drop", "http 500", "returncode 205"})
      faults.insert(faults.end(), {"--fault", "transaction " + share + " " + fault});
  }
  testsupport::TempFolder folder;
  SoakServer server(folder, serverKind == "window", modemPercent > 0);
  if (!server.Start(faults)) return 2;

  Figures figures;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  // The Internet is down from 40% of the run for the modem's share.
  const auto cutAt = start + std::chrono::seconds(seconds) * 2 / 5;
  const auto restoreAt = cutAt + std::chrono::seconds(seconds) * modemPercent / 100;
  bool cut = false, restored = modemPercent == 0, internetBack = true;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(RunClient, server.Port(), 1000u + i, deadline, std::ref(figures));
  }
  long peakRss = 0;
  std::string rssSeries;
  for (auto sampleAt = start + std::chrono::seconds(kRssSampleSeconds); Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rss = StatusKiB(server.Pid(), "VmRSS:");
    peakRss = std::max(peakRss, rss);
    if (Clock::now() >= sampleAt) {
      rssSeries += " " + std::to_string(rss / 1024);
      sampleAt += std::chrono::seconds(kRssSampleSeconds);
    }
    if (!cut && !restored && Clock::now() >= cutAt) {
      server.CutInternet();
      cut = true;
    }
    if (cut && !restored && Clock::now() >= restoreAt) {
      internetBack = server.EndOutage();
      if (!internetBack) std::fprintf(stderr, "soak: the transport service did not come back\n");
      restored = true;
    }
  }
  for (auto& thread : threads) thread.join();
  const long endRss = StatusKiB(server.Pid(), "VmRSS:");

  // The reversals settle: nothing new at the processor host for a while (at most 10 minutes).
  size_t events = 0;
  for (auto quiet = Clock::now(), giveUp = Clock::now() + std::chrono::minutes(10);
       Clock::now() - quiet < kSettledAfter && Clock::now() < giveUp;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t now = server.Outside().Events().size();
    if (now != events) quiet = Clock::now();
    events = now;
  }
  const long highWater = StatusKiB(server.Pid(), "VmHWM:");
  const modem::ModemLog modem = server.ModemSeen();
  const Balance balance = Reckon(server.Outside().Events(), figures.receivedCents);
  server.Stop();

  std::sort(figures.latencyMs.begin(), figures.latencyMs.end());
  const auto at = [&](double q) {
    return figures.latencyMs.empty() ? 0.0
                                     : figures.latencyMs[static_cast<size_t>(q * (figures.latencyMs.size() - 1))];
  };
  std::printf("server %s, clients %d, %d s, faults %s each of 5, Internet down for %d%% of the run\n",
              serverKind.c_str(), clients, seconds, share.c_str(), modemPercent);
  std::printf("logins %ld, requests %ld, replies %ld, unanswered %ld, extra frames %ld\n", figures.logins.load(),
              figures.requests.load(), figures.replies.load(), figures.unanswered.load(), figures.extraFrames.load());
  std::printf("modem calls %d, dial exchanges %zu\n", modem.calls, modem.requests.size());
  std::printf("host approvals %d (partial %d), received by the POS %zu (partial %ld), host reversals %d, approvals "
              "not received and not reversed %d, received and reversed %d, amounts differing %d\n",
              balance.hostApprovals, balance.hostPartials, figures.receivedCents.size(), figures.partials.load(),
              balance.hostReversals, balance.notReversed, balance.wronglyReversed, balance.amountsDiffer);
  std::printf("approved and not reversed at the host %lld cents, approved as the POS saw it %lld cents\n",
              balance.hostOpenCents, balance.posCents);
  std::printf("server memory (MiB) every %d s:%s\n", kRssSampleSeconds, rssSeries.c_str());
  std::printf("latency p50 %.0f ms, p99 %.0f ms; server memory at the end %ld KiB, peak %ld KiB (high-water %ld KiB)\n",
              at(0.5), at(0.99), endRss, peakRss, highWater);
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
  const bool dialed = modemPercent == 0 || modem.requests.size() > 0;
  const bool ok = leaks == 0 && figures.unanswered == 0 && figures.extraFrames == 0 && balance.Holds() && dialed &&
                  internetBack;
  std::printf("%s\n", ok ? "soak: every request answered once, the approvals balance" : "soak: FAILED");
  return ok ? 0 : 1;
}
