/*
 * Runs the archive from end to end in temporary folders: one test sends values and leaves a log
 * behind, then reads the archive, and the other shows that a relative folder turns it all off. The
 * outer folder holds the archive and the variable, so it must outlive the inner one, whose removal
 * does the copying.
 */
#include "testsupport/log_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/pos_request.h"
#include "testsupport/reader_block.h"
#include "testsupport/temp_folder.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(LogArchiveTest, KeepsTheDayLogsOfAFolderAndTheSensitiveValuesSent) {
  TempFolder outer;
  const std::string archive = outer.File("archive");
  outer.SetEnv("QRV_LOG_ARCHIVE", archive);
  {
    // The inner folder goes at the end of this block, so its log is in the archive before the
    // checks below look for it.
    TempFolder inner;
    fs::create_directory("QUORVEL_LOGS");
    std::ofstream("QUORVEL_LOGS/QRV12192026.log") << "a day's log\r\n";
    const PosRequest request{{"AcctNo", "4111111111111111"}, {"ExpDate", "1225"}, {"Purchase", "10.00"}};
    (void)request.Payload();
    (void)AssembleRequestFrame("AcctNo=5500000000000004", '2', "", "");
    (void)EncipherReaderData(std::string(16, '\x01'), std::string(10, '\x02'), ";4111111111111111=2512?");
  }
  std::vector<fs::path> logs;
  for (const auto& entry : fs::recursive_directory_iterator(archive + "/logs"))
    if (entry.is_regular_file()) logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(FileText(logs[0]), "a day's log\r\n");
  EXPECT_NE(logs[0].string().find("/logs/log_archive_test/"), std::string::npos) << logs[0];

  const std::string ledger = FileText(archive + "/" + kLedgerFile);
  // The whole text is compared, so the order of sending counts and Purchase, which is not a
  // sensitive key, must be absent.
  EXPECT_EQ(ledger,
            "AcctNo\t4111111111111111\nExpDate\t1225\nAcctNo\t5500000000000004\n"
            "ReaderData\t;4111111111111111=2512?\n");
}

TEST(LogArchiveTest, DoesNothingWithoutAnAbsoluteFolder) {
  TempFolder folder;
  folder.SetEnv("QRV_LOG_ARCHIVE", "archive");
  EXPECT_EQ(LogArchiveFolder(), "");
  RecordSentValue("AcctNo", "4111111111111111");
  EXPECT_FALSE(fs::exists("archive"));
}

}  // namespace
}  // namespace testsupport
