/*
 * Checks the transaction queue from one thread first, then under load. The single-thread tests
 * cover numbering, copying, lookup by id and whole-record replacement, using the invoice text to
 * tell records apart. The last test runs writers against snapshot readers and afterwards compares
 * ids and counts with figures worked out from the number of rounds.
 */
#include "transaction/transaction_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace {

CTransaction Record(const std::string& invoice) {
  CTransaction record;
  record.InvoiceNo = invoice;
  return record;
}

std::vector<int> IdsOf(const TransactionList& records) {
  std::vector<int> ids;
  for (const CTransaction& record : records) ids.push_back(record.QueueId);
  return ids;
}

}  // namespace

// Starts numbering near the end of the id range, so the wrap needs no million adds.
class QueueNearTheLastId : public CTransactionQueue {
 public:
  // NextQueueId holds the last id given, so 999998 makes the first Add yield 999999. It is
  // assigned in the body because a base class member cannot stand in this initializer list.
  explicit QueueNearTheLastId(int lastId) { NextQueueId = lastId; }
};

class TransactionQueueTest : public ::testing::Test {
 protected:
  // Queues records a, b, c, d with ids 1 to 4.
  void AddFour() {
    for (const char* invoice : {"a", "b", "c", "d"}) {
      CTransaction record = Record(invoice);
      ASSERT_EQ(queue_.Add(record), 0);
    }
  }

  CTransactionQueue queue_;
};

TEST_F(TransactionQueueTest, AddGivesRisingIdsToTheCallersRecordAndKeepsACopy) {
  CTransaction first = Record("a");
  CTransaction second = Record("b");
  queue_.Add(first);
  queue_.Add(second);
  EXPECT_EQ(first.QueueId, 1);
  EXPECT_EQ(second.QueueId, 2);
  EXPECT_EQ(queue_.GetCount(), 2);

  // Changes the caller's record only; the queued one must still read "a".
  first.InvoiceNo = "changed after add";
  CTransaction found;
  ASSERT_TRUE(queue_.FindCopy(1, found));
  EXPECT_EQ(found.InvoiceNo, "a");
  EXPECT_EQ(found.QueueId, 1);
}

TEST_F(TransactionQueueTest, IdsWrapAfter999999AndClearKeepsCounting) {
  QueueNearTheLastId queue(999998);
  CTransaction record;
  queue.Add(record);
  EXPECT_EQ(record.QueueId, 999999);
  // The same object is added again: Add overwrites its QueueId, while the copy queued before keeps
  // 999999.
  queue.Add(record);
  EXPECT_EQ(record.QueueId, 1);
  TransactionList all;
  queue.Snapshot(all);
  EXPECT_EQ(IdsOf(all), (std::vector<int>{999999, 1}));

  queue.Clear();
  EXPECT_EQ(queue.GetCount(), 0);
  queue.Snapshot(all);
  EXPECT_TRUE(all.empty());
  // The last id given was 1, before Clear, so counting goes on at 2.
  queue.Add(record);
  EXPECT_EQ(record.QueueId, 2);
}

TEST_F(TransactionQueueTest, MissingIdsAreReportedAndChangeNothing) {
  AddFour();
  CTransaction untouched = Record("mine");
  EXPECT_FALSE(queue_.FindCopy(9, untouched));
  EXPECT_EQ(untouched.InvoiceNo, "mine");
  EXPECT_FALSE(queue_.Update(9, untouched));
  EXPECT_FALSE(queue_.Remove(9));
  EXPECT_EQ(queue_.GetCount(), 4);

  TransactionList all;
  queue_.Snapshot(all);
  // Asserted, not expected, because the index below needs the elements to exist.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].InvoiceNo, "c");
}

TEST_F(TransactionQueueTest, UpdateReplacesTheWholeRecordAndRemoveTakesItOut) {
  AddFour();
  CTransaction changed;
  ASSERT_TRUE(queue_.FindCopy(3, changed));
  changed.QueueState = QueueState::kReplyReady;
  changed.FramedReply = "reply";
  ASSERT_TRUE(queue_.Update(3, changed));
  CTransaction read;
  ASSERT_TRUE(queue_.FindCopy(3, read));
  EXPECT_EQ(read.QueueState, QueueState::kReplyReady);
  EXPECT_EQ(read.GetFramedResponse(), "reply");

  EXPECT_TRUE(queue_.Remove(3));
  EXPECT_FALSE(queue_.Remove(3));
  EXPECT_FALSE(queue_.FindCopy(3, read));
  EXPECT_EQ(queue_.GetCount(), 3);
}

