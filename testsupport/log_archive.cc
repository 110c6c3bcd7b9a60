/*
 * Copies a test's day logs into the archive folder and keeps a ledger of the sensitive values
 * sent. Both paths ask LogArchiveFolder first and do nothing when it answers "". RecordSentItems
 * splits a request and passes the sensitive values to RecordSentValue, which drops repeats and
 * appends the rest to the ledger.
 */
#include "testsupport/log_archive.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "testsupport/pos_frame_chars.h"

namespace testsupport {
namespace {

// Keys are compared exactly, case included. The ledger and the scanner's masking both go by this
// list, so a new sensitive key must be added here.
const std::array<const char*, 9> kSensitiveKeys = {"Track2",  "AcctNo",    "ExpDate",
                                                   "CVVData", "PINBlock",  "RawTOAD",
                                                   "RoutingNo", "DriversLicense", "DateOfBirth"};

// The test case that ctest runs in this process (its --gtest_filter), or "run".
std::string TestCaseName() {
  // The kernel separates the arguments with NUL bytes, hence the NUL as the line end for getline.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string prefix = "--gtest_filter=";
  for (std::string argument; std::getline(cmdline, argument, '\0');) {
    if (argument.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = argument.substr(prefix.size());
    for (char& c : name) {
      // The name becomes one folder name: a slash, as in parameterized tests, would otherwise make
      // a subfolder.
      if (c == '/' || c == '*' || c == ':') c = '_';
    }
    return name;
  }
  return "run";
}

}  // namespace

std::string LogArchiveFolder() {
  const char* folder = getenv("QRV_LOG_ARCHIVE");
  if (folder == nullptr || folder[0] != '/') return "";
  return folder;
}

void ArchiveLogFolder(const std::string& workFolder) {
  const std::string archive = LogArchiveFolder();
  if (archive.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path logs = fs::path(workFolder) / "QUORVEL_LOGS";
  // With the error code passed, a missing log folder is simply nothing to copy and does not throw.
  if (!fs::is_directory(logs, ec) || fs::is_empty(logs, ec)) return;
  static std::atomic<int> count{0};
  // The process id separates parallel test processes, and the counter separates the folders of one
  // process.
  const fs::path target = fs::path(archive) / "logs" / program_invocation_short_name /
                          (TestCaseName() + "." + std::to_string(getpid()) + "." + std::to_string(++count));
  fs::create_directories(target, ec);
  fs::copy(logs, target, fs::copy_options::recursive, ec);
}

bool IsSensitiveKey(const std::string& key) {
  for (const char* sensitive : kSensitiveKeys) {
    if (key == sensitive) return true;
  }
  return false;
}

void RecordSentItems(const std::string& items) {
  if (LogArchiveFolder().empty()) return;
  std::size_t start = 0;
  // The last item has no separator after it: its end becomes items.size(), start then moves one
  // past that, and the loop ends.
  while (start <= items.size()) {
    std::size_t end = items.find(kPosFs, start);
    if (end == std::string::npos) end = items.size();
    const std::size_t equals = items.find('=', start);
    // An item without '=' is skipped, since the '=' found then lies in a later item or nowhere.
    // Only the first '=' splits, so a track keeps its own '=' in the value.
    if (equals < end) {
      const std::string key = items.substr(start, equals - start);
      if (IsSensitiveKey(key)) RecordSentValue(key, items.substr(equals + 1, end - equals - 1));
    }
    start = end + 1;
  }
}

void RecordSentValue(const std::string& key, const std::string& value) {
  const std::string archive = LogArchiveFolder();
  // A line break inside the value would split its ledger line in two.
  if (archive.empty() || value.empty() || value.find_first_of("\r\n") != std::string::npos) return;
  const std::string line = key + "\t" + value + "\n";
  const std::string path = archive + "/" + kLedgerFile;
  // The soak sends the same few values thousands of times: each goes in once per process.
  static std::mutex mutex;
  static std::unordered_set<std::string> recorded;
  std::lock_guard<std::mutex> lock(mutex);
  // The path is part of the entry, so a value already written to one archive is still written when
  // the variable names another.
  if (!recorded.insert(path + "\n" + line).second) return;
  std::error_code ec;
  std::filesystem::create_directories(archive, ec);
  // Mode 0600 because the ledger holds the values in clear; O_APPEND puts each write at the
  // current end of the file.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write of a short line: appends of parallel test processes do not mix.
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace testsupport
