#include "transaction/stan_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "testsupport/log_folder.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_folder.h"

namespace {

using ::testing::HasSubstr;
using testsupport::FileText;

constexpr int kMaximum = 999999;
constexpr int kBlock = CStanFile::kBlockSize;
constexpr char kTemporaryName[] = "RizizovStan.dat.tmp";
constexpr char kMarkTemporaryName[] = "RizizovStanMark.dat.tmp";

void WriteFile(const char* path, const std::string& content) { ASSERT_TRUE(testsupport::SaveFileText(path, content)); }

bool Exists(const char* path) { return access(path, F_OK) == 0; }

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

}  // namespace

class StanFileTest : public ::testing::Test {
 protected:
  int Next() { return stan_.NextStan(error_, kMaximum); }
  // Hands out the rest of the current block, checking that the numbers rise by one.
  void UseUpTo(int last) {
    for (int expected = lastSeen_ + 1; expected <= last; ++expected) ASSERT_EQ(lastSeen_ = Next(), expected);
  }
  int NextSeen() { return lastSeen_ = Next(); }

  testsupport::TempFolder folder_;
  CStanFile stan_;
  std::string error_ = "left over from before";
  int lastSeen_ = 0;
};

TEST_F(StanFileTest, ABlockIsReservedInBothFilesAndHandedOutFromMemory) {
  EXPECT_EQ(NextSeen(), 1);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(FileText(kStanFileName), "100\r\n");
  EXPECT_EQ(FileText(kStanMarkFileName), "100\r\n");
  UseUpTo(kBlock - CStanFile::kReserveAheadAt - 1);
  EXPECT_EQ(FileText(kStanFileName), "100\r\n") << "the next block is not reserved before half the block is used";
  // The next block is reserved while the rest of this one is handed out.
  UseUpTo(kBlock - CStanFile::kReserveAheadAt);
  EXPECT_TRUE(testsupport::Eventually([] { return FileText(kStanMarkFileName) == "200\r\n"; }, 5000));
  EXPECT_EQ(FileText(kStanFileName), "200\r\n");
  // Crossing into it writes nothing: it goes on even where the files could not be written now.
  ASSERT_EQ(mkdir(kTemporaryName, 0700), 0);
  UseUpTo(kBlock + 1);
  EXPECT_EQ(error_, "");
  ASSERT_EQ(rmdir(kTemporaryName), 0);
  // A restart goes on above the reserved blocks, never inside them.
  std::string error;
  EXPECT_EQ(CStanFile().NextStan(error, kMaximum), 2 * kBlock + 1);
}

