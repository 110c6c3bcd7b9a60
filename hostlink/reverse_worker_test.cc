/*
 * Runs the real worker thread against the process-wide queues and a journal file, with the tests
 * playing the host link. AddReversal or a prepared journal supplies the work, AnswerNext waits for
 * a reversal in the main queue and sets its outcome, and the tests then check the queues, the log
 * and the journal. Since the worker acts in cycles of 150 ms, results are awaited with Eventually,
 * and the absence of an action is shown by sleeping for two or three cycles. The queues, the
 * journal and the speed-up of the clock are shared by the tests, so the fixture sets them up and
 * clears them around each one.
 */
#include "hostlink/reverse_worker.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "foundation/operator_alerts.h"
#include "hostlink/reversal_journal.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"
#include "transaction/log_mask.h"
#include "transaction/result_codes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Eventually;
using testsupport::LogHas;
using testsupport::ReadLogFolder;

constexpr char kLogFolder[] = "QUORVEL_LOGS";

// The log is written in text mode.
std::string OnDisk(const std::string& text) {
  // Expected texts end in a bare line feed, so they are converted the same way before the search.
  std::string disk;
  for (char c : text) disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return disk;
}

// An approved Sale that went to the host and whose answer did not reach the client.
CTransaction SentSale(const std::string& acctNo) {
  CTransaction sale;
  sale.TranKind = TranKind::kSale;
  sale.TranCodeName = "Sale";
  sale.IntakeStatus = IntakeStatus::kAccepted;
  sale.QueueState = QueueState::kReplyReady;
  // Unlike the 1 that an emptied pending queue hands out first, so a test can tell whether the
  // record got a new id.
  sale.QueueId = 77;
  sale.ResultCode = kResultProcessed;
  sale.AcctNo = acctNo;
  sale.Purchase = "1000";
  sale.ClientAddress = "127.0.0.1:0012";
  sale.KeyBlob = "0102AB";
  sale.UserTraceData = "lane 4";
  sale.StanText = "000042";
  sale.Stan = 42;
  sale.DialCallUp = 1;
  sale.HostRequest = "ATL105 sale message";
  // The reply fields are all filled, so one that is left uncleared in the reversal shows up in a
  // comparison.
  sale.HostReply = "approved reply";
  sale.Approved = true;
  sale.Captured = true;
  sale.AdminSuccess = true;
  sale.HostErrorNumber = 50012;
  sale.ReplyAuthCode = "123456";
  sale.ReplyRefNo = "R1";
  sale.ErrorText = "earlier failure";
  sale.TextResponse = "APPROVED";
  sale.CVVResult = "M";
  sale.AVSResult = "Y";
  sale.EbtBalance = sale.HostBalance = sale.FoodBalance = sale.CashBalance = "10.00";
  sale.ReplyAcqRefData = sale.ECheckInfo = sale.ReplyRecordNo = sale.AdminText = "x";
  sale.ReplyBatchNo = sale.ReplyBatchItemCount = sale.NetBatchTotal = "5";
  return sale;
}

class ReverseWorkerTest : public ::testing::Test {
 protected:
  ReverseWorkerTest() {
    // The folder has to be set before the settings are reloaded, and the journal is reopened after
    // that.
    folder_.SetEnv("QRV_CONFIG_DIR", folder_.File("config"));
    ReloadSettings();
    g_ReversalJournal.Reopen();
    fs::create_directory(kLogFolder);
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
  }
  ~ReverseWorkerTest() override {
    // The worker goes first; while running it could still move records between the queues being
    // cleared.
    worker_.Stop();
    // The speed-up applies to the whole process and would shorten the pauses of later tests.
    SetFixedDurationSpeedUpForTests(1);
    g_TransactionQueue.Clear();
    g_PendingReversalQueue.Clear();
  }

  static bool LogShows(const std::string& text) {
    return LogHas(OnDisk(text));
  }

  static TransactionList MainQueue() {
    TransactionList records;
    g_TransactionQueue.Snapshot(records);
    return records;
  }

