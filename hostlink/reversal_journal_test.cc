/*
 * Checks the reversal journal from outside, mostly by playing a restart: one journal object writes
 * the file, a second one built on the same path replays it, and Recover shows what survived.
 * SyncSeamJournal puts a hook in front of the disk sync, so a test can hold a sync back while
 * other appends arrive, or fail it and watch the change being undone. Other tests cut or overwrite
 * the file by hand, or fill a small mounted disk. An object answers from Recover just the entries
 * it read from the file, so a check of what is on disk needs a fresh journal or one that has not
 * loaded yet.
 */
#include "hostlink/reversal_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "foundation/settings_fixture.h"
#include "hostlink/journal_test_support.h"
#include "testsupport/log_folder.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_folder.h"

namespace {

using journal_test::AlertsHold;
using journal_test::kHostMessage;
using journal_test::kPan;
using journal_test::Sent;

using testsupport::FileText;

using ReversalJournalTest = SettingsFixture;

// Counts the disk syncs; beforeSync runs first and fails the sync when it answers false.
class SyncSeamJournal : public CReversalJournal {
 public:
  using CReversalJournal::CReversalJournal;
  // Atomic because the sync may run on the journal's own thread or on a waiting caller's, while
  // the test thread reads the count.
  std::atomic<int> syncs{0};
  // Runs while the journal's lock is let go, so it may block without stopping other appends.
  // Replace it only when no sync is running: the journal's thread reads it without a lock.
  std::function<bool()> beforeSync;

