// The server program itself, offscreen, with the transport and management stand-ins as real
// programs: start-up, Sales from the POS client program, the close, and the log's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "standins/pos_client/client_link.h"
#include "testsupport/small_disk.h"
#include "testsupport/log_folder.h"
#include "testsupport/temp_folder.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program run with its output in a file, ended by a signal or waited for.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& args, const std::string& output, const std::string& folder,
               const std::map<std::string, std::string>& env = {})
      : output_(output) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~ChildProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The output once it holds the text (empty when it never does).
  std::string WaitForOutput(const std::string& text) {
    testsupport::Eventually([&] { return ReadFile(output_).find(text) != std::string::npos; }, 15000);
    return ReadFile(output_);
  }
  // The exit status; -1 when it does not end in time.
  int Wait(int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  void Signal(int signal) { kill(pid_, signal); }
  std::string Output() const { return ReadFile(output_); }

 private:
  std::string output_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The value after the marker up to the end of its word.
std::string After(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return text.substr(at, text.find_first_of(" ,\n", at) - at);
}

class AppProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"config", "keys"}) mkdir(folder_.File(sub).c_str(), 0700);
    env_ = {{"QRV_CONFIG_DIR", folder_.File("config")},
            {"QRV_KEYSTORE_DIR", folder_.File("keys")},
            {"XDG_RUNTIME_DIR", folder_.Path()},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  // The stand-ins, and the settings that point the server at them.
  void StartStandIns() {
    transport_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{TRANSPORT_SERVICE_PROGRAM, "--ca-dir", folder_.File("transport-ca")},
        folder_.File("transport.out"), "");
    const std::string transportOut = transport_->WaitForOutput("PORT ");
    mgmt_ = std::make_unique<ChildProgram>(
        std::vector<std::string>{MANAGEMENT_SERVICE_PROGRAM, "--cert-dir", folder_.File("mgmt-ca"), "--param",
                                 "6=127.0.0.1", "--param", "7=127.0.0.1", "--param", "17=0", "--param", "24=Acme"},
        folder_.File("mgmt.out"), "");
    const std::string mgmtOut = mgmt_->WaitForOutput("trust store");
    const std::string trust = folder_.File("trust.pem");
    std::ofstream(trust) << ReadFile(After(transportOut, "CA ")) << ReadFile(After(mgmtOut, "trust store "));
    std::ofstream(folder_.File("config/settings.conf"))
        << "tls.trust_store = " << trust << "\n"
        << "transport.port = " << After(transportOut, "PORT ") << "\n"
        << "mgmt.primary_host = 127.0.0.1\nmgmt.secondary_host = 127.0.0.1\n"
        << "mgmt.port = " << After(mgmtOut, " port ") << "\n";
  }

  std::unique_ptr<ChildProgram> StartServer(const std::string& output) {
    return std::make_unique<ChildProgram>(
        std::vector<std::string>{QRV_SERVER_PROGRAM, "--pos-port", std::to_string(posPort_)}, folder_.File(output),
        folder_.Path(), env_);
  }

  // The server runs in the test's working folder, whose log folder the test reads.
  std::string Log() { return testsupport::ReadLogFolder(); }
  bool LogHas(const std::string& text) { return testsupport::LogHas(text, 20000); }

  testsupport::TempFolder folder_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<ChildProgram> transport_;
  std::unique_ptr<ChildProgram> mgmt_;
  const int posPort_ = posclient::PickFreePort();
};

TEST_F(AppProgramTest, ServesSalesAndLogsStartTrafficAndShutdown) {
  StartStandIns();
  std::unique_ptr<ChildProgram> server = StartServer("server.out");
  ASSERT_TRUE(LogHas("Interfaces initialized successfully.")) << server->Output() << Log();

  // A second instance is refused while the first runs, and logs its own shutdown.
  ChildProgram second({QRV_SERVER_PROGRAM, "--pos-port", std::to_string(posclient::PickFreePort())},
                      folder_.File("second.out"), folder_.Path(), env_);
  EXPECT_EQ(second.Wait(), 1) << "a refused start is a failed start";
  EXPECT_NE(second.Output().find("Only one instance of QRV Stelvar TCPIP may be run at a time!"), std::string::npos)
      << second.Output();

  for (const char* invoice : {"1001", "1002"}) {
    ChildProgram sale({POS_CLIENT_PROGRAM, "--port", std::to_string(posPort_), "TStream=Transaction",
                       "TranType=Credit", "TranCode=Sale", "MerchantID=M1", std::string("InvoiceNo=") + invoice,
                       "RefNo=1", "AcctNo=4111111111111111", "ExpDate=1230", "Purchase=10.00"},
                      folder_.File(std::string("sale") + invoice + ".out"), "", env_);
    EXPECT_EQ(sale.Wait(), 0);
    EXPECT_NE(sale.Output().find("CmdResponse/CmdStatus = Approved"), std::string::npos) << sale.Output();
  }

  // Closing the window (a stop signal is File, Exit) stops every interface and ends the program.
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0) << server->Output();
  const std::string log = Log();
  const std::vector<std::string> order = {
      "Server Startup Karvesh QX 5.10", " ** STANDARD PRODUCT **", "TCP/IP Server initialized successfully.",
      "Interfaces initialized successfully.", "Server Shutdown . . .", "SENDING to StelvarData",
      "RESPONSE from StelvarData", "Interfaces Stopped.", "Server Shutdown . . ."};
  size_t at = 0;
  for (const std::string& line : order) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + line.size();
  }
  EXPECT_EQ(log.find("]", at), std::string::npos) << "the shutdown is the last line";
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
}

// A fresh install whose settings folder is full: the key store cannot be written. The operator
// reads the fatal text, the file and the system's reason; the log keeps them; the exit is 1.
TEST_F(AppProgramTest, FullSettingsFolderEndsTheStartSayingWhatFailedWhere) {
  testsupport::SmallDisk disk(folder_.File("home"), 64);
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs: " << disk.Error();
  disk.Fill();
  env_["QRV_CONFIG_DIR"] = folder_.File("home/config");
  env_["QRV_KEYSTORE_DIR"] = folder_.File("home/keys");

  std::unique_ptr<ChildProgram> server = StartServer("server.out");
  EXPECT_EQ(server->Wait(), 1) << server->Output();
  const std::string fault = "Unable to write the key store file " + folder_.File("home/keys/");
  const std::string shown = server->Output();
  const std::string fatal = "Could Not Start Crypto API \r\nEnsure that 128 bit encryption is installed.- FATAL Error!!";
  EXPECT_NE(shown.find(fatal + "\r\n" + fault), std::string::npos) << shown;
  EXPECT_NE(shown.find(".keyset: No space left on device"), std::string::npos) << shown;

  const std::string log = Log();
  EXPECT_NE(log.find("Failed ('B') with [0x1c] No space left on device"), std::string::npos) << log;
  const size_t told = log.find("]Could Not Start Crypto API ");
  ASSERT_NE(told, std::string::npos) << log;
  EXPECT_NE(log.find(fault, told), std::string::npos) << log;
  EXPECT_NE(log.find("Server Shutdown . . .", told), std::string::npos) << log;
  EXPECT_EQ(log.find("Server Startup"), std::string::npos) << "no window came up";
}

}  // namespace