TEST_F(StanFileTest, StoredNumberDecidesTheNext) {
  const struct {
    const char* stored;
    int next;
    const char* fileAfter;
  } cases[] = {
      {"0\r\n", 1, "100\r\n"},          {"41\r\n", 42, "141\r\n"},     {"42  \r\r\n", 43, "142\r\n"},
      {"  +7\r\n", 8, "107\r\n"},       {"5\r\n9\r\n", 6, "105\r\n"},  {"999950\r\n", 999951, "999999\r\n"},
      {"999999\r\n", 1, "100\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(kStanFileName, c.stored);
    CStanFile stan;
    EXPECT_EQ(stan.NextStan(error_, kMaximum), c.next) << c.stored;
    EXPECT_EQ(error_, "") << c.stored;
    EXPECT_EQ(FileText(kStanFileName), c.fileAfter) << c.stored;
    EXPECT_EQ(FileText(kStanMarkFileName), c.fileAfter) << c.stored;
  }
}

TEST_F(StanFileTest, NumberingWrapsAfterTheMaximum) {
  WriteFile(kStanFileName, "999997\r\n");
  lastSeen_ = 999997;
  UseUpTo(kMaximum);
  EXPECT_EQ(Next(), 1);
  EXPECT_EQ(FileText(kStanFileName), "100\r\n");
}

// Each way the file can be damaged; the copy written with the last reservation holds 300.
const struct Damage {
  const char* name;
  const char* content;  // nullptr: a folder in the file's place
  const char* found;    // what the log must say was found
} kDamages[] = {
    {"empty", "", "Could Not Read From Rizizovnized Stan File..."},
    {"blank line", "\r\n", "holds no valid number [\\r\\n]"},
    {"garbled", "abc\r\n", "holds no valid number [abc\\r\\n]"},
    {"trailing text", "12abc", "holds no valid number [12abc]"},
    {"negative", "-5\r\n", "holds no valid number [-5\\r\\n]"},
    {"above the maximum", "1000000\r\n", "holds no valid number [1000000\\r\\n]"},
    {"oversized", "99999999999\r\n", "holds no valid number [99999999999\\r\\n]"},
    {"folder", nullptr, "Rizizovnized Stan File Exception ["},
};

void Damage(const struct Damage& damage) {
  std::remove(kStanFileName);
  if (damage.content) {
    WriteFile(kStanFileName, damage.content);
  } else {
    ASSERT_EQ(mkdir(kStanFileName, 0700), 0);
  }
}

TEST_F(StanFileTest, DamagedFileRecoversAboveTheKeptCopy) {
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    rmdir(kStanFileName);
    WriteFile(kStanFileName, "200\r\n");
    WriteFile(kStanMarkFileName, "300\r\n");
    Damage(damage);

    CStanFile stan;
    EXPECT_EQ(stan.NextStan(error_, kMaximum), 301);
    EXPECT_THAT(error_, HasSubstr(damage.found));
    EXPECT_THAT(error_, HasSubstr("Numbering goes on above 300, kept in RizizovStanMark.dat..."));
    EXPECT_EQ(FileText(kStanMarkFileName), "400\r\n");
    // Repaired where it can be replaced; a folder stays, and the copy alone keeps the mark.
    if (damage.content) {
      EXPECT_EQ(FileText(kStanFileName), "400\r\n");
    }
    EXPECT_EQ(stan.NextStan(error_, kMaximum), 302);
    EXPECT_EQ(error_, "");
  }
}

TEST_F(StanFileTest, DamagedFileWithNoCopyHandsOutNothing) {
  for (const auto& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    rmdir(kStanFileName);
    Damage(damage);
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(Next(), 0);
      EXPECT_THAT(error_, HasSubstr(damage.found));
      EXPECT_THAT(error_, HasSubstr("No other copy of the number is kept. No number is handed out until "
                                    "RizizovStan.dat is repaired or removed..."));
    }
    if (damage.content) {
      EXPECT_EQ(FileText(kStanFileName), damage.content);
    }
    EXPECT_FALSE(Exists(kStanMarkFileName));
  }
  // A damaged copy is no help either.
  WriteFile(kStanMarkFileName, "x\r\n");
  EXPECT_EQ(Next(), 0);
  EXPECT_THAT(error_, HasSubstr("Rizizovnized Stan Mark File holds no valid number [x\\r\\n]..."));
}

TEST_F(StanFileTest, MissingFileBesideAKeptCopyGoesOnAboveIt) {
  WriteFile(kStanMarkFileName, "700\r\n");
  EXPECT_EQ(Next(), 701);
  EXPECT_EQ(error_,
            "Rizizovnized Stan File Does Not Exist... Numbering goes on above 700, kept in RizizovStanMark.dat...");
  EXPECT_EQ(FileText(kStanFileName), "800\r\n");
}