  // Plays the host link: waits for the worker to submit the next reversal, then leaves it in the
  // given state. Returns the record as submitted.
  static CTransaction AnswerNext(int state) {
    CTransaction submitted;
    // If none arrives in time the expectation fails, but the test goes on with a default record.
    EXPECT_TRUE(Eventually([&submitted] {
      for (const CTransaction& tran : MainQueue()) {
        // Asking for kQueued skips reversals already answered but not yet purged, so two calls in
        // a row do not return the same attempt.
        if (tran.QueueState == QueueState::kQueued && tran.TranKind == TranKind::kReversal) {
          submitted = tran;
          return true;
        }
      }
      return false;
    }));
    CTransaction answered = submitted;
    // With kQueued the record is written back unchanged, which makes the call a plain wait for the
    // next submission.
    answered.QueueState = state;
    // Gives the failure a text and a number, so a test can check that the next attempt does not
    // inherit them.
    if (state == QueueState::kFailed) {
      answered.ErrorText = "DW:50012 no answer";
      answered.HostErrorNumber = 50012;
    }
    g_TransactionQueue.Update(answered.QueueId, answered);
    return submitted;
  }

  // A failed reversal waiting out its pause is in neither queue, so true means finished only when
  // no retry is outstanding.
  static bool QueuesEmpty() { return g_TransactionQueue.GetCount() == 0 && g_PendingReversalQueue.GetCount() == 0; }

  testsupport::TempFolder folder_;
  CReverseWorker worker_;
};

TEST_F(ReverseWorkerTest, AddReversalMakesAReversalRecordAndLogsTheAccountCut) {
  CTransaction sale = SentSale("5500000000000004");
  // A refused record must still give an accepted reversal, which is checked below.
  sale.IntakeStatus = IntakeStatus::kRefused;  // its reply could not be enciphered
  AddReversal(sale, "UndeliverableToClient");

  TransactionList pending;
  g_PendingReversalQueue.Snapshot(pending);
  // Must hold before pending[0] is used.
  ASSERT_EQ(pending.size(), 1u);
  const CTransaction& r = pending[0];
  EXPECT_EQ(r.TranKind, TranKind::kReversal);
  EXPECT_EQ(r.OriginalKind, TranKind::kSale);
  EXPECT_EQ(r.TranCodeName, "Reversal");
  EXPECT_EQ(r.ReversalAttempt, 1);
  EXPECT_EQ(r.QueueState, QueueState::kQueued);
  EXPECT_EQ(r.IntakeStatus, IntakeStatus::kAccepted);
  EXPECT_EQ(r.QueueId, 1);  // the pending queue's own id
  // The host reply group is cleared, all but the sent message.
  EXPECT_EQ(r.HostRequest, sale.HostRequest);
  // All three were true in the sale, so one left over makes the expression true.
  EXPECT_FALSE(r.Approved || r.Captured || r.AdminSuccess);
  EXPECT_EQ(r.HostErrorNumber, 0);
  for (const std::string* text :
       {&r.HostReply, &r.ReplyAuthCode, &r.ReplyRefNo, &r.ErrorText, &r.TextResponse, &r.CVVResult, &r.AVSResult,
        &r.EbtBalance, &r.HostBalance, &r.ReplyAcqRefData, &r.ECheckInfo, &r.ReplyRecordNo, &r.FoodBalance,
        &r.CashBalance, &r.AdminText, &r.ReplyBatchNo, &r.ReplyBatchItemCount, &r.NetBatchTotal}) {
    EXPECT_EQ(*text, "");
  }
  // Everything else is the reversed record's.
  EXPECT_EQ(r.AcctNo, sale.AcctNo);
  EXPECT_EQ(r.Purchase, sale.Purchase);
  EXPECT_EQ(r.ClientAddress, sale.ClientAddress);
  EXPECT_EQ(r.KeyBlob, sale.KeyBlob);
  EXPECT_EQ(r.ResultCode, sale.ResultCode);
  EXPECT_EQ(r.StanText, sale.StanText);
  EXPECT_EQ(r.Stan, sale.Stan);
  EXPECT_EQ(r.DialCallUp, sale.DialCallUp);

  EXPECT_TRUE(LogShows("Adding Reversal (Attempt# 1) for this Transaction Acct:5500... PurchAmt:1000 -- because "
                       "UndeliverableToClient\n"));
  // Searches the whole log folder, so the full number may not appear in a line of another kind
  // either.
  EXPECT_EQ(ReadLogFolder().find("5500000000000004"), std::string::npos);
}

