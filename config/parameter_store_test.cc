/*
 * Runs the parameter store against a real file in a temporary folder and compares both the set in
 * memory and the exact file content. Helpers build the expected ten-line file and valid sets of a
 * chosen text length, which makes slot boundaries and the 500-character limit easy to hit. Where a
 * test must show what was really stored, it loads a second store, which shares nothing with the
 * first but the file. The remaining cases cover failed opens and writes, an interrupted save and
 * concurrent readers.
 */
#include "config/parameter_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/param_slots.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace {

const char kDefaultText[] = "3;27;0;0;0;N;0;0;0;482705;0;N;0000;N;;N;Y;N;0;1;;18005550100;3;N;0; ;1;00;0;";

// A file that cannot be opened reads as "", which never equals an expected medium, since that has
// ten newlines at least.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int ModeOf(const std::string& path) {
  struct stat info;
  // Only the permission bits are kept; -1 stands for a failed stat and cannot equal a real mode.
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// The medium file as it holds the text: slots in order, each line one slot.
std::string MediumOf(const std::string& text) {
  std::string content;
  // The start is clamped because substr throws when it lies past the end. A text of 76 characters
  // gives lines of 50 and 26 and then eight empty ones.
  for (size_t k = 0; k < 10; ++k) content += text.substr(std::min(text.size(), k * 50), 50) + "\n";
  return content;
}

// A valid set whose text form has the length asked for (up to 512), made long by the long text
// parameters in turn.
CParamSet SetOfLength(size_t length, char fill = '1') {
  CParamSet set;
  set.ResetToDefaults();
  CParamTable table = set.GetTable();
  for (int number : {PARAM_LANE_IDS, PARAM_PRIMARY_URL, PARAM_SECONDARY_URL, PARAM_PARTNER_NAME}) {
    CParamRecord* record = table.Find(number);
    set.SetTable(table);
    // The length of everything except this parameter's value: 75 for the default text of 76 and
    // the one-character lane IDs.
    const size_t others = set.ToString().size() - record->GetValue().size();
    const size_t room = static_cast<size_t>(record->GetFormat().GetMaxLength());
    // For a length of 180 the lane IDs take 180 - 75 = 105 characters and the loop ends. For 501
    // they stop at their maximum of 300, which makes 375, and the later parameters take the rest.
    const size_t wanted = length > others ? std::min(room, length - others) : 1;
    EXPECT_TRUE(record->SetValue(std::string(wanted, fill)));
    set.SetTable(table);
    if (set.ToString().size() == length) break;
  }
  // Catches a length the four parameters cannot reach; the failure is reported in the test that
  // asked for it.
  EXPECT_EQ(set.ToString().size(), length);
  return set;
}

class ParameterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.SetEnv("QRV_CONFIG_DIR", config);
    ReloadSettings();
  }
  void TearDown() override { ReloadSettings(); }

  void WriteMedium(const std::string& content) {
    // The stream does not create folders, so this comes first; it does no harm when the folder
    // exists.
    mkdir(config.c_str(), 0700);
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before a test loads it.
    std::ofstream(medium) << content;
  }

  testsupport::TempFolder folder;
  // The order of these members matters: this path is built from the folder, and the next one from
  // this path.
  const std::string config = folder.File("cfg");
  const std::string medium = config + "/merchant_params";
  CParameterStore store;
};

TEST_F(ParameterStoreTest, FirstRunLoadsAndWritesTheDefaults) {
  // There is no file yet; that counts as an empty text, not as a failure, so the load succeeds and
  // the error code stays 0.
  ASSERT_TRUE(store.LoadParameters());
  EXPECT_EQ(store.GetParameters().ToString(), kDefaultText);
  EXPECT_EQ(ReadFile(medium), MediumOf(kDefaultText));
  EXPECT_EQ(ModeOf(medium), 0600);
  EXPECT_EQ(ModeOf(config), 0700);
  EXPECT_EQ(store.GetLastError().code, 0);
}

