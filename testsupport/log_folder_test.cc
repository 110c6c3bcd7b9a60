/*
 * Tries the log folder helpers against files the test writes itself, first without a folder, then
 * with a second file that appears late. The last test checks the polling alone.
 */
#include "testsupport/log_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testsupport/temp_folder.h"

namespace testsupport {
namespace {

TEST(LogFolderTest, ReadsEveryFileAndWaitsForALateLine) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  EXPECT_EQ(ReadLogFolder(), "") << "no folder yet";
  EXPECT_FALSE(LogHas("anything", 20));

  std::filesystem::create_directory("QUORVEL_LOGS");
  std::ofstream("QUORVEL_LOGS/a.log", std::ios::binary) << "first\r\n";
  // The second file comes about 30 ms after the thread starts, so LogHas normally has to poll more
  // than once to find it.
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::ofstream("QUORVEL_LOGS/b.log", std::ios::binary) << "second\r\n";
  });
  EXPECT_TRUE(LogHas("second\r\n"));
  late.join();
  EXPECT_NE(ReadLogFolder().find("first\r\n"), std::string::npos);
  EXPECT_FALSE(LogHas("third", 20));
}

TEST(LogFolderTest, EventuallyGivesUpWhenTheTimeIsOut) {
  int calls = 0;
  // The condition fails twice and holds on the third call; the count shows that polling stops
  // there.
  EXPECT_TRUE(Eventually([&calls] { return ++calls == 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(Eventually([] { return false; }, 20));
}

}  // namespace
}  // namespace testsupport
