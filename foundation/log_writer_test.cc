/*
 * Tests the log from its pure text scrubs up to the live writer thread, its files and its exit.
 * Most writer tests create the log folder, queue lines inside an inner block and read the file
 * after it, because the writer's destructor waits for the thread and so makes the file complete.
 * The time zone, exit and shared-logger tests change settings of the whole process or use objects
 * that outlive them, so they restore, wait or poll explicitly.
 */
#include "foundation/log_writer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/file_time.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The control characters are FS 0x1c, DC1 0x11, DC2 0x12, RS 0x1e and US 0x1f. The literals are
// split after an escape because a hex escape takes in every hex digit that follows: "\x1c2" would
// be read as one number.
TEST(LogScrubTest, EncryptedFramesAndKeyBlocks) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"[\x1c" "2CIPHER] sent to 10.0.0.5", "[ Encrypted Msg ] sent to 10.0.0.5"},
      {"Got \x1c" "1CIPHER received from 10.0.0.5:3000", "Got  Encrypted Msg ] received from 10.0.0.5:3000"},
      {"\x1c" "2CIPHER sent to x", " Encrypted Msg ] sent to x"},
      // FS "1" is looked for before FS "2".
      {"a\x1c" "2x b\x1c" "1y sent to z", "a\x1c" "2x b Encrypted Msg ] sent to z"},
      // "sent to" is looked for before "received from", wherever each stands.
      {"[\x1c" "2C] received from a sent to b", "[ Encrypted Msg ] sent to b"},
      {"[\x1c" "2CIPHER] no address", "[\x1c" "2CIPHER] no address"},
      // With a frame, key blocks stay.
      {"\x11KEY\x12\x1c" "2C sent to q", "\x11KEY\x12 Encrypted Msg ] sent to q"},
      {"key \x11" "0602ABCD\x12 end", "key  end"},
      {"key \x11" "0602ABCD and more", "key \x11" "0602ABCD and more"},
      {"\x12 before \x11 after \x12 tail", "\x12 before  tail"},
      {"x\x1e" "secret\x1fy", "xy"},
      {"x\x1e" "open only", "x\x1e" "open only"},
      {"\x11" "a\x12-\x1e" "b\x1f-\x11" "c\x12", "--\x11" "c\x12"},  // only the first of each
      {"\x1c" "3 sent to", "\x1c" "3 sent to"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    ScrubEncryptedFrames(line);
    EXPECT_EQ(line, c.expected) << c.line;
  }
}

// Only the first tag goes, together with whatever character follows it, separator or not. In the
// last row that is the X, and the second tag stays.
TEST(LogScrubTest, AdminTagGoesWithTheCharacterAfterIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"A\x1cTranType=Administrative\x1cTranCode=BatchClose", "A\x1cTranCode=BatchClose"},
      {"TranType=Administrative", ""},
      {"x TranType=Administrative", "x "},
      {"TranType=Credit", "TranType=Credit"},
      {"TranType=AdministrativeXTranType=AdministrativeY", "TranType=AdministrativeY"},
  };
  for (auto [line, expected] : cases) {
    ScrubAdminTag(line);
    EXPECT_EQ(line, expected);
  }
}

// A writer whose test may stop logging the way the exit does, without waiting.
class StoppableLogWriter : public CLogWriter {
 public:
  // The object stays alive after this, so a test can still call WriteLog and see it refuse. The
  // destructor sets the same event again, which changes nothing.
  void Stop() { m_evtStop.Set(); }
};

// Takes the local date, or the UTC date when the zone cannot be applied, just as the writer does,
// so both arrive at the same name.
std::string DayFileName(const char* suffix) {
  SystemTimeFields today;
  const uint64_t now = GetSystemTimeAsFileTime();
  if (!FileTimeToLocalTime(now, today)) FileTimeToSystemTime(now, today);
  return FormatText("QUORVEL_LOGS/QRV%02d%02d%04d%s.log", today.month, today.day, today.year, suffix);
}