TEST_F(ReverseWorkerTest, AReversalOfAReversalKeepsTheFirstKindAndCountsOn) {
  CTransaction debit = SentSale("12");
  debit.TranKind = TranKind::kDebitSale;
  // No worker runs in this test, so both records stay in the pending queue and can be read there
  // in the order added.
  AddReversal(debit, "HostTimeoutOnResponse");
  TransactionList pending;
  g_PendingReversalQueue.Snapshot(pending);
  ASSERT_EQ(pending.size(), 1u);

  // Passes the finished reversal back in, as the worker does after a failure. Its kind is already
  // kReversal, so OriginalKind must stay kDebitSale.
  AddReversal(pending[0], "PreviousReversalFailed");
  g_PendingReversalQueue.Snapshot(pending);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[1].TranKind, TranKind::kReversal);
  EXPECT_EQ(pending[1].OriginalKind, TranKind::kDebitSale);
  EXPECT_EQ(pending[1].ReversalAttempt, 2);
  // A short account is shown whole.
  EXPECT_TRUE(LogShows("Adding Reversal (Attempt# 2) for this Transaction Acct:12... PurchAmt:1000 -- because "
                       "PreviousReversalFailed\n"));
}

TEST_F(ReverseWorkerTest, FailedAttemptsAreRetriedUntilOneCompletes) {
  // The pauses of 1000 and 2000 ms shrink to 10 and 20 ms, well below one cycle.
  SetFixedDurationSpeedUpForTests(100);
  ASSERT_TRUE(worker_.Start());
  CTransaction sale = SentSale("5500000000000004");
  sale.UserTraceData = "AcctNo=5500000000000004";  // the client's trace may hold card items
  AddReversal(sale, "HostTimeoutOnResponse");

  const CTransaction first = AnswerNext(QueueState::kFailed);
  EXPECT_EQ(first.ReversalAttempt, 1);
  const CTransaction second = AnswerNext(QueueState::kFailed);
  EXPECT_EQ(second.ReversalAttempt, 2);
  // Each attempt enters the main queue as a new record, while the failed one is finished and
  // removed.
  EXPECT_NE(second.QueueId, first.QueueId);
  EXPECT_EQ(second.OriginalKind, TranKind::kSale);
  EXPECT_EQ(second.ErrorText, "");  // the failure of the first attempt is not carried on
  EXPECT_EQ(second.HostErrorNumber, 0);
  EXPECT_EQ(second.HostRequest, first.HostRequest);
  EXPECT_EQ(AnswerNext(QueueState::kReplyReady).ReversalAttempt, 3);

  // The purge comes after the completion is logged, so once the queues are empty the log lines
  // below have been written.
  EXPECT_TRUE(Eventually(QueuesEmpty));
  EXPECT_TRUE(LogShows("Adding Reversal (Attempt# 2) for this Transaction Acct:5500... PurchAmt:1000 -- because "
                       "PreviousReversalFailed\n"));
  EXPECT_TRUE(LogShows("Completed Reversal (on Attempt# 3) for this Transaction Acct:5500... PurchAmt:1000 \n"));
  // Each failure is logged with the error reply that carries the transport's text.
  CTransaction failed = second;
  // Rebuilds what the worker had in hand when it logged the second failure: the submitted record
  // with the failed state, the transport's text and the result code it sets itself.
  failed.QueueState = QueueState::kFailed;
  failed.ErrorText = "DW:50012 no answer";
  failed.ResultCode = kResultHostLinkFailure;
  const std::string reply = failed.BuildErrorResponse();
  // Makes sure the reply does carry the text; otherwise finding it in the log would not show that
  // the text was logged.
  ASSERT_NE(reply.find("DW:50012 no answer"), std::string::npos);
  // The leading bracket makes the reply start right after a closing bracket in the log line.
  EXPECT_TRUE(LogShows("]" + MaskTraceForLog(reply) + "\n"));
  // Here the number is also in the client's trace, so this fails if the error reply is logged
  // unmasked.
  EXPECT_EQ(ReadLogFolder().find("5500000000000004"), std::string::npos);
}

