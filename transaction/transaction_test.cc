/*
 * Checks that a transaction record starts with known defaults, survives copying and
 * self-assignment, and that the kind classifier accepts exactly a fixed set of numbers. The copy
 * tests share one filled-in record and one field-by-field comparison, so those two helpers must
 * stay in step.
 */
#include "transaction/transaction.h"

#include <gtest/gtest.h>

#include <set>

TEST(TransactionTest, FreshRecordHoldsTheInitialValues) {
  const CTransaction record;
  EXPECT_EQ(record.ResultCode, 1000);
  EXPECT_EQ(record.IntakeStatus, IntakeStatus::kRefused);
  EXPECT_EQ(record.QueueState, QueueState::kNew);
  EXPECT_EQ(record.TranKind, TranKind::kNone);
  EXPECT_EQ(record.OriginalKind, 0);
  EXPECT_EQ(record.TranCodeName, "INVALID");
  // The flags are joined with ||, so a failure here doesn't tell which one started true.
  EXPECT_FALSE(record.Approved || record.Captured || record.AdminSuccess || record.HasTrack2 ||
               record.TokenGiven || record.TokenRequested);
  EXPECT_EQ(record.HostErrorNumber, 0);
  EXPECT_EQ(record.ReversalAttempt, 0);
  EXPECT_EQ(record.DialCallUp, 0);
  EXPECT_EQ(record.GetStan(), 0);
  EXPECT_TRUE(record.KeyBlob.empty() && record.RequestText.empty() && record.HostReply.empty());
}

namespace {

// Approved and Captured are true because a fresh record has them false; a copy that skipped them
// would then show.
CTransaction RecordThroughTheHost() {
  CTransaction record;
  record.KeyBlob = "0A0B";
  record.QueueId = 42;
  record.Stan = 17;
  record.StanText = "000017";
  record.ClientAddress = "127.0.0.1:0012";
  // The literal is split because a hex escape takes every hex digit after it: "\x02ABCD" would be
  // one oversized escape.
  record.FramedReply = "\x1c" "2" "00\x02" "ABCD\x03";
  record.RequestText = "TStream=Transaction";
  record.Approved = true;
  record.Captured = true;
  record.HostReply = "0 reply";
  record.ReplyAuthCode = "123456";
  record.HostBalance = "12.34";
  record.AccountType = 'Y';
  return record;
}

// EXPECT checks don't stop at a mismatch, so one run reports all differing fields.
void ExpectSameAs(const CTransaction& copy, const CTransaction& original) {
  EXPECT_EQ(copy.GetKeyBlob(), original.GetKeyBlob());
  EXPECT_EQ(copy.QueueId, original.QueueId);
  EXPECT_EQ(copy.GetStan(), original.GetStan());
  EXPECT_EQ(copy.StanText, original.StanText);
  EXPECT_EQ(copy.GetClientAddress(), original.GetClientAddress());
  EXPECT_EQ(copy.GetFramedResponse(), original.GetFramedResponse());
  EXPECT_EQ(copy.GetRequestText(), original.GetRequestText());
  EXPECT_EQ(copy.Approved, original.Approved);
  EXPECT_EQ(copy.Captured, original.Captured);
  EXPECT_EQ(copy.HostReply, original.HostReply);
  EXPECT_EQ(copy.ReplyAuthCode, original.ReplyAuthCode);
  EXPECT_EQ(copy.HostBalance, original.HostBalance);
  EXPECT_EQ(copy.AccountType, original.AccountType);
}

}  // namespace

TEST(TransactionTest, CopyCarriesEveryFieldAndIsIndependent) {
  const CTransaction original = RecordThroughTheHost();
  CTransaction copy(original);
  ExpectSameAs(copy, original);

  CTransaction assigned;
  // Assigning after the declaration exercises operator=; an initializer would call the copy
  // constructor again.
  assigned = original;
  ExpectSameAs(assigned, original);

  // Changing the copy would show up in the original if they shared storage.
  copy.SetKeyBlob("FFFF");
  copy.HostReply = "changed";
  copy.Approved = false;
  EXPECT_EQ(original.GetKeyBlob(), "0A0B");
  EXPECT_EQ(original.HostReply, "0 reply");
  EXPECT_TRUE(original.Approved);
}

TEST(TransactionTest, SelfAssignmentChangesNothing) {
  CTransaction record = RecordThroughTheHost();
  CTransaction& alias = record;
  record = alias;
  // Compared with a newly built record, since comparing it with itself would pass even if
  // assignment had emptied it.
  ExpectSameAs(record, RecordThroughTheHost());
}

TEST(TransactionTest, FinancialKindsAreExactlyTheMoneyMovingOnes) {
  const std::set<int> financial = {1, 2, 5, 6, 7, 8, 11, 13, 14, 18, 19, 20, 23, 25, 26, 27, 29, 31, 32};
  // Checks both directions: 2 is in the set and must give true, 3 is not and must give false. The
  // range also runs past both ends of the set.
  for (int kind = -1; kind <= 41; ++kind) {
    EXPECT_EQ(IsFinancialKind(kind), financial.count(kind) == 1) << kind;
  }
}