// Binary mode keeps each CR LF visible to the checks. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Checks the form only: any digits pass, so the tests do not depend on the time of day.
bool IsStamp(const std::string& text) {
  const char* pattern = "[dd:dd:dd]";
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (pattern[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i]) return false;
  }
  return true;
}

// Checks the file holds, after the given start, exactly these entries, each with its own stamp.
void ExpectEntries(const std::string& file, std::size_t start, const std::vector<std::string>& bodies) {
  std::size_t pos = start;
  for (const auto& body : bodies) {
    // An ASSERT in a helper returns from the helper alone, which stops the walk at the first bad
    // entry instead of reporting every later one as shifted.
    ASSERT_TRUE(IsStamp(SafeMid(file, pos, 10))) << "at " << pos << ": " << MidFrom(file, pos);
    pos += 10;
    const std::string entry = body + "\r\n----------\r\n";
    ASSERT_EQ(SafeMid(file, pos, entry.size()), entry);
    pos += entry.size();
  }
  // Reaching exactly the end of the file proves that no extra entry was written.
  EXPECT_EQ(pos, file.size()) << "unexpected tail: " << MidFrom(file, pos);
}

// The framework builds a new fixture for each test, so each one gets its own temporary folder.
class LogWriterTest : public ::testing::Test {
 protected:
  testsupport::TempFolder folder_;
};

TEST_F(LogWriterTest, AppendsScrubbedEntriesWithCrLfToTheDayFile) {
  ASSERT_FALSE(folder_.Path().empty());
  // The writer never creates this folder; without it both file names fail to open and the batch is
  // dropped.
  fs::create_directory("QUORVEL_LOGS");
  const std::string name = DayFileName("");
  // These 9 bytes must survive, which shows that the writer appends; the entries are then checked
  // from offset 9.
  std::ofstream(name, std::ios::binary) << "earlier\r\n";
  {
    // The closing brace of this block joins the writer thread, so the file must not be read before
    // it.
    CLogWriter writer;
    EXPECT_TRUE(WriteLog(&writer, "Server Startup %s", "1.0"));
    EXPECT_TRUE(WriteLog(&writer, "Reply ->[%s] sent to %s", "\x1c" "2CIPHERTEXT", "127.0.0.1"));
    EXPECT_TRUE(WriteLog(&writer, "Key %s done", "\x11" "0602A4\x12"));
    EXPECT_TRUE(WriteLog(&writer, "Request ->[%s]", "TStream\x1cTranType=Administrative\x1cTranCode=BatchClose"));
    EXPECT_TRUE(WriteLog(&writer, "two\nlines %d%%", 100));
  }
  const std::string file = ReadFile(name);
  ASSERT_EQ(SafeMid(file, 0, 9), "earlier\r\n");
  ExpectEntries(file, 9,
                {"Server Startup 1.0", "Reply ->[ Encrypted Msg ] sent to 127.0.0.1", "Key  done",
                 "Request ->[TStream\x1cTranCode=BatchClose]", "two\r\nlines 100%"});
  EXPECT_FALSE(fs::exists(DayFileName("_ALT")));
}

TEST_F(LogWriterTest, UsesTheFallbackFileWhenTheDayFileCannotBeOpened) {
  fs::create_directory("QUORVEL_LOGS");
  fs::create_directory(DayFileName(""));  // a folder by that name cannot be opened as a file
  {
    CLogWriter writer;
    EXPECT_TRUE(WriteLog(&writer, "%s", "to the fallback"));
  }
  ExpectEntries(ReadFile(DayFileName("_ALT")), 0, {"to the fallback"});
}

