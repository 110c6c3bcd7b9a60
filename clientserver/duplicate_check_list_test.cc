/*
 * Checks the duplicate list through its two calls, Add and FindDuplicate. A table of stored and
 * requested pairs fixes which fields decide a match. The other tests look at what a hit copies
 * into the request, that a miss leaves it alone, and which records remain once the list is full.
 */
#include "clientserver/duplicate_check_list.h"

#include <gtest/gtest.h>

namespace {

// Matching reads the kind, the invoice, the amount and either the account or the token. The last
// three settings play no part in it, so they are the same for every record.
CTransaction Approved(int kind, const std::string& acctNo, const std::string& recordNo,
                      const std::string& invoice, const std::string& authorize) {
  CTransaction record;
  record.TranKind = kind;
  record.AcctNo = acctNo;
  record.RecordNo = recordNo;
  record.InvoiceNo = invoice;
  record.Authorize = authorize;
  record.Approved = true;
  record.IntakeStatus = IntakeStatus::kAccepted;
  record.QueueState = QueueState::kReplyReady;
  return record;
}

}  // namespace

class DuplicateCheckListTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this list starts empty every time.
  CDuplicateCheckList list_;
};

TEST_F(DuplicateCheckListTest, MatchRuleComparesCardOrTokenKindInvoiceAndAmount) {
  const int sale = TranKind::kSale;
  const int byToken = TranKind::kSaleByRecordNo;
  // The kinds 24 and 25 mark the upper edge of the token range. With 24 the accounts "1" and "2"
  // are ignored and tokA matches; with 25 the accounts are compared and the same pair fails.
  const struct {
    const char* what;
    CTransaction stored;
    CTransaction request;
    bool matches;
  } cases[] = {
      {"same sale", Approved(sale, "4111", "", "inv1", "500"), Approved(sale, "4111", "", "inv1", "500"), true},
      {"other account", Approved(sale, "4111", "", "inv1", "500"), Approved(sale, "4112", "", "inv1", "500"), false},
      {"other kind", Approved(sale, "4111", "", "inv1", "500"), Approved(TranKind::kReturn, "4111", "", "inv1", "500"), false},
      {"other invoice", Approved(sale, "4111", "", "inv1", "500"), Approved(sale, "4111", "", "inv2", "500"), false},
      {"other amount", Approved(sale, "4111", "", "inv1", "500"), Approved(sale, "4111", "", "inv1", "0500"), false},
      {"sale ignores token", Approved(sale, "4111", "tokA", "inv1", "500"), Approved(sale, "4111", "tokB", "inv1", "500"), true},
      {"same token", Approved(byToken, "", "tokA", "inv1", "500"), Approved(byToken, "", "tokA", "inv1", "500"), true},
      {"other token", Approved(byToken, "", "tokA", "inv1", "500"), Approved(byToken, "", "tokB", "inv1", "500"), false},
      {"token ignores account", Approved(byToken, "4111", "tokA", "inv1", "500"), Approved(byToken, "5500", "tokA", "inv1", "500"), true},
      {"last token kind", Approved(24, "1", "tokA", "i", "1"), Approved(24, "2", "tokA", "i", "1"), true},
      {"kind 25 compares account", Approved(25, "1", "tokA", "i", "1"), Approved(25, "2", "tokA", "i", "1"), false},
      {"case counts", Approved(sale, "4111", "", "INV1", "500"), Approved(sale, "4111", "", "inv1", "500"), false},
  };
  for (const auto& c : cases) {
    // Each row needs its own list. In a shared one, the record of the first row would match the
    // request of the "case counts" row, which expects no match.
    CDuplicateCheckList list;
    list.Add(c.stored);
    CTransaction request = c.request;
    EXPECT_EQ(list.FindDuplicate(request), c.matches) << c.what;
  }
}

TEST_F(DuplicateCheckListTest, MatchCopiesTheStoredRecordButKeepsTheRequestsKeyBlob) {
  CTransaction stored = Approved(TranKind::kSale, "4111", "", "inv", "500");
  stored.ClientAddress = "10.0.0.1:0100";
  stored.UserTraceData = "first trace";
  stored.FramedReply = "stored reply";
  stored.KeyBlob = "AAAA";
  list_.Add(stored);

  CTransaction request = Approved(TranKind::kSale, "4111", "", "inv", "500");
  // From here the request differs from the stored record only in fields that matching ignores, so
  // each check below shows which side a value came from.
  request.Approved = false;
  request.ClientAddress = "10.0.0.2:0200";
  request.KeyBlob = "BBBB";
  ASSERT_TRUE(list_.FindDuplicate(request));
  EXPECT_EQ(request.GetClientAddress(), "10.0.0.1:0100");
  EXPECT_EQ(request.UserTraceData, "first trace");
  EXPECT_EQ(request.GetFramedResponse(), "stored reply");
  EXPECT_TRUE(request.Approved);
  EXPECT_EQ(request.GetKeyBlob(), "BBBB");
}

TEST_F(DuplicateCheckListTest, NoMatchLeavesTheRequestUnchanged) {
  list_.Add(Approved(TranKind::kSale, "4111", "", "inv", "500"));
  // Only the amount differs from the stored record, 600 against 500, which is enough for a miss.
  CTransaction request = Approved(TranKind::kSale, "4111", "", "inv", "600");
  request.ClientAddress = "mine";
  EXPECT_FALSE(list_.FindDuplicate(request));
  EXPECT_EQ(request.GetClientAddress(), "mine");
  EXPECT_EQ(request.Authorize, "600");
}

TEST_F(DuplicateCheckListTest, NewestMatchWinsAndOnlyTheLastTwentyAreKept) {
  // 21 adds into 20 places: the last one pushes out inv0, leaving inv1 to inv20.
  for (int i = 0; i < 21; ++i) {
    CTransaction record = Approved(TranKind::kSale, "4111", "", "inv" + std::to_string(i), "500");
    record.UserTraceData = "add " + std::to_string(i);
    list_.Add(record);
  }
  CTransaction oldest = Approved(TranKind::kSale, "4111", "", "inv0", "500");
  EXPECT_FALSE(list_.FindDuplicate(oldest));
  // inv1 is now the oldest record held. Finding it neither removes it nor moves it, so it is still
  // the next to go.
  CTransaction second = Approved(TranKind::kSale, "4111", "", "inv1", "500");
  EXPECT_TRUE(list_.FindDuplicate(second));

  // The list now holds two matching inv5 records, with the traces "add 5" and "newer". The search
  // starts at the back and meets "newer" first.
  CTransaction again = Approved(TranKind::kSale, "4111", "", "inv5", "500");
  again.UserTraceData = "newer";
  list_.Add(again);
  CTransaction request = Approved(TranKind::kSale, "4111", "", "inv5", "500");
  ASSERT_TRUE(list_.FindDuplicate(request));
  EXPECT_EQ(request.UserTraceData, "newer");
  // The second add pushed out inv1.
  CTransaction pushedOut = Approved(TranKind::kSale, "4111", "", "inv1", "500");
  EXPECT_FALSE(list_.FindDuplicate(pushedOut));
}
