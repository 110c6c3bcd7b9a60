// transport_service: the secure transport service stand-in as a program. Makes a test CA and a
// certificate at start, listens on one or more loopback hosts that share one port, prints
// "CA <file>" and "PORT <n>", then serves until it is ended by a signal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "standins/transport_service/transport_service.h"
#include "testsupport/test_certificates.h"
#include "testsupport/stop_signal.h"

namespace {

const char kUsage[] =
    "usage: transport_service [options]\n"
    "  --address A          loopback address of the first host (default 127.0.0.1)\n"
    "  --port N             port of every host (default 0: a free one, printed)\n"
    "  --ping-delay-ms N    the first host waits N ms before each ping answer\n"
    "  --ping-time-ms N     TransactionTimeMs of every ping answer (default 1)\n"
    "  --also A:MS          one more host on address A, ping delay MS (repeatable)\n"
    "  --url URL            a URL of the discovery reply (repeatable; default https://<A>/sd of\n"
    "                       every host)\n"
    "  --cert-name NAME     a name in the certificate (repeatable; default localhost, 127.0.0.1\n"
    "                       and every host address)\n"
    "  --wrong-name         the certificate names only wrong-name.invalid\n"
    "  --ca-dir DIR         where the CA and certificate are made (default a new folder in /tmp)\n"
    "  --tls12              TLS 1.2 only (needed for the renegotiate fault)\n"
    "  --did DID            refuse other DIDs with AuthenticationError\n"
    "  --processor A:PORT   ask a processor_host program (default: one in this process)\n"
    "  --record FILE        the in-process processor host's record file\n"
    "  --processor-delay-ms N  the in-process processor host waits N ms before each answer\n"
    "  --script FILE        fault script\n"
    "  --fault LINE         one fault script line (repeatable)\n"
    "  --seed N             seed of the random faults (default 1)\n";

bool SplitAddress(const std::string& text, std::string& address, long& number) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  address = text.substr(0, colon);
  number = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  return !address.empty();
}

}  // namespace

