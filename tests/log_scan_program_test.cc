// The log scan program on the archive the suite keeps and on a plain folder of day logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/temp_folder.h"

namespace {

const char kClean[] = "[10:00:00]Request ->[AcctNo=XXXXXXXXXXXX1111 Purchase=10.00] from 127.0.0.1\r\n";
// The number passes the Luhn check (8 + 7 × 2 + 8 = 30), so the scan reports it even without a
// ledger. It stays an array, not a pointer, because a case below takes its byte count from sizeof.
const char kLeak[] = "[10:00:01]Request ->[AcctNo=4111111111111111 Purchase=10.00] from 127.0.0.1\r\n";

struct LogFile {
  std::string path;  // below the scanned folder; its folders are made
  std::string text;
};

// The folder itself must exist already. Results of mkdir are ignored, so a parent that an earlier
// file made does no harm.
void Write(const std::string& folder, const LogFile& file) {
  const std::string path = folder + "/" + file.path;
  // The search starts past the slash that joins folder and file. For "logs/qrv_server/x.log" it
  // makes "logs", then "logs/qrv_server"; no slash follows the file name, so that never becomes a
  // folder.
  for (size_t at = path.find('/', folder.size() + 1); at != std::string::npos; at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0700);
  }
  std::ofstream(path) << file.text;
}

TEST(LogScanProgramTest, ScansTheArchiveAndAPlainLogFolder) {
  // The folders below hold planted card numbers, not the server's logs: kept out of the archive
  // that the suite's scan reads.
  unsetenv("QRV_LOG_ARCHIVE");
  struct Case {
    const char* name;
    std::vector<LogFile> files;
    // 0 needs at least one log read and no finding; an empty scan gives 1, like a leak.
    int exitCode;
    std::string shown;  // in the output
  };
  const std::string day = "QRV12192026.log";
  // A "logs/" path switches the program to archive mode; without one, only files ending in .log
  // count, so the card number in stan.dat adds no second finding.
  const std::vector<Case> cases = {
      {"archive, clean", {{"logs/qrv_server/Case.1.1/" + day, kClean}}, 0, "1 day logs"},
      {"archive, card number in clear",
       {{"logs/qrv_server/Case.1.1/" + day, std::string(kClean) + kLeak}},
       1,
       "logs/qrv_server/Case.1.1/" + day + ":2: "},
      {"archive, ledger value in clear",
       {{"sent_values.txt", "DriversLicense\tD7654321\n"},
        {"logs/qrv_server/Case.1.1/" + day, "[10:00:02]DriversLicense=D7654321\r\n"}},
       1,
       "against 1 sent values: 1 findings"},
      {"plain QUORVEL_LOGS, clean", {{day, kClean}, {"QRV12182026_ALT.log", kClean}}, 0, "2 day logs"},
      {"plain QUORVEL_LOGS, card number in clear", {{day, kLeak}}, 1, day + ":1: "},
      {"working folder: only the day logs count",
       {{"QUORVEL_LOGS/" + day, kLeak}, {"stan.dat", "4111111111111111\n"}},
       1,
       "1 day logs (" + std::to_string(sizeof kLeak - 1) + " bytes) against 0 sent values: 1 findings"},
      {"no day log", {{"notes.txt", kClean}}, 1, "no day log in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's files out of the next one's counts.
    testsupport::TempFolder folder;
    for (const LogFile& file : c.files) Write(folder.Path(), file);
    const testsupport::ProgramRun run = testsupport::RunProgram(std::string(LOG_SCAN_PROGRAM) + " " + folder.Path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    // The "no day log in" text goes to stderr, so the output searched has to include that stream.
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("4111111111111111"), std::string::npos) << "a finding never shows the number";
  }
}

}  // namespace
