// Scans the log archive that the test suite left (QRV_LOG_ARCHIVE, see the README): every
// archived day log against every value in the ledger of sent values, and for card numbers that
// pass the Luhn check. Prints each finding as file:line and exits 1 when there is any, or when
// the archive holds no log at all (then nothing was kept and nothing proven).
//
// A folder without the archive's logs/ is taken as a plain folder of day logs (a server's
// QUORVEL_LOGS, or a folder that holds one): its *.log files are scanned, against the ledger
// too when one lies in it.
//
//   log_scan <archive folder | log folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/line_file.h"
#include "testsupport/log_archive.h"
#include "testsupport/log_scan.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <archive folder | log folder>\n", argv[0]);
    return 2;
  }
  const fs::path archive = argv[1];
  std::vector<testsupport::SentValue> sent;
  std::string error;
  const fs::path ledger = archive / testsupport::kLedgerFile;
  if (fs::exists(ledger) && !testsupport::ForEachLine(
                                ledger.string(),
                                [&sent](const std::string& line) {
                                  const std::size_t tab = line.find('\t');
                                  if (tab != std::string::npos) sent.push_back({line.substr(0, tab), line.substr(tab + 1)});
                                  return true;
                                },
                                error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const testsupport::LeakScanner scanner(sent);

  const bool archived = fs::is_directory(archive / "logs");
  const fs::path logs = archived ? archive / "logs" : archive;
  std::size_t files = 0, leaks = 0;
  std::uintmax_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file() || (!archived && it->path().extension() != ".log")) continue;
    const std::string text = testsupport::FileText(it->path().string());
    ++files;
    bytes += text.size();
    for (const testsupport::Leak& leak : scanner.Scan(text)) {
      std::printf("%s:%zu: %s\n", it->path().c_str(), leak.line, leak.what.c_str());
      ++leaks;
    }
  }
  std::printf("log scan: %zu day logs (%ju bytes) against %zu sent values: %zu findings\n", files, bytes,
              sent.size(), leaks);
  if (files == 0) std::fprintf(stderr, "log scan: no day log in %s\n", logs.c_str());
  return leaks == 0 && files > 0 ? 0 : 1;
}
