// The journal key against the files it lives in: a secrets file of an earlier version that is
// ignored, cut or garbled, a key file that is garbled, a folder too full to save one.
#include "hostlink/journal_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/settings_fixture.h"
#include "hostlink/journal_test_support.h"
#include "hostlink/reversal_journal.h"
#include "platform/paths.h"
#include "testsupport/small_disk.h"

namespace {

using journal_test::AlertsHold;
using journal_test::Sent;
using testsupport::FileText;

// In upper case, as the key file is compared with it as text after decoding and encoding again.
const char kOldKey[] = "00112233445566778899AABBCCDDEEFF";
// The permission bits alone; -1, which no mode equals, when the file cannot be looked at.
int ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

class JournalKeyTest : public SettingsFixture {
 protected:
  std::string Secrets() const { return folder_.File("config") + "/secrets.conf"; }

  // What an earlier version left: the key in the secrets file, a pending reversal under it.
  void EarlierVersion() {
    SaveTestSetting("params.default_totals_password", "123456");
    SaveTestSetting("journal.key", kOldKey);
    ASSERT_NE(CReversalJournal().AddReversal(Sent("1.00")), 0);
    // Adding the reversal already took the key over into its own file; without that file, the
    // secrets file alone holds it, as the earlier version left things.
    std::filesystem::remove(kJournalKeyFileName);
    ReloadSettings();
  }

