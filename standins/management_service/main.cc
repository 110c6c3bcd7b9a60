// The management-service stand-in as a program: serves until it is interrupted and prints what
// each client sent.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "standins/management_service/management_service.h"
#include "testsupport/test_certificates.h"
#include "testsupport/stop_signal.h"

namespace {

// FS shown as " | " so that a request fits one readable line.
std::string Printable(const std::string& body) {
  // Both arms are built as std::string so that the conditional has one type; a plain char next to
  // a string literal would not compile.
  std::string text;
  for (char c : body) text += c == 0x1C ? std::string(" | ") : std::string(1, c);
  return text;
}

const char kUsage[] =
    "usage: management_service [--param N=VALUE]... [--params FILE] [--fault NAME[=ARG]] [--fault-connections N]\n"
    "                          [--challenge HEX] [--primary ADDRESS] [--primary-mode refuse|close|silent]\n"
    "                          [--silence MS] [--port N] [--cert FILE --key FILE | --cert-dir DIR]\n";

}  // namespace

int main(int argc, char** argv) {
  mgmtservice::ServiceOptions options;
  std::string error;
  if (!mgmtservice::ParseServiceArgs(argc, argv, options, error)) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), kUsage);
    return 1;
  }
  // Lives until main returns and doubles as a flag: it stays null when the caller brought a
  // certificate, and then no trust store is printed below.
  std::unique_ptr<testsupport::TestCa> ca;
  if (options.cert.certFile.empty()) {
    if (options.certFolder.empty()) {
      // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
      // pointer to a literal.
      char folder[] = "/tmp/management_service.XXXXXX";
      if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
      }
      options.certFolder = folder;
    }
    ca = std::make_unique<testsupport::TestCa>(options.certFolder, "management-service");
    std::vector<std::string> names = {"localhost", "127.0.0.1"};
    if (!options.primaryAddress.empty()) names.push_back(options.primaryAddress);
    // A server certificate is asked for only once the CA is usable; the test below then catches
    // either failure, since an empty certFile means none was issued.
    if (ca->Ok()) options.cert = ca->IssueServer("management-service", names);
    if (!ca->Ok() || options.cert.certFile.empty()) {
      std::fprintf(stderr, "cannot make the certificates in %s\n", options.certFolder.c_str());
      return 1;
    }
  }

  mgmtservice::ManagementService service(options, [](const std::string& kind, const std::string& body) {
    std::printf("%s: %s\n", kind.c_str(), Printable(body).c_str());
    // Flushed for each message, so that a reader on a pipe sees it at once and not when the buffer
    // fills.
    std::fflush(stdout);
  });
  if (!service.Start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  testsupport::CatchStopSignals();
  // The port can be printed only after Start, which learns it from the listening socket; with port
  // 0 this line is how a caller finds it.
  std::printf("management service on 127.0.0.1 port %u", service.Port());
  if (!options.primaryAddress.empty()) std::printf(" (primary %s)", options.primaryAddress.c_str());
  if (ca) std::printf(", trust store %s", ca->CertFile().c_str());
  std::printf("\n");
  std::fflush(stdout);

  testsupport::StopSignalled(-1);
  // Stop joins the service's threads, so no sink call can still be running when main returns.
  service.Stop();
  return 0;
}