TEST_F(LogWriterTest, WritesNothingAndCreatesNoFolderWhenTheFolderIsMissing) {
  {
    CLogWriter writer;
    // True means only that the line was queued. The writer finds out later that no file opens, and
    // the caller is not told.
    EXPECT_TRUE(WriteLog(&writer, "%s", "dropped"));
  }
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

TEST_F(LogWriterTest, WritesWhatWasQueuedBeforeTheStopAndRefusesLaterLines) {
  fs::create_directory("QUORVEL_LOGS");
  std::vector<std::string> expected;
  {
    StoppableLogWriter writer;
    // The number of batches these lines fall into depends on timing, but the order does not:
    // pending lines are moved in order and appended in order.
    for (int i = 0; i < 200; ++i) {
      EXPECT_TRUE(WriteLog(&writer, "line %d", i));
      expected.push_back(FormatText("line %d", i));
    }
    // The writer takes the pending lines once more after it sees the stop event, so all 200 lines
    // still reach the file.
    writer.Stop();
    EXPECT_FALSE(WriteLog(&writer, "%s", "after the stop"));
  }
  ExpectEntries(ReadFile(DayFileName("")), 0, expected);
}

TEST_F(LogWriterTest, LinesFromManyThreadsAllArrive) {
  fs::create_directory("QUORVEL_LOGS");
  {
    CLogWriter writer;
    std::vector<std::thread> threads;
    // 4 threads with 250 lines each make 1000 entries. Their order between threads is open, so the
    // test counts separators instead of comparing the text.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&writer, t] {
        for (int i = 0; i < 250; ++i) WriteLog(&writer, "thread %d line %d", t, i);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const std::string file = ReadFile(DayFileName(""));
  std::size_t entries = 0;
  for (std::size_t pos = file.find("\r\n----------\r\n"); pos != std::string::npos;
       pos = file.find("\r\n----------\r\n", pos + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 1000u);
  EXPECT_NE(file.find("thread 3 line 249\r\n"), std::string::npos);
}

// Past the start of the next second, when the writer reads the time zone again.
void SleepIntoTheNextSecond() {
  // The writer keeps the zone's offset for the length of one UTC second. Rounding up to the next
  // second and adding 20 ms puts the next log call into a second for which the offset must be read
  // again.
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
}

// The stamps follow a change of the machine's time zone within a second.
TEST_F(LogWriterTest, StampsFollowTheTimeZoneWhenItChanges) {
  fs::create_directory("QUORVEL_LOGS");
  const char* const original = std::getenv("TZ");
  // The value is copied because changing the environment may invalidate the pointer from getenv;
  // afterwards the pointer is only compared with null.
  const std::string restore = original != nullptr ? original : "";
  folder_.SetEnv("TZ", "UTC0");
  SleepIntoTheNextSecond();
  // The local hour of a line logged now, as the writer stamped it, and the UTC hours around it.
  auto stampedHour = [](CLogWriter& writer, const char* text, int& utcBefore, int& utcAfter) {
    // The hour may turn while the line is being logged, so the UTC hour is taken on both sides of
    // the call and a match with either is accepted.
    SystemTimeFields utc;
    FileTimeToSystemTime(GetSystemTimeAsFileTime(), utc);
    utcBefore = utc.hour;
    WriteLog(&writer, "%s", text);
    FileTimeToSystemTime(GetSystemTimeAsFileTime(), utc);
    utcAfter = utc.hour;
  };
  int before[2] = {}, after[2] = {};
  {
    CLogWriter writer;
    stampedHour(writer, "in UTC", before[0], after[0]);
    // In this notation the sign is reversed: "EAST-5" is five hours ahead of UTC.
    folder_.SetEnv("TZ", "EAST-5");
    SleepIntoTheNextSecond();
    stampedHour(writer, "five hours east", before[1], after[1]);
  }
  // The tests after this one find the zone they started with.
  if (original != nullptr) {
    setenv("TZ", restore.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The offset is held for the whole process, so the next test could still get the five-hour shift
  // without this wait.
  SleepIntoTheNextSecond();
  std::string text;
  // The shift can move the second line into another day's file: 20:00 UTC is 01:00 of the next day
  // there. All files are therefore read together.
  for (const auto& entry : fs::directory_iterator("QUORVEL_LOGS")) text += ReadFile(entry.path().string());
  const char* lines[] = {"in UTC", "five hours east"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i]);
    const std::size_t at = text.find(lines[i]);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_GE(at, 10u);
    // The stamp takes the 10 characters before the text, with '[' at at - 10, so the two hour
    // digits start at at - 9.
    const int hour = std::stoi(text.substr(at - 9, 2));
    const int shift = i == 0 ? 0 : 5;
    // The remainder handles midnight: 22 plus 5 is 27, which is hour 3.
    EXPECT_TRUE(hour == (before[i] + shift) % 24 || hour == (after[i] + shift) % 24) << text;
  }
}

// What a reader of the pipe gets until its writer closes it; "" when it stays open too long.
std::string ReadPipeToEnd(int fd) {
  std::string text;
  char buffer[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // The descriptor does not block. A result of 0 means that no writer holds the pipe open, and a
    // negative one is treated as nothing to read yet and tried again after 5 ms until the
    // deadline.
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return text;
}

// The day file is a pipe nobody reads, so the writer hangs opening it until the test reads.
// The reads are timed from before the exit begins and a whole half of the wait away from its
// end, so that neither a late start of the exit nor a late writer moves a read across it.
TEST_F(LogWriterTest, ExitWaitsTenSecondsForTheWriterAndNoLonger) {
  fs::create_directory("QUORVEL_LOGS");
  const std::string name = DayFileName("");
  // Opening a named pipe for writing blocks until someone opens it for reading, which holds the
  // writer thread inside its open call.
  ASSERT_EQ(0, mkfifo(name.c_str(), 0600));
  SetFixedDurationSpeedUpForTests(5);  // 10 s become 2 s
  const auto exitWait = std::chrono::milliseconds(FixedDuration(10000));
  // With an exit wait of 2 s the reads come after 1 s and 4 s. In the first round the writer is
  // released in time and writes the line. In the second the wait has run out, so the writer opens
  // the pipe, sees the abandon flag and closes it without writing.
  for (const auto& [readAfter, written] : {std::pair{exitWait / 2, true}, std::pair{exitWait * 2, false}}) {
    SCOPED_TRACE(readAfter.count());
    auto* writer = new CLogWriter;
    EXPECT_TRUE(WriteLog(writer, "%s", "held line"));
    const auto start = std::chrono::steady_clock::now();
    // The destructor blocks until the writer thread ends, and that needs the read below, so it has
    // to run on another thread.
    std::thread exit([writer] { delete writer; });
    std::this_thread::sleep_until(start + readAfter);
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const std::string text = ReadPipeToEnd(fd);
    close(fd);
    exit.join();
    EXPECT_EQ(written, text.find("held line") != std::string::npos) << text;
  }
  SetFixedDurationSpeedUpForTests(1);
}

// Each thread fills its own array element and both are joined before the elements are read, so the
// test needs no lock. The later call shows that the same writer is kept.
TEST(GetLoggerTest, FirstCallsFromTwoThreadsShareOneWriter) {
  CLogWriter* seen[2] = {nullptr, nullptr};
  std::thread a([&seen] { seen[0] = GetLogger(); });
  std::thread b([&seen] { seen[1] = GetLogger(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(GetLogger(), seen[0]);
}

TEST(GetLoggerTest, SettingsComplaintsReachTheLog) {
  testsupport::TempFolder folder;
  fs::create_directory("QUORVEL_LOGS");
  folder.SetEnv("QRV_CONFIG_DIR", folder.Path());
  std::ofstream(folder.File("settings.conf")) << "no.such.key = 1\nnot a setting line\n";
  ReloadSettings();
  GetSetting("params.default_phone_number");
  // GetLogger also routes the settings complaints into the log, so it must have been called before
  // they can appear in the file.
  ASSERT_NE(GetLogger(), nullptr);

  std::string file;
  // The shared writer lives until the process exits, so there is no destructor to wait for. The
  // file is polled instead, for about 2 s at most, until the complaint about the second line shows
  // up.
  for (int i = 0; i < 200 && file.find("line 2") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    file = ReadFile(DayFileName(""));
  }
  EXPECT_NE(file.find("no.such.key"), std::string::npos) << file;
  EXPECT_NE(file.find("settings.conf line 2"), std::string::npos) << file;
  ReloadSettings();
}

}  // namespace