// The temporary file cannot be made while a folder stands in its place: the write fails as on a
// full disk. The reserved block is still handed out; then nothing until the file can be written.
TEST_F(StanFileTest, FailedReservationHandsOutNothingAndNumberingGoesOnAboveIt) {
  EXPECT_EQ(NextSeen(), 1);
  ASSERT_EQ(mkdir(kTemporaryName, 0700), 0);
  UseUpTo(kBlock);
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(Next(), 0);
    EXPECT_EQ(error_, "Rizizovnized Stan File could not be opened for writing...");
  }
  EXPECT_EQ(FileText(kStanFileName), "100\r\n");
  ASSERT_EQ(rmdir(kTemporaryName), 0);
  EXPECT_EQ(Next(), kBlock + 1);
  EXPECT_EQ(error_, "");

  // The copy that cannot be written refuses the block too, although the file took it; so does
  // the reservation ahead, whose block is skipped.
  lastSeen_ = kBlock + 1;
  ASSERT_EQ(mkdir(kMarkTemporaryName, 0700), 0);
  UseUpTo(2 * kBlock);
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(error_, "Rizizovnized Stan Mark File could not be opened for writing...");
  ASSERT_EQ(rmdir(kMarkTemporaryName), 0);
  EXPECT_EQ(Next(), 4 * kBlock + 1);
  EXPECT_EQ(FileText(kStanMarkFileName), "500\r\n");
}

TEST_F(StanFileTest, ReadOnlyFileIsNotRewritten) {
  WriteFile(kStanFileName, "41\r\n");
  ASSERT_EQ(chmod(kStanFileName, 0444), 0);
  {
    UnprivilegedScope unprivileged;
    if (!unprivileged.Usable()) GTEST_SKIP() << "cannot leave the root account";
    EXPECT_EQ(Next(), 0);
    EXPECT_EQ(error_, "Rizizovnized Stan File could not be opened for writing...");
  }
  EXPECT_EQ(FileText(kStanFileName), "41\r\n");
  ASSERT_EQ(chmod(kStanFileName, 0644), 0);
  EXPECT_EQ(Next(), 42);
  EXPECT_EQ(FileText(kStanFileName), "141\r\n");
}

TEST_F(StanFileTest, FailedCreationReportsItAndHandsOutNothing) {
  ASSERT_EQ(mkdir(kTemporaryName, 0700), 0);
  EXPECT_EQ(Next(), 0);
  EXPECT_EQ(error_, "Rizizovnized Stan File Does Not Exist and Creation Failed...");
  EXPECT_FALSE(Exists(kStanFileName));
  EXPECT_FALSE(Exists(kStanMarkFileName));
}

// What a crash between writing the temporary file and renaming it leaves behind.
TEST_F(StanFileTest, LeftoverTemporaryFileDoesNotDisturbTheCount) {
  WriteFile(kStanFileName, "7\r\n");
  std::ofstream(kTemporaryName) << "garbage";
  EXPECT_EQ(Next(), 8);
  EXPECT_EQ(FileText(kStanFileName), "107\r\n");
}

TEST_F(StanFileTest, FileChangedByHandCountsAtTheNextCall) {
  EXPECT_EQ(Next(), 1);
  WriteFile(kStanFileName, "500\r\n");
  EXPECT_EQ(Next(), 501);
  EXPECT_EQ(FileText(kStanFileName), "600\r\n");
  // Damaged by hand inside a block: numbering goes on above the block, never back into it.
  WriteFile(kStanFileName, "junk");
  EXPECT_EQ(Next(), 601);
  EXPECT_THAT(error_, HasSubstr("holds no valid number [junk]"));
  std::remove(kStanFileName);
  EXPECT_EQ(Next(), 701);
}

// A real full file system: numbering stops at the end of the reserved block and goes on above it
// once there is room again.
TEST_F(StanFileTest, FullFileSystemStopsNumberingUntilThereIsRoom) {
  testsupport::SmallDisk disk(folder_.Path() + "/small", 300);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
  ASSERT_EQ(chdir("small"), 0);
  EXPECT_EQ(NextSeen(), 1);
  disk.Fill();
  UseUpTo(kBlock);
  EXPECT_EQ(Next(), 0);
  EXPECT_THAT(error_, ::testing::MatchesRegex("Rizizovnized Stan File Exception \\[5\\},\\[28\\]\\.\\.\\. \\(.+\\)"));
  EXPECT_EQ(FileText(kStanFileName), "100\r\n");
  std::remove("filler");
  EXPECT_EQ(Next(), kBlock + 1);
}