TEST_F(ReverseWorkerTest, TheTenthFailureFinishesWithoutAnEleventhAttempt) {
  // Sped up, the nine pauses come to about 256 ms in all, the longest being 256000 / 2000 = 128
  // ms.
  SetFixedDurationSpeedUpForTests(2000);  // the nine pauses: 511 s
  ASSERT_TRUE(worker_.Start());
  AddReversal(SentSale("4111111111111111"), "of specific error from datawire.");
  for (int attempt = 1; attempt <= CReverseWorker::kMaxAttempts; ++attempt) {
    // An assertion, since after one wrong number the remaining rounds would only wait in vain.
    ASSERT_EQ(AnswerNext(QueueState::kFailed).ReversalAttempt, attempt);
  }
  EXPECT_TRUE(Eventually(QueuesEmpty));
  // Empty queues alone prove little, as they are also empty during a pause. An eleventh attempt
  // would be due after 300000 / 2000 = 150 ms and would show up within this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));  // three more cycles
  EXPECT_TRUE(QueuesEmpty());
  EXPECT_TRUE(LogShows("Adding Reversal (Attempt# 10)"));
  const std::string log = ReadLogFolder();
  EXPECT_EQ(log.find("(Attempt# 11)"), std::string::npos);
  EXPECT_EQ(log.find("Completed Reversal"), std::string::npos);
}

TEST(ReverseWorkerPauseTest, ThePauseDoublesFromOneSecondUpToFiveMinutes) {
  // Attempts 9 and 10 lie on either side of the upper limit. Attempt 40 asks for 39 doublings,
  // more than the function shifts by, and must still give the limit.
  const struct {
    int failedAttempt;
    uint32_t pauseMs;
  } cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {9, 256000}, {10, 300000}, {40, 300000}};
  for (const auto& c : cases) EXPECT_EQ(CReverseWorker::RetryPauseMs(c.failedAttempt), c.pauseMs) << c.failedAttempt;
}

// The pauses on the sped-up clock: each failure waits its own pause before the next attempt (from
// below, measured from before the failure is set), the last one no longer than twice it.
TEST_F(ReverseWorkerTest, EachFailedAttemptWaitsItsPauseBeforeTheNext) {
  constexpr uint32_t kSpeedUp = 8;  // pauses of 125, 250, 500 and 1000 ms
  SetFixedDurationSpeedUpForTests(kSpeedUp);
  ASSERT_TRUE(worker_.Start());
  AddReversal(SentSale("4111111111111111"), "HostTimeoutOnResponse");
  // Only waits for attempt 1 and leaves it queued, so that the loop can set the failure between
  // its own time readings.
  CTransaction attempt = AnswerNext(QueueState::kQueued);
  for (int failed = 1; failed <= 4; ++failed) {
    // For the first failure this is 1000 / 8 = 125 ms.
    const auto pause = std::chrono::milliseconds(CReverseWorker::RetryPauseMs(failed) / kSpeedUp);
    // Read before the update, so the span measured includes the worker's whole pause and cannot
    // come out shorter than it.
    const auto before = std::chrono::steady_clock::now();
    CTransaction answered = attempt;
    answered.QueueState = QueueState::kFailed;
    g_TransactionQueue.Update(answered.QueueId, answered);
    // Read after the update, so the upper bound does not count the time the update itself took.
    const auto set = std::chrono::steady_clock::now();
    attempt = AnswerNext(QueueState::kQueued);
    const auto seen = std::chrono::steady_clock::now();
    ASSERT_EQ(attempt.ReversalAttempt, failed + 1);
    EXPECT_GE(seen - before, pause) << "after attempt " << failed;
    // The worker notices a failure and a finished pause only once per cycle, which can add some
    // 300 ms. That would break a limit of 250 ms for the first pause but fits into the 1000 ms to
    // spare at the fourth.
    if (failed == 4) {
      EXPECT_LT(seen - set, 2 * pause);
    }
  }
}

