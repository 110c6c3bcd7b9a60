// The POS client program, as an integrator runs it, against a real POS server.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "clientserver/pos_server_fixture.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

ProgramRun RunPosClient(const std::string& arguments) {
  ProgramRun run;
  const std::string command = std::string(POS_CLIENT_PROGRAM) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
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
  EXPECT_NE(run.output.find("CmdResponse/UserTraceData = LANE1"), std::string::npos) << run.output;
}

TEST_F(PosClientProgramTest, ClientServerPasswordDecidesTheLogin) {
  SetParams({{PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"}, {PARAM_CLIENT_SERVER_PASSWORD, "SECRET1"}});
  StartServer();
  const std::string request = " TStream=Admin TranCode=ServerVersion MerchantID=M1";
  const ProgramRun refused = RunPosClient(PortOption() + "--password WRONG" + request);
  EXPECT_EQ(refused.exitCode, 2) << refused.output;
  const ProgramRun accepted = RunPosClient(PortOption() + "--password SECRET1" + request);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
}

TEST_F(PosClientProgramTest, NoServerExitsWithOne) {
  const ProgramRun run = RunPosClient("--port 1 TStream=Admin TranCode=ServerVersion MerchantID=M1");
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

}  // namespace