 protected:
  // A false from the hook leaves the lines in the file unsynced; cutting them off again is then
  // the journal's work, as after a real failed sync.
  bool SyncToDisk(AppendFile& file, FileError& error) override {
    ++syncs;
    if (beforeSync && !beforeSync()) return false;
    return CReversalJournal::SyncToDisk(file, error);
  }
};

// Counts line ends, so a line still without its end is not counted.
size_t Lines(const std::string& path) {
  const std::string text = FileText(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every line whole: a journal line and its end, nothing glued or cut.
bool EveryLineWhole(const std::string& path) {
  // The check for a final line end also keeps the loop below finite: each find then succeeds, and
  // the last step lands exactly on the text's size.
  const std::string text = FileText(path);
  if (!text.empty() && text.back() != '\n') return false;
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
    const std::string line = text.substr(start, text.find('\n', start) - start);
    if (line.rfind("A ", 0) != 0 && line.rfind("D ", 0) != 0) return false;
    // A second "A " can only come from two lines glued together: each field is followed by a
    // separator, so even a hex digit A at the end of a field has no blank after it.
    if (line.find("A ", 1) != std::string::npos) return false;
  }
  return true;
}

// A journal of reversals for the amounts, as the file holds it.
std::string JournalOf(std::initializer_list<const char*> amounts) {
  {
    // On an empty folder the amounts get the ids 1, 2, 3 in order, which the tests that edit the
    // text by position rely on.
    CReversalJournal journal;
    for (const char* amount : amounts) journal.AddReversal(Sent(amount));
  }
  return FileText(kReversalJournalFileName);
}

TEST_F(ReversalJournalTest, WhatWasLiveAtACrashComesBackAfterTheRestart) {
  int reversal = 0, unanswered = 0;
  {
    // The four entries get ids 1 to 4. The first two stay live; 3 and 4 are ended before the
    // object goes.
    CReversalJournal before;
    CTransaction r = Sent("1.00");
    r.TranKind = TranKind::kReversal;
    r.OriginalKind = TranKind::kSale;
    r.ReversalAttempt = 3;
    reversal = before.AddReversal(r);
    unanswered = before.NoteSentToHost(Sent("2.00"));
    const int answered = before.NoteSentToHost(Sent("3.00"));
    before.Remove(answered);
    const int finished = before.AddReversal(Sent("4.00"));
    before.Remove(finished);
    EXPECT_TRUE(before.Recover().reversals.empty()) << "what this process journaled is queued already";
  }
  // The second object stands for the restarted process: it shares nothing with the first but the
  // journal file and the key file.
  CReversalJournal after;
  const CReversalJournal::Recovered recovered = after.Recover();
  ASSERT_EQ(recovered.reversals.size(), 1u);
  ASSERT_EQ(recovered.unanswered.size(), 1u);
  const CTransaction& r = recovered.reversals[0];
  EXPECT_EQ(r.JournalId, reversal);
  EXPECT_EQ(r.TranKind, TranKind::kReversal);
  EXPECT_EQ(r.OriginalKind, TranKind::kSale);
  EXPECT_EQ(r.ReversalAttempt, 3);
  EXPECT_EQ(r.Purchase, "1.00");
  EXPECT_EQ(r.HostRequest, kHostMessage);
  EXPECT_EQ(r.MerchantID, "M1");
  EXPECT_EQ(r.TerminalID, "T7");
  EXPECT_EQ(r.Stan, 42);
  EXPECT_EQ(r.AcctNo, "4111") << "the card number is kept only as far as the log shows it";
  EXPECT_EQ(r.IntakeStatus, IntakeStatus::kAccepted);
  EXPECT_EQ(recovered.unanswered[0].JournalId, unanswered);
  EXPECT_EQ(recovered.unanswered[0].TranKind, TranKind::kSale);
  EXPECT_EQ(recovered.unanswered[0].Purchase, "2.00");

  // Ids go on past the old ones, and the next restart sees both generations.
  const int next = after.AddReversal(Sent("5.00"));
  // Ended entries count towards the highest id as well: the replay saw ids up to 4, so this one is
  // 5, not 3.
  EXPECT_GT(next, unanswered);
  after.Remove(reversal);
  CReversalJournal third;
  // Entry 1 was removed and 5 added, which leaves one reversal; entry 2 is still unanswered.
  // Recover does not use entries up, so it can be asked twice.
  EXPECT_EQ(third.Recover().reversals.size(), 1u);
  EXPECT_EQ(third.Recover().unanswered.size(), 1u);
}

TEST_F(ReversalJournalTest, CardDataNeverLiesInTheFileInTheClear) {
  CReversalJournal journal;
  ASSERT_NE(journal.AddReversal(Sent("1.00")), 0);
  const std::string text = FileText(kReversalJournalFileName);
  EXPECT_EQ(text.find(kPan), std::string::npos);
  EXPECT_EQ(text.find("30121010000012300000"), std::string::npos);
  EXPECT_EQ(text.find("9F8E7D6C5B4A3921"), std::string::npos);
  // The mask drops the file type bits that st_mode also carries.
  struct stat info;
  ASSERT_EQ(stat(kReversalJournalFileName, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(kJournalKeyFileName, &info), 0) << "the key was made and kept in a file of its own";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The key is 32 characters and a line end, the same form as the key written over it below.
  EXPECT_EQ(FileText(kJournalKeyFileName).size(), 33u);
  EXPECT_EQ(GetSetting("journal.key"), "") << "the secrets file is not written";

  // Another installation's key cannot read the entry.
  std::ofstream(kJournalKeyFileName, std::ios::trunc) << std::string(32, 'A') << "\n";
  // The line still parses, but under the other key the deciphered text does not begin with the
  // plain mark, so Decode refuses the entry and Recover skips it.
  EXPECT_TRUE(CReversalJournal().Recover().reversals.empty());
}

TEST_F(ReversalJournalTest, ATornLastLineIsDroppedAndTheNextAppendStandsAlone) {
  const std::string whole = JournalOf({"1.00", "2.00"});
  // Where the second line begins: one past the first line's end.
  const size_t secondLine = whole.find('\n') + 1;
  // Cut the second line at a few points: the crash came while it was being appended.
  for (size_t cut : {secondLine + 1, secondLine + 5, (secondLine + whole.size()) / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    // The last cut takes away nothing but the line end. The entry is then complete, yet it is
    // dropped too, since the line end is the sole sign that an append was finished.
    std::filesystem::resize_file(kReversalJournalFileName, cut);
    CReversalJournal restarted;
    CReversalJournal::Recovered recovered = restarted.Recover();
    ASSERT_EQ(recovered.reversals.size(), 1u);
    EXPECT_EQ(recovered.reversals[0].Purchase, "1.00");
    // Loading has rewritten the file without the torn piece, whose id was never counted, so the
    // new entry takes id 2 again.
    restarted.AddReversal(Sent("3.00"));
    CReversalJournal again;
    recovered = again.Recover();
    ASSERT_EQ(recovered.reversals.size(), 2u);
    // Recover goes through the entries in order of id, so the later append comes second.
    EXPECT_EQ(recovered.reversals[1].Purchase, "3.00");
    // Puts both lines back for the next cut; the temporary stream is closed, and so written out,
    // at the end of the statement.
    std::ofstream(kReversalJournalFileName, std::ios::binary | std::ios::trunc) << whole;
  }
}

TEST_F(ReversalJournalTest, DeadEntriesAreCompactedAway) {
  CReversalJournal journal;
  const int kept = journal.AddReversal(Sent("1.00"));
  // 1024 * 3 / 2 = 1536 entries added and ended. The rewrite comes at the 1024th end and leaves
  // one line; the other 512 pairs add 1024, so 1025 lines remain, under the limit of 2048. Without
  // a rewrite there would be 3073.
  constexpr int kEnded = CReversalJournal::kCompactAfter * 3 / 2;
  for (int i = 0; i < kEnded; ++i) journal.Remove(journal.NoteSentToHost(Sent("2.00")));
  const std::string text = FileText(kReversalJournalFileName);
  // Without a rewrite each ended entry leaves two lines; since the last one, fewer remain.
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 2 * CReversalJournal::kCompactAfter) << "the file was rewritten";
  CReversalJournal restarted;
  const CReversalJournal::Recovered recovered = restarted.Recover();
  ASSERT_EQ(recovered.reversals.size(), 1u);
  EXPECT_EQ(recovered.reversals[0].JournalId, kept);
  EXPECT_TRUE(recovered.unanswered.empty());
}

TEST_F(ReversalJournalTest, TwoAppendsShareOneSync) {
  SyncSeamJournal journal;
  // Gets loading the file, making the key and starting the sync thread out of the way, so that the
  // counts below are those of the appends alone.
  ASSERT_NE(journal.NoteSentToHost(Sent("0.50")), 0);
  EXPECT_EQ(journal.syncs, 1) << "one append, one sync";
  journal.syncs = 0;
  // The first sync is held until two more lines are written: they must share the next one.
  journal.beforeSync = [&] {
    // Four lines are the 0.50 entry, the one being synced and the two that follow. After five
    // seconds the sync goes on regardless, so a fault shows as a failed check and not as a hang.
    if (journal.syncs == 1) testsupport::Eventually([] { return Lines(kReversalJournalFileName) == 4; }, 5000);
    return true;
  };
  int ids[3] = {};
  std::thread first([&] { ids[0] = journal.NoteSentToHost(Sent("1.00")); });
  // The other threads may start only once the first sync is under way; a line written before that
  // would be covered by it, and the count would come out differently.
  ASSERT_TRUE(testsupport::Eventually([&] { return journal.syncs == 1; }, 5000));
  std::thread second([&] { ids[1] = journal.NoteSentToHost(Sent("2.00")); });
  std::thread third([&] { ids[2] = journal.AddReversal(Sent("3.00")); });
  first.join();
  second.join();
  third.join();
  // A sync settles just the waiters counted when it began, so the two later lines need a second
  // one even if the first happened to carry them to disk.
  EXPECT_EQ(journal.syncs, 2) << "three appends: the first alone, the two made while it synced together";
  for (int id : ids) EXPECT_NE(id, 0);
  const CReversalJournal::Recovered recovered = CReversalJournal().Recover();
  EXPECT_EQ(recovered.unanswered.size(), 3u);
  EXPECT_EQ(recovered.reversals.size(), 1u);
}

// The worker writes its entry and connects while the journal syncs; it waits only before sending.
TEST_F(ReversalJournalTest, ASentEntryIsWrittenAtOnceAndSyncedWhileNobodyWaits) {
  SyncSeamJournal journal;
  std::atomic<bool> release{false};
  // Holds the sync until release is set, so the checks before that see an entry written but not
  // yet durable.
  journal.beforeSync = [&] { return testsupport::Eventually([&] { return release.load(); }, 5000); };
  {
    CReversalJournal::SentEntry entry;
    journal.WriteSentToHost(Sent("1.00"), entry);
    ASSERT_NE(entry.Id(), 0);
    EXPECT_EQ(Lines(kReversalJournalFileName), 1u) << "written without waiting for the disk";
    EXPECT_TRUE(testsupport::Eventually([&] { return journal.syncs == 1; }, 5000)) << "the sync starts unasked";
    release = true;
    EXPECT_TRUE(entry.Durable());
    // The first answer dropped the waiter, so from then on the id alone decides.
    EXPECT_TRUE(entry.Durable()) << "asked again: answered without another sync";
    EXPECT_EQ(journal.syncs, 1);
  }
  {
    // One nobody asks about is on disk once it goes.
    CReversalJournal::SentEntry entry;
    // The entry's destructor waits for the disk; release is still true, so the hook lets this sync
    // through at once.
    journal.WriteSentToHost(Sent("2.00"), entry);
  }
  EXPECT_EQ(CReversalJournal().Recover().unanswered.size(), 2u);

  // A sync that fails undoes the entry: it must not go, and nothing of it is left.
  const std::string before = FileText(kReversalJournalFileName);
  journal.beforeSync = [] { return false; };
  // Declared after the journal and so destroyed before it, which matters because an entry nobody
  // asked about still uses the journal in its destructor.
  CReversalJournal::SentEntry refused;
  journal.WriteSentToHost(Sent("3.00"), refused);
  // The sync may already have failed by now; the id is cleared only when Durable is asked, so an
  // id alone is no leave to send.
  ASSERT_NE(refused.Id(), 0);
  EXPECT_FALSE(refused.Durable());
  EXPECT_EQ(refused.Id(), 0);
  EXPECT_EQ(FileText(kReversalJournalFileName), before) << "cut back";
  EXPECT_EQ(CReversalJournal().Recover().unanswered.size(), 2u);
}

TEST_F(ReversalJournalTest, AFullDiskLeavesTheFileAsItWasAndTheJournalGoesOnOnceSpaceReturns) {
  const std::string diskPath = folder_.File("disk");
  testsupport::SmallDisk disk(diskPath, 300);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is refused here";
  const std::string path = diskPath + "/" + kReversalJournalFileName;
  const std::string keyPath = diskPath + "/" + kJournalKeyFileName;
  CReversalJournal journal(path, keyPath);
  // Made while there is still room, so the key file exists before the disk fills.
  const int kept = journal.AddReversal(Sent("1.00"));
  ASSERT_NE(kept, 0);
  disk.Fill();
  TakeOperatorAlerts();

  int accepted = 0, refused = 0;
  // A few appends may still fit after the fill, so the accepted ones are counted for the checks
  // further down.
  for (int i = 0; i < 40 && refused < 3; ++i) {
    const std::string before = FileText(path);
    if (journal.NoteSentToHost(Sent("2.00")) != 0) {
      ++accepted;
      continue;
    }
    ++refused;
    EXPECT_EQ(FileText(path), before) << "a failed append is cut back";
  }
  ASSERT_EQ(refused, 3) << "the disk never filled";
  EXPECT_TRUE(AlertsHold("reversal journal cannot be written"));
  EXPECT_EQ(journal.NoteSentToHost(Sent("2.00")), 0);
  EXPECT_TRUE(TakeOperatorAlerts().empty()) << "told once while the condition lasts";

  journal_test::FreeSmallDisk(diskPath);
  // The same object goes on without being reopened: a refused append leaves neither a live entry
  // nor a waiter behind.
  const int after = journal.NoteSentToHost(Sent("3.00"));
  EXPECT_NE(after, 0);
  EXPECT_TRUE(EveryLineWhole(path));
  CReversalJournal::Recovered recovered = CReversalJournal(path, keyPath).Recover();
  ASSERT_EQ(recovered.reversals.size(), 1u);
  EXPECT_EQ(recovered.reversals[0].JournalId, kept);
  // The accepted entries and the one added after space came back; the refused ones must not
  // appear.
  ASSERT_EQ(recovered.unanswered.size(), static_cast<size_t>(accepted + 1));
  EXPECT_EQ(recovered.unanswered.back().Purchase, "3.00");
  disk.Fill();
  journal.Remove(after);  // fits or not: the end reaches the file with the next change at the latest
  EXPECT_TRUE(EveryLineWhole(path));
  journal_test::FreeSmallDisk(diskPath);
  ASSERT_NE(journal.NoteSentToHost(Sent("4.00")), 0);
  recovered = CReversalJournal(path, keyPath).Recover();
  // The same number as before: the 3.00 entry has gone and the 4.00 entry has come. Had the end
  // not fitted, it was written in front of this append.
  ASSERT_EQ(recovered.unanswered.size(), static_cast<size_t>(accepted + 1));
  EXPECT_EQ(recovered.unanswered.back().Purchase, "4.00");
}

TEST_F(ReversalJournalTest, AChangeThatCannotBeSyncedIsUndoneAndAnEndIsOwed) {
  SyncSeamJournal journal;
  CTransaction sent = Sent("1.00"), other = Sent("2.00");
  // The journal does not set the id in the caller's record; AddReversal finds the entry it
  // replaces through this field.
  sent.JournalId = journal.NoteSentToHost(sent);
  other.JournalId = journal.NoteSentToHost(other);
  ASSERT_NE(sent.JournalId, 0);
  const std::string before = FileText(kReversalJournalFileName);
  journal.beforeSync = [] { return false; };
  // The line adds entry 3 and ends entry 1 together. The failed sync undoes both halves: 3 is
  // dropped and 1 is live again.
  EXPECT_EQ(journal.AddReversal(sent), 0);
  EXPECT_EQ(FileText(kReversalJournalFileName), before) << "cut back";
  journal.beforeSync = nullptr;
  // The sent entry still stands: the reversal replaces it once the disk takes the line.
  const int reversal = journal.AddReversal(sent);
  // The id is 4, since the undone 3 is not given out again by this object.
  ASSERT_NE(reversal, 0);
  CReversalJournal::Recovered recovered = CReversalJournal().Recover();
  ASSERT_EQ(recovered.reversals.size(), 1u);
  EXPECT_EQ(recovered.reversals[0].JournalId, reversal);
  ASSERT_EQ(recovered.unanswered.size(), 1u);

  // An answered record's end that the disk refuses is written with the next change.
  const std::string answered = FileText(kReversalJournalFileName);
  journal.beforeSync = [] { return false; };
  // Unlike a replacement, a failed removal does not bring the entry back: this object counts it as
  // ended at once and keeps its id among the ends still owed.
  journal.Remove(other.JournalId);
  EXPECT_EQ(FileText(kReversalJournalFileName), answered);
  journal.beforeSync = nullptr;
  EXPECT_EQ(CReversalJournal().Recover().unanswered.size(), 1u) << "not on disk yet";
  // One append carries the owed end of entry 2 and then the new entry, so a single sync makes both
  // durable.
  const int next = journal.NoteSentToHost(Sent("3.00"));
  ASSERT_NE(next, 0);
  recovered = CReversalJournal().Recover();
  ASSERT_EQ(recovered.unanswered.size(), 1u);
  EXPECT_EQ(recovered.unanswered[0].JournalId, next);
}

TEST_F(ReversalJournalTest, ADamagedLineIsReportedAndTheRestIsRead) {
  const std::string whole = JournalOf({"1.00", "2.00", "3.00"});
  const size_t second = whole.find('\n') + 1, third = whole.find('\n', second) + 1;
  // Includes the line end, so a case built from the whole line needs none of its own.
  const std::string secondLine = whole.substr(second, third - second);
  struct Case {
    const char* name;
    std::string middle;  // in place of the second line
    size_t read;
  };
  // The damage is caught at different places. The half line is still four words of hex and
  // separators, so ParseLine takes it and Decode refuses it. The garbled line has five words where
  // four or six are allowed. The zero bytes need the explicit length 5, or the string would end at
  // the first. 2147483648 is one more than an int holds, and substr(3) drops the old "A 2" in
  // front of it. The last case adds a bad line and keeps all three entries.
  const Case cases[] = {
      {"cut short", secondLine.substr(0, secondLine.size() / 2) + "\n", 2},
      {"garbled", std::string("A 7 S \x01\xff junk\n"), 2},
      {"binary", std::string("\0\0\0\0\n", 5), 2},
      {"an id past the int maximum", "A 2147483648" + secondLine.substr(3), 2},
      {"a line between the lines", secondLine + "X 9\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(kReversalJournalFileName, std::ios::binary | std::ios::trunc)
        << whole.substr(0, second) << c.middle << whole.substr(third);
    TakeOperatorAlerts();
    const CReversalJournal::Recovered recovered = CReversalJournal().Recover();
    ASSERT_EQ(recovered.reversals.size(), c.read);
    EXPECT_EQ(recovered.reversals.front().Purchase, "1.00");
    EXPECT_EQ(recovered.reversals.back().Purchase, "3.00");
    // The words match both alerts, the one for damaged lines at loading and the one for entries
    // that cannot be deciphered.
    EXPECT_TRUE(AlertsHold("reversal journal")) << "the operator is told";
  }
}

TEST_F(ReversalJournalTest, IdsWrapPastTheIntMaximumWithoutClashing) {
  const std::string whole = JournalOf({"1.00", "2.00"});
  const size_t second = whole.find('\n') + 1;
  // Entry 1 stays; the other is at the highest id there can be.
  std::ofstream(kReversalJournalFileName, std::ios::binary | std::ios::trunc)
      << whole.substr(0, second) << "A 2147483647" << whole.substr(second + 3);
  CReversalJournal journal;
  CReversalJournal::Recovered recovered = journal.Recover();
  ASSERT_EQ(recovered.reversals.size(), 2u);
  EXPECT_EQ(recovered.reversals[1].JournalId, INT_MAX);
  // The copy keeps INT_MAX as its JournalId, so the new line also ends that entry, and two entries
  // remain, not three.
  CTransaction again = recovered.reversals[1];
  again.ReversalAttempt = 2;
  const int next = journal.AddReversal(again);
  EXPECT_EQ(next, 2) << "after the maximum comes 1, which is live, then 2";
  recovered = CReversalJournal().Recover();
  ASSERT_EQ(recovered.reversals.size(), 2u);
  EXPECT_EQ(recovered.reversals[0].JournalId, 1);
  EXPECT_EQ(recovered.reversals[1].JournalId, 2);
  EXPECT_EQ(recovered.reversals[1].ReversalAttempt, 2);
}

}  // namespace
