// The modem program, as a local run starts it, serving the dial backup worker with the answers
// of the processor host program.
#include <cstdlib>
#include <string>

#include "dialbackup/dial_test_env.h"
#include "testsupport/child_process.h"

namespace {

using testsupport::ChildProcess;

class ModemProgramTest : public DialTest {
 protected:
  // The processor host program, then the modem program asking it, with the faults given.
  void StartPrograms(std::vector<std::string> faults) {
    processor_ = std::make_unique<ChildProcess>(PROCESSOR_HOST_PROGRAM, std::vector<std::string>{});
    const std::string port = processor_->WaitForLine("PORT ");
    ASSERT_FALSE(port.empty());
    faults.insert(faults.end(), {"--socket", SocketPath(), "--processor-port", port});
    modemProgram_ = std::make_unique<ChildProcess>(MODEM_PROGRAM, faults);
    ASSERT_EQ(modemProgram_->WaitForLine("SOCKET "), SocketPath());
  }

  CTransaction Outcome(int queueId) {
    CTransaction copy;
    Eventually(
        [&] {
          return g_TransactionQueue.FindCopy(queueId, copy) && copy.QueueState != QueueState::kToDial;
        },
        10000);
    return copy;
  }

  void TearDown() override {
    modemProgram_.reset();
    processor_.reset();
    DialTest::TearDown();
  }

  std::unique_ptr<ChildProcess> processor_;
  std::unique_ptr<ChildProcess> modemProgram_;
};

TEST_F(ModemProgramTest, SalesGoOutThroughTheProgramToTheProcessorHost) {
  StartPrograms({"--garbage", "--bad-crc", "1"});
  CDialBackup dial;
  ASSERT_TRUE(dial.Start(kPort)) << dial.GetLastErrorText();
  CTransaction approved = HandedOverSale("1000");
  CTransaction unanswered = HandedOverSale("1099");  // the processor host gives no answer
  g_TransactionQueue.Add(approved);
  g_TransactionQueue.Add(unanswered);

  const CTransaction first = Outcome(approved.QueueId);
  EXPECT_EQ(first.QueueState, QueueState::kDialDone);
  EXPECT_TRUE(first.Approved);
  EXPECT_EQ(first.TextResponse, "APPROVED");
  const CTransaction second = Outcome(unanswered.QueueId);
  EXPECT_EQ(second.QueueState, QueueState::kDialFailedDuring);
  EXPECT_EQ(second.ErrorText, "Timeout on  Response (Dial).");
  EXPECT_TRUE(dial.Stop());
}

TEST_F(ModemProgramTest, BadFlagsEndTheProgram) {
  const std::string command = std::string(MODEM_PROGRAM) + " --socket x --no-such-flag 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