  // A new journal each time, so the count comes from the files and not from a key an earlier
  // object still held.
  static size_t Pending() { return CReversalJournal().Recover().reversals.size(); }
};

TEST_F(JournalKeyTest, AKeyInASoundSecretsFileIsTakenOverAndLeftThere) {
  EarlierVersion();
  // Taken before Pending, since it is the recovery that takes the key over.
  const std::string secrets = FileText(Secrets());
  // The entry can be read only under the key it was written with, so a count of 1 shows that the
  // old key was found.
  EXPECT_EQ(Pending(), 1u);
  EXPECT_EQ(FileText(kJournalKeyFileName), std::string(kOldKey) + "\n");
  EXPECT_EQ(ModeOf(kJournalKeyFileName), 0600);
  EXPECT_EQ(FileText(Secrets()), secrets);
  // From now on the secrets file can be lost without the key.
  std::filesystem::remove(Secrets());
  ReloadSettings();
  EXPECT_EQ(Pending(), 1u);
}

TEST_F(JournalKeyTest, ADamagedSecretsFileIsNeverWrittenAndNoKeyIsMadeInItsPlace) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& content)> damage;
    bool keyUsable;  // the key's own line is whole
  };
  const Case cases[] = {
      {"others can read it", [](const std::string& path, const std::string&) { chmod(path.c_str(), 0644); }, false},
      {"cut in the key",
       [](const std::string& path, const std::string& content) {
         // The key's line ends the file, so the cut leaves fewer than 32 digits.
         std::ofstream(path, std::ios::trunc) << content.substr(0, content.size() - 10);
       },
       false},
      {"garbled after the key",
       [](const std::string& path, const std::string& content) {
         // The bytes follow the key's line, which still parses, so the key is taken over in spite
         // of them.
         std::ofstream(path, std::ios::trunc) << content << "\x13\x8f\xc2\n";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EarlierVersion();
    const std::string content = FileText(Secrets());
    c.damage(Secrets(), content);
    ReloadSettings();
    const std::string damaged = FileText(Secrets());
    const int mode = ModeOf(Secrets());
    // Drops what was told so far, so that AlertsHold below sees this case's alerts only.
    TakeOperatorAlerts();

    CReversalJournal journal;
    EXPECT_EQ(journal.Recover().reversals.size(), c.keyUsable ? 1u : 0u);
    // Without a key the new reversal is refused with 0, rather than written under a key that the
    // waiting entry does not share.
    EXPECT_EQ(journal.AddReversal(Sent("2.00")) != 0, c.keyUsable);
    EXPECT_EQ(FileText(Secrets()), damaged) << "never written over";
    EXPECT_EQ(ModeOf(Secrets()), mode);
    if (!c.keyUsable) {
      EXPECT_FALSE(std::filesystem::exists(kJournalKeyFileName)) << "no key made in place of the old one";
      EXPECT_TRUE(AlertsHold("no key"));
      // Once the file is put right, what waited is read.
      std::ofstream(Secrets(), std::ios::trunc) << content;
      // Rewriting a file keeps its mode, so the 0644 of the first case has to be undone
      // separately.
      chmod(Secrets().c_str(), 0600);
      ReloadSettings();
      // Still 1: the refused reversal of 2.00 left no entry.
      EXPECT_EQ(Pending(), 1u);
    }
    EXPECT_EQ(FileText(kJournalKeyFileName), std::string(kOldKey) + "\n");
    // A journal left behind would add its entries to the next case's count.
    std::filesystem::remove(kReversalJournalFileName);
    std::filesystem::remove(kJournalKeyFileName);
    std::filesystem::remove(Secrets());
  }
}

TEST_F(JournalKeyTest, TheKeyFileOutlivesADamagedSecretsFile) {
  EarlierVersion();
  // This has to come before the damage: with no key file yet, the ignored secrets file would get
  // the journal refused, as in the test above.
  ASSERT_EQ(Pending(), 1u);  // taken over
  chmod(Secrets().c_str(), 0644);
  ReloadSettings();
  EXPECT_EQ(Pending(), 1u);
  // Four digits are no key, but the setting is not even looked at while the key file holds text.
  std::ofstream(Secrets(), std::ios::trunc) << "journal.key = FFFF";
  ReloadSettings();
  EXPECT_EQ(Pending(), 1u);
}

TEST_F(JournalKeyTest, AGarbledKeyFileIsNeverWrittenOver) {
  // This test puts no key in the settings, so the first entry has a new one made and saved.
  ASSERT_NE(CReversalJournal().AddReversal(Sent("1.00")), 0);
  const std::string key = FileText(kJournalKeyFileName);
  // All three fail on length: 20 characters, then 16 once the line feed is off, then 33, because
  // the Z after the line feed keeps it from being taken off. An empty file is not among them, as
  // it counts as missing and may be filled.
  for (const std::string& garbled : {key.substr(0, 20), std::string("not a key at all\n"), key.substr(1) + "Z"}) {
    SCOPED_TRACE(garbled);
    std::ofstream(kJournalKeyFileName, std::ios::trunc) << garbled;
    TakeOperatorAlerts();
    // Made after the garbling, so it has no key in memory that would hide the damage.
    CReversalJournal journal;
    EXPECT_TRUE(journal.Recover().reversals.empty());
    EXPECT_EQ(journal.NoteSentToHost(Sent("2.00")), 0) << "nothing goes out unjournaled";
    EXPECT_TRUE(AlertsHold("no key"));
    EXPECT_EQ(FileText(kJournalKeyFileName), garbled);
    std::ofstream(kJournalKeyFileName, std::ios::trunc) << key;
    EXPECT_EQ(Pending(), 1u) << "read again once the file is put right";
  }
}

TEST_F(JournalKeyTest, AKeyThatCannotBeSavedRefusesEveryEntryUntilItCan) {
  const std::string diskPath = folder_.File("disk");
  testsupport::SmallDisk disk(diskPath, 64);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
  const std::string path = diskPath + "/" + kReversalJournalFileName;
  const std::string keyPath = diskPath + "/" + kJournalKeyFileName;
  // Filled before the journal first asks for its key, so making the key succeeds and saving it
  // fails.
  disk.Fill();
  CReversalJournal journal(path, keyPath);
  EXPECT_EQ(journal.NoteSentToHost(Sent("1.00")), 0);
  EXPECT_EQ(FileText(keyPath), "") << "no key, not even a part of one";
  journal_test::FreeSmallDisk(diskPath);
  // The same journal object succeeds now: the failed save was not remembered, and a new key is
  // made and saved.
  EXPECT_NE(journal.NoteSentToHost(Sent("1.00")), 0);
  // 32 digits and the line break.
  EXPECT_EQ(FileText(keyPath).size(), 33u);
  // Another object reads the entry with the saved key; there is one, since the refused first
  // attempt left none.
  EXPECT_EQ(CReversalJournal(path, keyPath).Recover().unanswered.size(), 1u);
}

}  // namespace
