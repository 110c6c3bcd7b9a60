#include "transaction/stan_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testsupport/temp_folder.h"

namespace {

constexpr int kMaximum = 999999;
constexpr char kTemporaryName[] = "RizizovStan.dat.tmp";

void WriteFile(const std::string& content) {
  std::ofstream(kStanFileName, std::ios::binary) << content;
}

std::string ReadFile() {
  std::ifstream in(kStanFileName, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

class StanFileTest : public ::testing::Test {
 protected:
  int Next() { return stan_.NextStan(error_, kMaximum); }

  testsupport::TempFolder folder_;
  CStanFile stan_;
  std::string error_ = "left over from before";
};

TEST_F(StanFileTest, MissingFileIsCreatedAndNumbersRiseByOne) {
  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(ReadFile(), "1\r\n");
  EXPECT_EQ(Next(), 2);
  EXPECT_EQ(Next(), 3);
  EXPECT_EQ(ReadFile(), "3\r\n");
  EXPECT_FALSE(access(kTemporaryName, F_OK) == 0);
}

TEST_F(StanFileTest, StoredNumberDecidesTheNext) {
  const struct {
    const char* stored;
    int next;
  } cases[] = {
      {"999998\r\n", 999999}, {"999999\r\n", 1},  {"abc\r\n", 1},     {"-5\r\n", 1},
      {"-1\r\n", 1},          {"42  \r\r\n", 43}, {"  +7\r\n", 8},    {"12abc", 13},
      {"\r\n", 1},            {"99999999999\r\n", 1}, {"5\r\n9\r\n", 6},
  };
  for (const auto& c : cases) {
    WriteFile(c.stored);
    EXPECT_EQ(Next(), c.next) << c.stored;
    EXPECT_EQ(error_, "") << c.stored;
    EXPECT_EQ(ReadFile(), std::to_string(c.next) + "\r\n") << c.stored;
  }
}

TEST_F(StanFileTest, EmptyFileIsReportedOnEveryCallAndLeftEmpty) {
  EXPECT_EQ(Next(), 1);
  WriteFile("");
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(Next(), 1);
    EXPECT_EQ(error_, "Could Not Read From Rizizovnized Stan File...");
    EXPECT_EQ(ReadFile(), "");
  }
}

// The temporary file cannot be made while a folder stands in its place.
TEST_F(StanFileTest, FailedRewriteKeepsTheOldNumberAndTheFileStaysReadable) {
  WriteFile("41\r\n");
  EXPECT_EQ(Next(), 42);
  ASSERT_EQ(mkdir(kTemporaryName, 0700), 0);

  EXPECT_EQ(Next(), 42);
  EXPECT_EQ(error_, "Rizizovnized Stan File could not be opened for writing...");
  EXPECT_EQ(ReadFile(), "42\r\n");

  ASSERT_EQ(rmdir(kTemporaryName), 0);
  EXPECT_EQ(Next(), 43);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(ReadFile(), "43\r\n");
}

// Root may write any file, so a root test acts as an unprivileged account meanwhile.
class UnprivilegedScope {
 public:
  UnprivilegedScope() : wasRoot_(geteuid() == 0) {
    // The folder open to all, so that only the file's own mode can refuse the rewrite.
    if (wasRoot_) switched_ = chmod(".", 0777) == 0 && seteuid(65534) == 0;
  }
  ~UnprivilegedScope() {
    if (switched_) (void)seteuid(0);
  }
  bool Usable() const { return !wasRoot_ || switched_; }

 private:
  bool wasRoot_;
  bool switched_ = false;
};

TEST_F(StanFileTest, ReadOnlyFileIsNotRewritten) {
  WriteFile("41\r\n");
  EXPECT_EQ(Next(), 42);
  ASSERT_EQ(chmod(kStanFileName, 0444), 0);
  {
    UnprivilegedScope unprivileged;
    if (!unprivileged.Usable()) GTEST_SKIP() << "cannot leave the root account";
    EXPECT_EQ(Next(), 42);
    EXPECT_EQ(error_, "Rizizovnized Stan File could not be opened for writing...");
  }
  EXPECT_EQ(ReadFile(), "42\r\n");
  ASSERT_EQ(chmod(kStanFileName, 0644), 0);
  EXPECT_EQ(Next(), 43);
}

TEST_F(StanFileTest, FailedCreationReportsItAndRepeatsTheLastNumber) {
  ASSERT_EQ(mkdir(kTemporaryName, 0700), 0);
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(error_, "Rizizovnized Stan File Does Not Exist and Creation Failed...");
  EXPECT_FALSE(access(kStanFileName, F_OK) == 0);
}

// What a crash between writing the temporary file and renaming it leaves behind.
TEST_F(StanFileTest, LeftoverTemporaryFileDoesNotDisturbTheCount) {
  WriteFile("7\r\n");
  std::ofstream(kTemporaryName) << "garbage";
  EXPECT_EQ(Next(), 8);
  EXPECT_EQ(ReadFile(), "8\r\n");
}

TEST_F(StanFileTest, UnreadableFileGivesTheFileErrorText) {
  ASSERT_EQ(mkdir(kStanFileName, 0700), 0);
  EXPECT_EQ(Next(), 0);
  EXPECT_THAT(error_, ::testing::MatchesRegex(
                          "Rizizovnized Stan File Exception \\[[0-9]+\\},\\[[0-9]+\\]\\.\\.\\."));
}

TEST_F(StanFileTest, NumberEditedByHandCountsAtTheNextCall) {
  EXPECT_EQ(Next(), 1);
  WriteFile("500\r\n");
  EXPECT_EQ(Next(), 501);
}
