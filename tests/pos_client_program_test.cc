// The POS client program, as an integrator runs it, against a real POS server.
#include <chrono>
#include <string>
#include <thread>

#include "clientserver/pos_server_fixture.h"
#include "testsupport/program_run.h"

namespace {

using testsupport::ProgramRun;

// Each test runs the client program to its end through RunPosClient and judges it by exit code and
// printed text alone, with the server started first unless its absence is the point. The runs here
// exit with 0 when the exchange went through, even if a final reply never came, with 1 when there
// is no server and with 2 when the login is refused. Replies are numbered across all requests of
// one run, and the login answer is not counted.
ProgramRun RunPosClient(const std::string& arguments) {
  return testsupport::RunProgram(std::string(POS_CLIENT_PROGRAM) + " " + arguments);
}

class PosClientProgramTest : public PosServerTest {
 protected:
  std::string PortOption() { return "--port " + std::to_string(port_) + " --wait 1 "; }
};

TEST_F(PosClientProgramTest, ServerVersionRoundTrip) {
  StartServer();
  const ProgramRun run =
      RunPosClient(PortOption() + "--trace LANE1 TStream=Admin TranCode=ServerVersion MerchantID=M1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("login echo matches"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("reply 1 (enciphered)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CmdResponse/QrvXReturnCode = 500000"), std::string::npos) << run.output;
  // The value given to --trace comes back in the reply as UserTraceData.
  EXPECT_NE(run.output.find("CmdResponse/UserTraceData = LANE1"), std::string::npos) << run.output;
}

TEST_F(PosClientProgramTest, ClientServerPasswordDecidesTheLogin) {
  // The password parameters are set before the server starts, and one server then judges both
  // logins, so the refused one must not hinder the next.
  SetParams({{PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"}, {PARAM_CLIENT_SERVER_PASSWORD, "SECRET1"}});
  StartServer();
  const std::string request = " TStream=Admin TranCode=ServerVersion MerchantID=M1";
  const ProgramRun refused = RunPosClient(PortOption() + "--password WRONG" + request);
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  const ProgramRun accepted = RunPosClient(PortOption() + "--password SECRET1" + request);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
}

// The leading space lets the request follow an option or the "+" that parts two requests of one
// run.
const char kSale[] =
    " TStream=Transaction TranType=Credit TranCode=Sale MerchantID=M1 InvoiceNo=7 RefNo=1 AcctNo=4111111111111111"
    " ExpDate=1230 Purchase=10.00";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The interim "Queued" reply is not the end: the client stays for the Sale's final reply, and
// leaves as soon as it came, long before the wait limit.
TEST_F(PosClientProgramTest, EndsOnceEveryRequestHasItsFinalReply) {
  StartServer();
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  // RunPosClient blocks until the program exits, so it runs on a thread while the test finishes
  // the queued Sale. run may be read only after the join.
  std::thread client([&] {
    run = RunPosClient("--port " + std::to_string(port_) +
                       " --wait 30 TStream=Admin TranCode=ServerVersion MerchantID=M1 +" + kSale);
  });
  const TransactionList queued = QueuedRecords(1);
  // A plain check rather than an ASSERT: returning here would destroy a thread not yet joined,
  // which terminates the whole test program.
  if (queued.size() == 1) Finish(queued[0], QueueState::kReplyReady, Approve);
  client.join();
  EXPECT_LT(SecondsSince(start), 20.0) << "ended by the wait limit, not by the last reply";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The text spans several lines so that origin and return code are proved to belong to reply 2,
  // the interim one. Reply 1 answers ServerVersion.
  EXPECT_NE(run.output.find("reply 2 (clear)\n  CmdResponse/ResponseOrigin = Server\n"
                            "  CmdResponse/QrvXReturnCode = 000000"),
            std::string::npos)
      << run.output;
  const size_t final = run.output.find("reply 3 ");
  ASSERT_NE(final, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CmdResponse/CmdStatus = Approved", final), std::string::npos) << run.output;
}

// Without a final reply the client gives up once no reply came for --wait seconds.
TEST_F(PosClientProgramTest, WaitIsTheLimitForTheNextReply) {
  StartServer();
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = RunPosClient("--port " + std::to_string(port_) + " --wait 2" + kSale);
  const double seconds = SecondsSince(start);
  // Nobody finishes this Sale, so the 2 seconds run out after reply 1. The upper bound leaves 2
  // more for starting the program and logging in.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 4.0);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("reply 1 "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("reply 2 "), std::string::npos) << run.output;
}

TEST_F(PosClientProgramTest, NoServerExitsWithOne) {
  const ProgramRun run = RunPosClient("--port 1 TStream=Admin TranCode=ServerVersion MerchantID=M1");
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

}  // namespace