// Each reversal added right after the worker's last submission waits one whole 150 ms cycle.
TEST_F(ReverseWorkerTest, PendingReversalsAreSubmittedEveryCycle) {
  constexpr int kTimed = 4;
  ASSERT_TRUE(worker_.Start());
  // The first submission comes after the first add and each later one a cycle after the one
  // before, so the time since the first add bounds the cycle from below however late the test
  // sees a submission; the time since the first was seen bounds it from above, loosely enough
  // for a submission seen a cycle late on a loaded machine.
  const auto firstAdded = std::chrono::steady_clock::now();
  AddReversal(SentSale("4111111111111111"), "UndeliverableToClient");
  // Nobody answers in this test, so submitted reversals stay in the main queue and its count tells
  // how many were moved.
  ASSERT_TRUE(Eventually([] { return g_TransactionQueue.GetCount() == 1; }));
  const auto firstSeen = std::chrono::steady_clock::now();
  // Runs from 2 to 5, which gives the four timed submissions after the first.
  for (int i = 2; i <= kTimed + 1; ++i) {
    AddReversal(SentSale("4111111111111111"), "UndeliverableToClient");
    // Waiting before the next add keeps two reversals from being moved in one cycle, which would
    // make the average too short.
    ASSERT_TRUE(Eventually([i] { return g_TransactionQueue.GetCount() == i; }));
  }
  const auto end = std::chrono::steady_clock::now();
  // Four cycles of 150 ms, so at least 600 ms in all.
  EXPECT_GE((end - firstAdded) / kTimed, std::chrono::milliseconds(CReverseWorker::kCycleMs));
  EXPECT_LT((end - firstSeen) / kTimed, std::chrono::milliseconds(2 * CReverseWorker::kCycleMs));
}

TEST_F(ReverseWorkerTest, ReversalsNotDispatchedStayInTheMainQueue) {
  ASSERT_TRUE(worker_.Start());
  AddReversal(SentSale("4111111111111111"), "HostTimeoutOnResponse");
  // This state is neither a reply nor a failure, so the worker is expected to leave the record as
  // it is.
  const int id = AnswerNext(QueueState::kNotDispatched).QueueId;
  // Three cycles, in which a worker that treated the state as final would have removed the record.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  const TransactionList records = MainQueue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].QueueId, id);
  EXPECT_EQ(records[0].QueueState, QueueState::kNotDispatched);
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 0);
}

// The main queue also holds the sessions' records; the worker touches only its own.
TEST_F(ReverseWorkerTest, TheSessionsRecordsInTheMainQueueAreLeftAlone) {
  std::vector<int> clientIds;
  // These are the states the worker acts on in its own records, so a search by state instead of by
  // id would change or remove them.
  for (int state : {QueueState::kFailed, QueueState::kReplyReady, QueueState::kFinished}) {
    CTransaction client = SentSale("4111111111111111");
    client.QueueState = state;
    g_TransactionQueue.Add(client);
    // Add has stored the queue's id in the record, replacing the 77 of SentSale.
    clientIds.push_back(client.QueueId);
  }
  ASSERT_TRUE(worker_.Start());
  AddReversal(SentSale("5500000000000004"), "UndeliverableToClient");
  AnswerNext(QueueState::kReplyReady);
  EXPECT_TRUE(LogShows("Completed Reversal (on Attempt# 1) for this Transaction Acct:5500..."));
  // Three is the number of client records, so the worker's own reversal has been purged.
  EXPECT_TRUE(Eventually([] { return g_TransactionQueue.GetCount() == 3; }));

  const TransactionList records = MainQueue();
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].QueueId, clientIds[i]);
    EXPECT_EQ(records[i].TranKind, TranKind::kSale);
    // A failed reversal gets kResultHostLinkFailure, so the unchanged code shows that the failed
    // client record was not handled as one.
    EXPECT_EQ(records[i].ResultCode, kResultProcessed);
  }
  EXPECT_EQ(records[0].QueueState, QueueState::kFailed);
  EXPECT_EQ(records[1].QueueState, QueueState::kReplyReady);
  EXPECT_EQ(records[2].QueueState, QueueState::kFinished);
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 0);
  // The client records begin with 4111 and the reversal with 5500, so a worker's log line about a
  // client record would be found here.
  EXPECT_EQ(ReadLogFolder().find("Acct:4111"), std::string::npos);
}