TEST_F(TransactionQueueTest, GetByIdsAnswersInQueueOrderOnlyWhatIsQueued) {
  AddFour();
  queue_.Remove(2);
  TransactionList found = {Record("stale")};

  // Id 2 was removed and 77 never given. The answer is 1 before 4 although 4 was asked for first,
  // and the stale entry is gone.
  queue_.GetByIds({4, 2, 1, 77}, found);
  EXPECT_EQ(IdsOf(found), (std::vector<int>{1, 4}));

  // No ids must still empty the list, which holds two records from the call before.
  queue_.GetByIds({}, found);
  EXPECT_TRUE(found.empty());

  queue_.GetByIds({3}, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].InvoiceNo, "c");
}

TEST_F(TransactionQueueTest, SnapshotReplacesWhatTheCallersListHeld) {
  AddFour();
  TransactionList all = {Record("stale"), Record("stale")};
  queue_.Snapshot(all);
  EXPECT_EQ(IdsOf(all), (std::vector<int>{1, 2, 3, 4}));
}

// Writers add, update and remove their own records while readers take snapshots; every record
// seen must be whole (its fields written together) and no id may be given twice.
TEST_F(TransactionQueueTest, ConcurrentWritersAndReadersSeeOnlyWholeRecords) {
  constexpr int kWriters = 4;
  constexpr int kReaders = 3;
  constexpr int kRoundsPerWriter = 150;
  std::atomic<bool> writing{true};
  std::atomic<int> tornRecords{0};
  // Sized before the threads start and each writer appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<int>> givenIds(kWriters);

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < kRoundsPerWriter; ++round) {
        CTransaction record = Record(std::to_string(w));
        // RefNo and InvoiceNo are equal in every record written here, which is what the readers
        // test.
        record.RefNo = record.InvoiceNo;
        queue_.Add(record);
        givenIds[w].push_back(record.QueueId);
        CTransaction copy;
        if (!queue_.FindCopy(record.QueueId, copy)) continue;
        copy.QueueState = QueueState::kReplyReady;
        // Both fields move from the writer's number, "0" to "3", to "7". A reader finding "7"
        // beside "2" would have caught a half-written record.
        copy.RefNo = "7";
        copy.InvoiceNo = "7";
        queue_.Update(copy.QueueId, copy);
        // Removes the records of rounds 0, 2, up to 148, which is 75 of each writer's 150.
        if (round % 2 == 0) queue_.Remove(copy.QueueId);
      }
    });
  }
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      TransactionList all;
      while (writing.load()) {
        queue_.Snapshot(all);
        std::set<int> ids;
        for (const CTransaction& record : all) {
          // The set is new for each snapshot, so a failed insert means one id twice in the same
          // snapshot. Ids repeated over the whole run are caught after the joins.
          if (record.RefNo != record.InvoiceNo || !ids.insert(record.QueueId).second) ++tornRecords;
        }
        (void)queue_.GetCount();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // Cleared only after the writers are joined, so the readers keep taking snapshots until the last
  // write; their loops end on nothing else.
  writing = false;
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(tornRecords.load(), 0);
  std::set<int> allIds;
  for (const auto& ids : givenIds) allIds.insert(ids.begin(), ids.end());
  // A set drops duplicates, so 4 * 150 = 600 entries prove that no id was given twice.
  EXPECT_EQ(allIds.size(), static_cast<size_t>(kWriters * kRoundsPerWriter));
  // Half of the 600 were removed, leaving 300.
  EXPECT_EQ(queue_.GetCount(), kWriters * kRoundsPerWriter / 2);
  TransactionList left;
  queue_.Snapshot(left);
  EXPECT_EQ(static_cast<int>(left.size()), queue_.GetCount());
  // Each record left was updated after its Add, so one still in kNew would mean a lost update.
  for (const CTransaction& record : left) EXPECT_EQ(record.QueueState, QueueState::kReplyReady);
}
