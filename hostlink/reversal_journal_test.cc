#include "hostlink/reversal_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/settings_fixture.h"
#include "testsupport/temp_folder.h"

namespace {

constexpr char kPan[] = "4111111111111111";
constexpr char kHostMessage[] = "ATL105 sale 4111111111111111=30121010000012300000 PIN 9F8E7D6C5B4A3921";

CTransaction Sent(const std::string& purchase) {
  CTransaction tran;
  tran.TranKind = TranKind::kSale;
  tran.OriginalKind = TranKind::kNone;
  tran.PaymentKind = PaymentKind::kCredit;
  tran.TranCodeName = "Sale";
  tran.TStream = "Transaction";
  tran.MerchantID = "M1";
  tran.TerminalID = "T7";
  tran.Purchase = purchase;
  tran.AcctNo = kPan;
  tran.StanText = "000042";
  tran.HostRequest = kHostMessage;
  return tran;
}

using testsupport::FileText;

using ReversalJournalTest = SettingsFixture;

TEST_F(ReversalJournalTest, WhatWasLiveAtACrashComesBackAfterTheRestart) {
  int reversal = 0, unanswered = 0;
  {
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
  EXPECT_GT(next, unanswered);
  after.Remove(reversal);
  CReversalJournal third;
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
  struct stat info;
  ASSERT_EQ(stat(kReversalJournalFileName, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(kJournalKeyFileName, &info), 0) << "the key was made and kept in a file of its own";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FileText(kJournalKeyFileName).size(), 33u);
  EXPECT_EQ(GetSetting("journal.key"), "") << "the secrets file is not written";

  // Another installation's key cannot read the entry.
  std::ofstream(kJournalKeyFileName, std::ios::trunc) << std::string(32, 'A') << "\n";
  EXPECT_TRUE(CReversalJournal().Recover().reversals.empty());
}

TEST_F(ReversalJournalTest, ATornLastLineIsDroppedAndTheNextAppendStandsAlone) {
  {
    CReversalJournal journal;
    journal.AddReversal(Sent("1.00"));
    journal.AddReversal(Sent("2.00"));
  }
  const std::string whole = FileText(kReversalJournalFileName);
  const size_t secondLine = whole.find('\n') + 1;
  // Cut the second line at a few points: the crash came while it was being appended.
  for (size_t cut : {secondLine + 1, secondLine + 5, (secondLine + whole.size()) / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    std::filesystem::resize_file(kReversalJournalFileName, cut);
    CReversalJournal restarted;
    CReversalJournal::Recovered recovered = restarted.Recover();
    ASSERT_EQ(recovered.reversals.size(), 1u);
    EXPECT_EQ(recovered.reversals[0].Purchase, "1.00");
    restarted.AddReversal(Sent("3.00"));
    CReversalJournal again;
    recovered = again.Recover();
    ASSERT_EQ(recovered.reversals.size(), 2u);
    EXPECT_EQ(recovered.reversals[1].Purchase, "3.00");
    std::ofstream(kReversalJournalFileName, std::ios::binary | std::ios::trunc) << whole;
  }
}

TEST_F(ReversalJournalTest, DeadEntriesAreCompactedAway) {
  CReversalJournal journal;
  const int kept = journal.AddReversal(Sent("1.00"));
  for (int i = 0; i < 200; ++i) journal.Remove(journal.NoteSentToHost(Sent("2.00")));
  const std::string text = FileText(kReversalJournalFileName);
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 140) << "the file was rewritten";
  CReversalJournal restarted;
  const CReversalJournal::Recovered recovered = restarted.Recover();
  ASSERT_EQ(recovered.reversals.size(), 1u);
  EXPECT_EQ(recovered.reversals[0].JournalId, kept);
  EXPECT_TRUE(recovered.unanswered.empty());
}

}  // namespace