// The window closing while the worker starts: the start fails and leaves no worker running.
TEST_F(ReverseWorkerTest, AStartEndedByTheQuitRequestStopsTheWorker) {
  int argc = 1;
  char name[] = "reverse_worker_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Posted before Start, so the quit request is already waiting when Start pumps messages. Qt
  // takes ownership of the event and deletes it.
  QCoreApplication::postEvent(&app, new QEvent(QEvent::Quit));
  EXPECT_FALSE(worker_.Start());

  AddReversal(SentSale("4111111111111111"), "UndeliverableToClient");
  // Two cycles; a worker left running would have moved the reversal to the main queue by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 1);

  // A failed start must leave the object usable, and the reversal that waited goes out as attempt
  // 1.
  ASSERT_TRUE(worker_.Start());
  EXPECT_EQ(AnswerNext(QueueState::kReplyReady).ReversalAttempt, 1);
}

TEST_F(ReverseWorkerTest, PendingReversalsWaitForTheNextStart) {
  ASSERT_TRUE(worker_.Start());
  EXPECT_TRUE(worker_.Stop());
  // Added while no thread exists, so it can only wait in the pending queue.
  AddReversal(SentSale("4111111111111111"), "UndeliverableToClient");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(g_TransactionQueue.GetCount(), 0);
  EXPECT_EQ(g_PendingReversalQueue.GetCount(), 1);

  ASSERT_TRUE(worker_.Start());
  // Waiting does not count as an attempt.
  EXPECT_EQ(AnswerNext(QueueState::kReplyReady).ReversalAttempt, 1);
  EXPECT_TRUE(Eventually(QueuesEmpty));
  EXPECT_TRUE(worker_.Stop());
  EXPECT_TRUE(worker_.Stop());  // a second stop finds nothing to end
}

TEST_F(ReverseWorkerTest, TheJournalOfTheLastRunIsResubmittedAndEmptiedAsReversalsComplete) {
  {
    // Writes the journal through an object of its own, which is gone before Start reads the
    // entries back, as after a restart.
    CReversalJournal lastRun;
    CTransaction reversal = SentSale("5500000000000004");
    reversal.TranKind = TranKind::kReversal;
    reversal.OriginalKind = TranKind::kSale;
    reversal.ReversalAttempt = 2;
    ASSERT_NE(lastRun.AddReversal(reversal), 0);
    // Another account and amount than the reversal's, so the log line checked below can only come
    // from this record.
    CTransaction unanswered = SentSale("4111111111111111");
    unanswered.Purchase = "2500";
    ASSERT_NE(lastRun.NoteSentToHost(unanswered), 0);
  }
  ASSERT_TRUE(worker_.Start());
  // Both entries are answered without relying on which is submitted first.
  const CTransaction first = AnswerNext(QueueState::kReplyReady);
  const CTransaction second = AnswerNext(QueueState::kReplyReady);
  // The journaled reversal keeps its 2 and the unanswered sale starts at 1, in either order.
  EXPECT_EQ(first.ReversalAttempt + second.ReversalAttempt, 3) << "attempt 2 goes on; the unanswered one is new";
  for (const CTransaction& tran : {first, second}) {
    EXPECT_EQ(tran.OriginalKind, TranKind::kSale);
    EXPECT_EQ(tran.HostRequest, "ATL105 sale message");
  }
  EXPECT_TRUE(LogShows("Adding Reversal (Attempt# 1) for this Transaction Acct:4111... PurchAmt:2500 -- because "
                       "HostTimeoutOnResponse\n"));
  EXPECT_TRUE(Eventually(QueuesEmpty));

  EXPECT_TRUE(worker_.Stop());
  // The entries were read at the first Start of this object, which remembers that across Stop.
  ASSERT_TRUE(worker_.Start());  // a second start resubmits nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(QueuesEmpty());
  // Reads the file through a new object, so this checks what is stored and not what the worker's
  // journal has in memory.
  const CReversalJournal::Recovered left = CReversalJournal().Recover();
  EXPECT_TRUE(left.reversals.empty() && left.unanswered.empty());
}