TEST_F(ParameterStoreTest, LoadsTheStoredSet) {
  const std::string text = SetOfLength(180).ToString();
  WriteMedium(MediumOf(text));
  ASSERT_TRUE(store.LoadParameters());
  EXPECT_EQ(store.GetParameters().ToString(), text);
  // Loading a valid text must not rewrite the file.
  EXPECT_EQ(ReadFile(medium), MediumOf(text));
}

TEST_F(ParameterStoreTest, StoredTextOfAnotherVersionIsReplacedByTheDefaults) {
  WriteMedium(MediumOf("2;27;MERCH01;"));
  ASSERT_TRUE(store.LoadParameters());
  EXPECT_EQ(store.GetParameters().ToString(), kDefaultText);
  EXPECT_EQ(ReadFile(medium), MediumOf(kDefaultText));
}

TEST_F(ParameterStoreTest, AnInvalidStoredValueKeepsItsDefault) {
  // The hyphen makes one value invalid. Only that parameter falls back to its default, and the
  // field after it is still read.
  WriteMedium(MediumOf("3;27;MERCH-01;TERM1;"));
  ASSERT_TRUE(store.LoadParameters());
  CParamTable table = store.GetParameters().GetTable();
  EXPECT_EQ(table.GetParamValue(PARAM_MERCHANT_ID), "0");
  EXPECT_EQ(table.GetParamValue(PARAM_TERMINAL_ID), "TERM1");
}

TEST_F(ParameterStoreTest, UnreadableMediumFailsTheLoadWithItsText) {
  mkdir(config.c_str(), 0700);
  mkdir(medium.c_str(), 0700);  // a folder where the file should be
  EXPECT_FALSE(store.LoadParameters());
  EXPECT_EQ(store.GetLastError().code, kSlotsOpenFailed);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(store.GetLastError().text.rfind("Unable to open the parameter file " + medium, 0), 0u)
      << store.GetLastError().text;
  // The defaults are set before the medium is opened, so they are in place even after a failed
  // load.
  EXPECT_EQ(store.GetParameters().ToString(), kDefaultText);
}

TEST_F(ParameterStoreTest, OverflowIsRefusedAndFiveHundredFitsInTenSlots) {
  ASSERT_TRUE(store.LoadParameters());
  const CParamSet tooLong = SetOfLength(501);
  ASSERT_EQ(tooLong.ToString().size(), 501u);
  EXPECT_FALSE(store.ApplyParameters(tooLong));
  EXPECT_EQ(store.GetLastError().code, 10002);
  EXPECT_EQ(store.GetLastError().text, "Param Settings would overflow");
  EXPECT_EQ(store.GetParameters().ToString(), kDefaultText);
  // The length is checked before the medium is opened, so a refused set does not touch the file.
  EXPECT_EQ(ReadFile(medium), MediumOf(kDefaultText));

  const CParamSet full = SetOfLength(500);
  EXPECT_TRUE(store.ApplyParameters(full));
  EXPECT_EQ(ReadFile(medium), MediumOf(full.ToString()));
  CParameterStore reloaded;
  ASSERT_TRUE(reloaded.LoadParameters());
  EXPECT_EQ(reloaded.GetParameters().ToString(), full.ToString());
}