int main(int argc, char** argv) {
  // Options of the first host, and the pattern that the further hosts are copied from.
  transportservice::ServiceOptions first;
  // Address and ping delay in ms of each --also host.
  std::vector<std::pair<std::string, long>> more;
  std::vector<std::string> urls;
  std::vector<std::string> names;
  std::vector<std::string> faultLines;
  bool wrongName = false;
  std::string caDir;
  std::string processor;
  std::string script;
  processorhost::ProcessorOptions local;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool flag = arg == "--wrong-name" || arg == "--tls12";
    // Only the two flags stand alone. Checking here that a value follows lets the branches below
    // read argv[++i] without a bounds test of their own.
    if (!flag && i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 1;
    }
    std::string pair;
    long number = 0;
    if (arg == "--wrong-name") {
      wrongName = true;
    } else if (arg == "--tls12") {
      first.tls12Only = true;
    } else if (arg == "--address") {
      first.address = argv[++i];
    } else if (arg == "--port") {
      first.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--ping-delay-ms") {
      first.pingDelayMs = std::atoi(argv[++i]);
    } else if (arg == "--ping-time-ms") {
      first.pingTimeMs = std::atoi(argv[++i]);
    } else if (arg == "--also" && SplitAddress(argv[i + 1], pair, number)) {
      // The condition looked at argv[i + 1] without moving i, so a malformed value falls through
      // to the usage text; i moves on only once the pair was accepted.
      more.emplace_back(pair, number);
      ++i;
    } else if (arg == "--url") {
      urls.push_back(argv[++i]);
    } else if (arg == "--cert-name") {
      names.push_back(argv[++i]);
    } else if (arg == "--ca-dir") {
      caDir = argv[++i];
    } else if (arg == "--did") {
      first.did = argv[++i];
    } else if (arg == "--processor") {
      processor = argv[++i];
    } else if (arg == "--record") {
      local.recordFile = argv[++i];
    } else if (arg == "--processor-delay-ms") {
      local.delayMs = std::atoi(argv[++i]);
    } else if (arg == "--script") {
      script = argv[++i];
    } else if (arg == "--fault") {
      faultLines.push_back(argv[++i]);
    } else if (arg == "--seed") {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }

  // All hosts get this same object through their copied options, so exchanges are counted across
  // hosts: "ping 3 drop" hits the third ping overall, whichever host receives it.
  auto faults = std::make_shared<transportservice::FaultScript>(seed);
  std::string error;
  // The file is loaded before the --fault lines are added. As the first matching rule decides, a
  // rule from the file wins over one from the command line.
  if (!script.empty() && !faults->LoadFile(script, error)) {
    std::fprintf(stderr, "transport_service: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : faultLines) {
    if (!faults->AddLine(line, error)) {
      std::fprintf(stderr, "transport_service: %s\n", error.c_str());
      return 1;
    }
  }
  first.faults = faults;

  // Must outlive the services that may call its answerer, so it is declared before hosts and
  // therefore destroyed after them.
  processorhost::ProcessorHost localHost(local);
  std::string processorAddress;
  long processorPort = 0;
  if (processor.empty()) {
    first.processor = localHost.Answerer();
  } else if (SplitAddress(processor, processorAddress, processorPort)) {
    first.processor = processorhost::RemoteProcessorHost(processorAddress, static_cast<uint16_t>(processorPort));
  } else {
    std::fputs(kUsage, stderr);
    return 1;
  }

  if (caDir.empty()) {
    // A writable array, because mkdtemp replaces the X characters in place; caDir then takes the
    // finished name.
    char folder[] = "/tmp/transport_service.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      std::fputs("transport_service: cannot make a folder for the certificates\n", stderr);
      return 1;
    }
    caDir = folder;
  }
  if (names.empty()) {
    names = {"localhost", "127.0.0.1"};
    if (first.address != "127.0.0.1") names.push_back(first.address);
    for (const auto& [address, delay] : more) names.push_back(address);
  }
  // Comes after the defaults so that it replaces the whole list, including names given with
  // --cert-name.
  if (wrongName) names = {"wrong-name.invalid"};
  testsupport::TestCa ca(caDir, "transport");
  first.cert = ca.IssueServer("transport-host", names);
  if (!ca.Ok() || first.cert.certFile.empty()) {
    std::fputs("transport_service: cannot make the certificates\n", stderr);
    return 1;
  }
  if (urls.empty()) {
    urls.push_back("https://" + first.address + "/sd");
    for (const auto& [address, delay] : more) urls.push_back("https://" + address + "/sd");
  }
  first.urls = urls;

  // Set up before the hosts start and before PORT is printed, so that a caller may end the program
  // as soon as it has read the port.
  testsupport::CatchStopSignals();
  std::vector<std::unique_ptr<transportservice::TransportService>> hosts;
  hosts.push_back(std::make_unique<transportservice::TransportService>(first));
  // The first host has to be listening before the others are made: with --port 0 the shared port
  // is known only from it.
  if (!hosts[0]->Ok()) {
    std::fprintf(stderr, "transport_service: %s\n", hosts[0]->LastError().c_str());
    return 1;
  }
  for (const auto& [address, delay] : more) {
    // Certificate, URLs, processor and faults carry over from the first host; only address, port
    // and ping delay differ.
    transportservice::ServiceOptions options = first;
    options.address = address;
    options.port = hosts[0]->Port();
    options.pingDelayMs = static_cast<int>(delay);
    hosts.push_back(std::make_unique<transportservice::TransportService>(options));
    if (!hosts.back()->Ok()) {
      std::fprintf(stderr, "transport_service: %s: %s\n", address.c_str(), hosts.back()->LastError().c_str());
      return 1;
    }
  }
  // Printed only when all hosts listen, so a caller that has read these lines can connect at once.
  // Without the flush, output to a pipe would stay in the buffer while the program waits below.
  std::printf("CA %s\nPORT %u\n", ca.CertFile().c_str(), hosts[0]->Port());
  std::fflush(stdout);
  // Blocks the main thread while the hosts serve on theirs. When it returns, leaving main destroys
  // the hosts, which join their threads before localHost goes.
  testsupport::StopSignalled(-1);
  return 0;
}