// A crash at any byte of the write that turns a journaled record into its reversal leaves the
// journal holding exactly one of the two: the transaction is reversed once after the restart.
TEST_F(ReverseWorkerTest, AReversalTakesTheJournalEntryOfItsRecordInOneWrite) {
  for (const int attempt : {0, 3}) {  // a record sent to the host; a failed reversal tried again
    SCOPED_TRACE(attempt);
    CTransaction record = SentSale("5500000000000004");
    record.ReversalAttempt = attempt;
    // Each round starts with the matching kind of entry: a note of a sale sent to the host, or a
    // reversal.
    record.JournalId = attempt == 0 ? g_ReversalJournal.NoteSentToHost(record) : g_ReversalJournal.AddReversal(record);
    ASSERT_NE(record.JournalId, 0);
    // The journal text before the switch; what follows it afterwards is the write under test.
    const std::string before = testsupport::FileText(kReversalJournalFileName);
    AddReversal(record, "HostTimeoutOnResponse");
    const std::string after = testsupport::FileText(kReversalJournalFileName);
    // The old text must still be there unchanged, so the write only appends and the cuts below
    // need to cover only the added part.
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    // Runs up to the full length, which stands for a write that was completed.
    for (size_t cut = before.size(); cut <= after.size(); ++cut) {
      // Every line end, and torn lines at a few points between.
      if (cut != after.size() && after[cut - 1] != '\n' && (cut - before.size()) % 32 != 1) continue;
      // The temporary stream is closed at the end of this statement, so the cut text is on disk
      // before Recover reads it.
      std::ofstream(kReversalJournalFileName, std::ios::binary | std::ios::trunc) << after.substr(0, cut);
      const CReversalJournal::Recovered recovered = CReversalJournal().Recover();
      // A sum of 0 would mean a lost reversal and 2 a transaction reversed twice.
      ASSERT_EQ(recovered.reversals.size() + recovered.unanswered.size(), 1u) << "cut at " << cut << " of " << after.size();
    }
    // The next round needs an empty journal, so the file is removed and the shared journal opened
    // anew.
    g_PendingReversalQueue.Clear();
    fs::remove(kReversalJournalFileName);
    g_ReversalJournal.Reopen();
  }
}

TEST_F(ReverseWorkerTest, AnAbandonedReversalStaysInTheJournalAndTheOperatorIsTold) {
  // Takes out alerts left by earlier tests, so that the comparison at the end sees only this one.
  TakeOperatorAlerts();
  ASSERT_TRUE(worker_.Start());
  CTransaction last = SentSale("5500000000000004");
  // AddReversal raises this 9 to 10, so a single failure reaches the limit without going through
  // the pauses.
  last.ReversalAttempt = CReverseWorker::kMaxAttempts - 1;
  AddReversal(last, "PreviousReversalFailed");
  EXPECT_EQ(AnswerNext(QueueState::kFailed).ReversalAttempt, CReverseWorker::kMaxAttempts);
  // The alert is raised before the record is marked finished and purged, so it is there once the
  // queues are empty.
  EXPECT_TRUE(Eventually(QueuesEmpty));
  const CReversalJournal::Recovered left = CReversalJournal().Recover();
  ASSERT_EQ(left.reversals.size(), 1u);
  // The entry keeps its 10, so the next start gives it one more try and, if that fails too,
  // abandons it again.
  EXPECT_EQ(left.reversals[0].ReversalAttempt, CReverseWorker::kMaxAttempts);
  const std::string abandoned =
      "Abandoned Reversal after 10 Attempts for this Transaction Acct:5500... PurchAmt:1000 -- it stays in the "
      "journal and is tried again at the next start";
  // Comparing the whole list also shows that the operator is told just once.
  EXPECT_EQ(TakeOperatorAlerts(), std::vector<std::string>{abandoned});
  EXPECT_TRUE(LogShows(abandoned + "\n"));
}

}  // namespace