TEST_F(ParameterStoreTest, ShorterSaveLeavesTheOldTailWhichLoadsHarmlessly) {
  ASSERT_TRUE(store.LoadParameters());
  // The different fill characters tell old slots from new ones: 300 characters take six slots, 120
  // take three.
  const std::string longer = SetOfLength(300, '7').ToString();
  const std::string shorter = SetOfLength(120, '8').ToString();
  ASSERT_TRUE(store.ApplyParameters(SetOfLength(300, '7')));
  ASSERT_TRUE(store.ApplyParameters(SetOfLength(120, '8')));
  // Slots 1 to 3 hold the new text; 4 to 6 keep the old one's characters 151 to 300.
  std::string content = ReadFile(medium);
  std::vector<std::string> slots;
  // Each slot's line ends in a newline, the tenth included, so the walk stops exactly at the end
  // of the content.
  for (size_t start = 0; start < content.size();) {
    size_t end = content.find('\n', start);
    slots.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(slots.size(), 10u);
  EXPECT_EQ(slots[0] + slots[1] + slots[2], shorter);
  EXPECT_EQ(slots[3] + slots[4] + slots[5], longer.substr(150));
  CParameterStore reloaded;
  ASSERT_TRUE(reloaded.LoadParameters());
  // The joined slots hold 120 new characters and 150 old ones. The new text ends with the
  // semicolon of its last field, so the old ones form extra fields, which are ignored.
  EXPECT_EQ(reloaded.GetParameters().ToString(), shorter);
}

TEST_F(ParameterStoreTest, CrashBeforeTheRenameLeavesTheOldSet) {
  const CParamSet old = SetOfLength(200, '1');
  ASSERT_TRUE(store.LoadParameters());
  ASSERT_TRUE(store.ApplyParameters(old));
  // What a save that died after writing and flushing its temporary file leaves behind.
  std::ofstream(medium + ".tmp") << MediumOf(SetOfLength(250, '2').ToString());

  CParameterStore restarted;
  // The leftover temporary file is not read; only the file under its final name counts.
  ASSERT_TRUE(restarted.LoadParameters());
  EXPECT_EQ(restarted.GetParameters().ToString(), old.ToString());
  const CParamSet next = SetOfLength(150, '3');
  // The leftover must not block the next save either.
  ASSERT_TRUE(restarted.ApplyParameters(next));
  CParameterStore again;
  ASSERT_TRUE(again.LoadParameters());
  EXPECT_EQ(again.GetParameters().ToString(), next.ToString());
  // The test made the leftover with ordinary permissions, and the saved file must not inherit
  // them.
  EXPECT_EQ(ModeOf(medium), 0600);
}

TEST_F(ParameterStoreTest, FailedWriteKeepsTheCurrentSetAndTheFile) {
  ASSERT_TRUE(store.LoadParameters());
  mkdir((medium + ".tmp").c_str(), 0700);  // the temporary file cannot be made
  EXPECT_FALSE(store.ApplyParameters(SetOfLength(100)));
  EXPECT_EQ(store.GetLastError().code, kSlotsWriteFailed);
  EXPECT_EQ(store.GetLastError().text.rfind("Unable to write the parameter file", 0), 0u);
  EXPECT_EQ(store.GetParameters().ToString(), kDefaultText);
  EXPECT_EQ(ReadFile(medium), MediumOf(kDefaultText));
}

TEST_F(ParameterStoreTest, ReadersSeeOnlyWholeSetsWhileAnotherThreadApplies) {
  ASSERT_TRUE(store.LoadParameters());
  // The sets differ in fill, length and two more parameters, so a mixture of them would match
  // neither text.
  CParamSet a = SetOfLength(120, 'A');
  CParamSet b = SetOfLength(200, 'B');
  {
    CParamTable table = b.GetTable();
    ASSERT_TRUE(table.Find(PARAM_MERCHANT_ID)->SetValue("MERCHB"));
    ASSERT_TRUE(table.Find(PARAM_TRANSPORT_METHOD)->SetValue("2"));
    b.SetTable(table);
  }
  const std::string textA = a.ToString();
  const std::string textB = b.ToString();
  // Readers accept only these two texts, so the defaults have to be replaced before the first
  // reader starts.
  ASSERT_TRUE(store.ApplyParameters(a));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        CParamSet copy = store.GetParameters();
        const std::string text = copy.ToString();
        if ((text != textA && text != textB) || copy.GetTable().GetCount() != 28) ++torn;
      }
    });
  }
  // Even rounds apply b and odd ones a, so each call changes the current set. A fatal check here
  // could leave the function with threads still unjoined, which ends the program.
  for (int n = 0; n < 40; ++n) EXPECT_TRUE(store.ApplyParameters(n % 2 ? a : b));
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
