// The management client against the management-service stand-in over real TLS on loopback.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/mgmt_client.h"
#include "config/parameter_store.h"
#include "config/security_interface.h"
#include "config/test_params.h"
#include "foundation/crypto_service.h"
#include "foundation/date_time.h"
#include "foundation/program_signals.h"
#include "foundation/settings_fixture.h"
#include "platform/clock.h"
#include "platform/installation_ids.h"
#include "standins/management_service/management_service.h"
#include "standins/management_service/service_messages.h"
#include "testsupport/log_folder.h"
#include "testsupport/open_descriptors.h"
#include "testsupport/silent_listener.h"
#include "testsupport/test_certificates.h"

namespace {

using mgmtservice::Exchange;
using mgmtservice::Fault;
using mgmtservice::Primary;
using mgmtservice::ServiceOptions;

constexpr uint32_t kSpeedUp = 10;  // the 10 s budgets become 1 s
// The ASCII file separator. In the request it follows every NAME=value field, the last one
// included.
const char kFs[] = "\x1c";
// The two spaces before the parenthesis belong to the expected text, which is compared literally.
const char kTimeoutText[] = "Timeout Waiting for Verifiable Packet from server  (ReceiveAndDecrypt)";

class MgmtDownloadTest : public CryptoSettingsFixture {
 protected:
  void SetUp() override {
    CryptoSettingsFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the setup would go on with a half-made fixture.
    if (HasFatalFailure()) return;
    certs_ = testsupport::MakeTestCertificates(folder_.File("certs"));
    ASSERT_FALSE(certs_.trustStore.empty());
    SaveTestSetting("tls.trust_store", certs_.trustStore);
    SaveTestSetting("mgmt.primary_host", "127.0.0.1");
    SaveTestSetting("mgmt.secondary_host", "127.0.0.3");  // nothing listens there
    // Crypto comes up before the security interface, and TearDown takes them down in the opposite
    // order.
    ASSERT_TRUE(g_CryptoService.StartCrypto());
    ASSERT_TRUE(g_SecurityInterface.Initialize());
    ASSERT_TRUE(g_ParameterStore.LoadParameters());
    SetParams({{PARAM_MERCHANT_ID, "OLD00001"}});
  }
  void TearDown() override {
    // Factor 1 is real time. A test that sped up its time-outs would otherwise hand its factor on
    // to the next one.
    SetFixedDurationSpeedUpForTests(1);
    // Null in the tests that use silent listeners or the separate program.
    if (service_) service_->Stop();
    g_SecurityInterface.Release();
    g_CryptoService.StopCrypto();
    CryptoSettingsFixture::TearDown();
  }

  // For the tests of time-outs only: elsewhere a slow (sanitizer) build must not run out of time.
  void SpeedUpTimeOuts(uint32_t factor = kSpeedUp) { SetFixedDurationSpeedUpForTests(factor); }

  // Can be called again within a test: the new service replaces the old one, and its port is saved
  // so that the next Download goes to it. The loops stop the old service first. The assertion
  // leaves only this helper, not the calling test.
  void StartService(ServiceOptions options) {
    // A test that brings its own certificate keeps it; the others get the one the fixture's trust
    // store vouches for.
    if (options.cert.certFile.empty()) options.cert = certs_.good;
    service_ = std::make_unique<mgmtservice::ManagementService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(error)) << error;
    SaveTestSetting("mgmt.port", std::to_string(service_->Port()));
  }

  // One download; the client's error text in error_.
  bool Download() {
    // A new client for each download, so error_ cannot carry text over from an earlier one. The
    // text is taken before the client goes out of scope.
    CMgmtClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
    const bool ok = client.RetrieveParameters();
    error_ = client.GetLastErrorText();
    return ok;
  }

  // Waits up to 10 s, because the service records the exchange on its own side and Download may
  // return first. A function that returns a value cannot use ASSERT, so on failure it answers an
  // empty Exchange; callers must check the number of messages before they index into them.
  Exchange OnlyExchange() {
    EXPECT_TRUE(service_->WaitForExchanges(1, 10000));
    const std::vector<Exchange> exchanges = service_->Exchanges();
    EXPECT_EQ(exchanges.size(), 1u);
    return exchanges.empty() ? Exchange() : exchanges.front();
  }

  // Both the current set and the stored one still hold the old merchant id.
  void ExpectOldSetKept() {
    EXPECT_EQ(g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_MERCHANT_ID), "OLD00001");
    // A second store object has to load from storage, so this sees what was saved and not what
    // g_ParameterStore holds in memory.
    CParameterStore reread;
    ASSERT_TRUE(reread.LoadParameters());
    EXPECT_EQ(reread.GetParameters().GetTable().GetParamValue(PARAM_MERCHANT_ID), "OLD00001");
  }

  testsupport::TestCertificates certs_;
  std::unique_ptr<mgmtservice::ManagementService> service_;
  std::string error_;
};

TEST_F(MgmtDownloadTest, FullDownloadMakesTheNewSetCurrentAndStored) {
  ServiceOptions options;
  options.values[PARAM_PRIMARY_URL] = "https://127.0.0.1:4443/sd/";
  StartService(options);
  ASSERT_TRUE(Download()) << error_;

  const CParamTable current = g_ParameterStore.GetParameters().GetTable();
  EXPECT_EQ(current.GetParamValue(PARAM_MERCHANT_ID), "QM000001");
  EXPECT_EQ(current.GetParamValue(PARAM_PRIMARY_URL), "https://127.0.0.1:4443/sd/");
  EXPECT_EQ(current.GetParamValue(PARAM_PARTNER_NAME), "Management stand-in");
  CParameterStore reread;
  ASSERT_TRUE(reread.LoadParameters());
  // Compares the complete sets as text, so a value lost or changed on its way to the store shows
  // up even if no line above names it.
  EXPECT_EQ(reread.GetParameters().ToString(), g_ParameterStore.GetParameters().ToString());

  const Exchange exchange = OnlyExchange();
  // A completed exchange has two messages from the client: the request, then its final status,
  // which is "OK" or the error text.
  ASSERT_EQ(exchange.messages.size(), 2u);
  EXPECT_TRUE(exchange.responseAccepted);
  EXPECT_EQ(exchange.messages[1], "OK");
  EXPECT_TRUE(exchange.closeNotify);

  // The request byte for byte; CC is random, SDT the time of sending.
  const std::string& request = exchange.messages[0];
  // Group 1 is CC and group 2 is SDT. regex_match must cover the whole request, so an extra,
  // missing or reordered field fails. CR is computed from the challenge this very exchange used.
  const std::regex form(std::string("REQ=TOVA_PARAMETERS") + kFs + "AVER=5\\.10" + kFs + "CC=([0-9A-F]{32})" + kFs +
                        "CR=" + mgmtservice::AnswerChallenge(exchange.challenge) + kFs + "DEVID=" + GetDeviceId() +
                        kFs + "MACHINE_ID=" + GetMachineId() + kFs + "PVER=3" + kFs + "PHVER=1" + kFs +
                        "SDT=([0-9]{14})" + kFs);
  // The match holds iterators into the request, so exchange must outlive it.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(request, match, form)) << request;
  CDateTime sent;
  ASSERT_TRUE(sent.ParseTimestamp(match[2]));
  EXPECT_LT(std::abs(CDateTime().Difference(sent).GetMinutes()), 2);
}

TEST_F(MgmtDownloadTest, RefusedRepliesKeepTheOldSetAndTellTheService) {
  struct Case {
    const char* name;
    Fault fault;
    int number;
    std::string text;
    std::string error;
  };
  // Number is the record a fault acts on, or -1 where the case names none. The complete set has 28
  // records: leaving out record 5 gives 27, and sending it twice gives 29.
  const std::vector<Case> cases = {
      {"wrong answer", Fault::kWrongAnswer, -1, "", "Parms: Challenge Verification Failed!"},
      {"no answer", Fault::kNoAnswer, -1, "", "Parms: Challenge Verification Failed!"},
      {"refusal", Fault::kRefuse, -1, "Merchant closed", "Error(ZEPH): Merchant closed"},
      {"missing record", Fault::kMissing, 5, "", "Parameter Parsing Error: Expected 28 Parms Got 27"},
      {"doubled record", Fault::kDouble, 5, "", "Parameter Parsing Error: Expected 28 Parms Got 29"},
      {"bad value", Fault::kBadValue, PARAM_VERIFY_SSL_CERTIFICATE, "",
       "Parameter Parsing Error: Parm#: 15 failed to Validate (1) [VERIFY SSL CERTIFICATE|YN1|0|0|y]"},
      {"binary body", Fault::kBinaryReply, -1, "", "Parms: Challenge Verification Failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions options;
    options.fault = c.fault;
    options.faultNumber = c.number;
    options.faultText = c.text;
    StartService(options);
    EXPECT_FALSE(Download());
    EXPECT_EQ(error_, c.error);
    const Exchange exchange = OnlyExchange();
    ASSERT_EQ(exchange.messages.size(), 2u);
    // These faults lie in the service's reply, which comes after it has judged the client's
    // response, so the response still counts as accepted.
    EXPECT_TRUE(exchange.responseAccepted);
    EXPECT_EQ(exchange.messages[1], c.error);
    ExpectOldSetKept();
    // Each case has a service of its own, which is why OnlyExchange can insist on exactly one
    // exchange.
    service_->Stop();
  }
}

// The client cannot work out the answer to its challenge: a reply without record "500" must not
// pass for a proven one.
TEST_F(MgmtDownloadTest, ChallengeCheckFailsWhenTheAnswerCannotBeWorkedOut) {
  ServiceOptions options;
  options.fault = Fault::kNoAnswer;
  StartService(options);
  // Stopped only once the fixture's credentials and the service are up, so that the download still
  // gets as far as the challenge check. TearDown calls StopCrypto a second time, so it has to bear
  // that.
  g_CryptoService.StopCrypto();
  EXPECT_FALSE(Download());
  EXPECT_EQ(error_, "Parms: Challenge Verification Failed!");
  const Exchange exchange = OnlyExchange();
  ASSERT_FALSE(exchange.messages.empty());
  EXPECT_EQ(exchange.messages.back(), error_);
  ExpectOldSetKept();
}

TEST_F(MgmtDownloadTest, MegabyteReplyIsAssembledAndItsLongFailureTextReachesTheService) {
  ServiceOptions options;
  options.fault = Fault::kOversize;
  StartService(options);
  EXPECT_FALSE(Download());
  const std::string prefix = "Parameter Parsing Error: Parm#: 24 failed to Validate (1) [PARTNER NAME|AN2|1|40|";
  // rfind with position 0 tests only the start of the string. The printed part is cut to 200
  // characters because the text is over a megabyte long.
  EXPECT_EQ(error_.rfind(prefix, 0), 0u) << error_.substr(0, 200);
  // The text echoes the whole rejected value: 1048576 characters after the prefix, plus one for
  // the closing bracket.
  EXPECT_EQ(error_.size(), prefix.size() + (1u << 20) + 1);
  const Exchange exchange = OnlyExchange();
  ASSERT_EQ(exchange.messages.size(), 2u);
  EXPECT_EQ(exchange.messages[1], error_);
  ExpectOldSetKept();
}

TEST_F(MgmtDownloadTest, SetTooLongForTheStoreIsRefused) {
  ServiceOptions options;
  // Together these five values are 464 characters long. The expected text is the store's failure
  // and not a parsing error, so the values get through validation and it is the set as a whole
  // that is refused.
  options.values = {{PARAM_LANE_IDS, std::string(300, 'L')},
                    {PARAM_PARTNER_NAME, std::string(40, 'P')},
                    {PARAM_PRIMARY_URL, std::string(50, 'U')},
                    {PARAM_SECONDARY_URL, std::string(50, 'V')},
                    {PARAM_DIAL_PREFIX, std::string(24, '9')}};
  StartService(options);
  EXPECT_FALSE(Download());
  EXPECT_EQ(error_, "Unable to Store Param Settings!");
  const Exchange exchange = OnlyExchange();
  ASSERT_EQ(exchange.messages.size(), 2u);
  EXPECT_EQ(exchange.messages[1], error_);
  ExpectOldSetKept();
}

TEST_F(MgmtDownloadTest, ResponseToTheServiceChallenge) {
  struct Case {
    std::string challenge;
    std::string decodedAs;  // the bytes the client enciphers, as hex; "" for no response
  };
  const std::vector<Case> cases = {
      {"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
      {"abcdef0123456789ABCDEF0123456789", "0000000123456789ABCDEF0123456789"},  // lower case reads 0
      {"A1b2", "A102"},
      {"ABC", ""},  // odd length: empty response, the request still goes out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    ServiceOptions options;
    options.challenge = c.challenge;
    StartService(options);
    // The service accepts the response only if the client enciphered the very bytes of the
    // challenge. For "A1b2" the client reads the lower-case b as 0 and enciphers A102, so the
    // answers differ; only the all-digits-and-capitals first case matches.
    const bool accepted = c.challenge == c.decodedAs;
    EXPECT_EQ(Download(), accepted) << error_;
    const Exchange exchange = OnlyExchange();
    ASSERT_FALSE(exchange.messages.empty());
    const std::string response = c.decodedAs.empty() ? "" : mgmtservice::AnswerChallenge(c.decodedAs);
    // The separators on both sides make this a match of the whole field. For "ABC" the field must
    // be "CR=" with nothing before the next separator.
    EXPECT_NE(exchange.messages[0].find(kFs + std::string("CR=") + response + kFs), std::string::npos)
        << exchange.messages[0];
    EXPECT_EQ(exchange.responseAccepted, accepted);
    if (!accepted) {
      EXPECT_EQ(error_, "Error(ZEPH): Challenge response refused");
    }
    service_->Stop();
  }
}

TEST_F(MgmtDownloadTest, BrokenMessagesGiveTheirFailureTexts) {
  SpeedUpTimeOuts();
  struct Case {
    const char* name;
    Fault fault;
    int number;
    std::string errorPrefix;
    std::vector<std::string> before;  // messages the service gets before the final status
    bool finalStatusArrives;
  };
  // A time-out sets no code: the client's first code stays.
  const std::string wait1 = std::string("Wait Message 1 Failed - ") + kTimeoutText + "9999";
  const std::string wait2 = std::string("Wait Message 2 Failed - ") + kTimeoutText + "9999";
  // The percent codes are URL encoding: the two "Unable to Parse" texts quote the header
  // "Content-Length: 0" and the empty line after it. In the first case the failure text arrives
  // twice, once where the request would have been and once as the final status. An empty challenge
  // brings the final status alone.
  const std::vector<Case> cases = {
      {"silent before the challenge", Fault::kSilentChallenge, -1, wait1, {wait1}, true},
      {"silent before the reply", Fault::kSilentReply, -1, wait2, {"REQ="}, true},
      {"header without the empty line", Fault::kNoBlankLine, -1, wait2, {"REQ="}, true},
      {"length too short", Fault::kWrongLength, 10, wait2, {"REQ="}, true},
      {"length too long", Fault::kWrongLength, 5000, wait2, {"REQ="}, true},
      {"empty challenge", Fault::kEmptyChallenge, -1, "Unable to Parse 1 - Content%2dLength%3a+0%0d%0a%0d%0a", {}, true},
      {"empty reply", Fault::kEmptyReply, -1, "Unable to Parse 2 - Content%2dLength%3a+0%0d%0a%0d%0a", {"REQ="}, true},
      {"cut mid-reply", Fault::kCutReply, -1, "Wait Message 2 Failed - ", {"REQ="}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions options;
    options.fault = c.fault;
    options.faultNumber = c.number;
    options.silenceMs = 2000;  // twice the sped-up budget
    StartService(options);
    EXPECT_FALSE(Download());
    EXPECT_EQ(error_.rfind(c.errorPrefix, 0), 0u) << error_;
    const Exchange exchange = OnlyExchange();
    // For example, silence before the challenge gives 1 + 1 = 2 messages, an empty challenge 0 + 1
    // = 1, and a cut reply 1 + 0 = 1.
    ASSERT_EQ(exchange.messages.size(), c.before.size() + (c.finalStatusArrives ? 1 : 0));
    for (std::size_t i = 0; i < c.before.size(); ++i) {
      EXPECT_EQ(exchange.messages[i].rfind(c.before[i], 0), 0u) << exchange.messages[i];
    }
    // After a cut reply the last message is the request, so there is no status to compare.
    if (c.finalStatusArrives) {
      EXPECT_EQ(exchange.messages.back(), error_);
    }
    ExpectOldSetKept();
    service_->Stop();
  }
}

TEST_F(MgmtDownloadTest, SecondaryServesWhenThePrimaryFails) {
  // Less sped up than the rest: the secondary's handshake read is sped up too, and a loaded
  // machine under the thread sanitizer can take longer than 1 s over it.
  SpeedUpTimeOuts(4);
  struct Case {
    const char* name;
    Primary primary;
  };
  const std::vector<Case> cases = {
      {"refused", Primary::kRefuse}, {"closed at once", Primary::kClose}, {"silent", Primary::kSilent}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions options;
    options.primaryAddress = "127.0.0.2";
    options.primary = c.primary;
    StartService(options);
    SaveTestSetting("mgmt.primary_host", "127.0.0.2");
    SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
    // With factor 4 a 10 s budget is 2.5 s, so even the silent primary leaves time for the
    // secondary within the limit below.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Download()) << error_;
    // Within the sped-up time-outs, far below the 10 s of one real one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    const Exchange exchange = OnlyExchange();
    // Without a message back() would crash the program and hide why the download failed.
    ASSERT_FALSE(exchange.messages.empty());
    EXPECT_EQ(exchange.messages.back(), "OK");
    service_->Stop();
    // The successful download has replaced the merchant id, so the old set is put back for the
    // next case.
    SetParams({{PARAM_MERCHANT_ID, "OLD00001"}});
  }
}

TEST_F(MgmtDownloadTest, EachHostThatNeverAnswersTheConnectGetsTheWholeTimeOut) {
  testsupport::SilentListener primary("127.0.0.2");
  ASSERT_TRUE(primary.Ok());
  // Both hosts share the one mgmt.port setting, so the second listener must take the port the
  // first one got.
  testsupport::SilentListener secondary("127.0.0.3", primary.Port());
  ASSERT_TRUE(secondary.Ok());
  SaveTestSetting("mgmt.primary_host", "127.0.0.2");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.3");
  SaveTestSetting("mgmt.port", std::to_string(primary.Port()));
  SpeedUpTimeOuts();  // 10 s each become 1 s each
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Download());
  const auto took = std::chrono::steady_clock::now() - start;
  // Two full time-outs of 1 s each. If the hosts shared one budget, the download would end after
  // about 1 s and fail here.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  ExpectOldSetKept();
}

TEST_F(MgmtDownloadTest, DownloadsAndFailedConnectsLeaveNoDescriptorBehind) {
  StartService(ServiceOptions());
  // One successful download and one in which neither host can be reached. It puts the primary host
  // back at the end, so that it can be run again.
  const auto run = [this] {
    EXPECT_TRUE(Download()) << error_;
    SaveTestSetting("mgmt.primary_host", "127.0.0.2");  // nothing listens on either
    SaveTestSetting("mgmt.secondary_host", "127.0.0.3");
    EXPECT_FALSE(Download());
    SaveTestSetting("mgmt.primary_host", "127.0.0.1");
  };
  run();  // the log file and the stand-in's own are open from now on
  const int before = testsupport::OpenDescriptors(getpid());
  // Three rounds, so even a single descriptor left behind per round raises the count by three.
  for (int i = 0; i < 3; ++i) run();
  // The stand-in closes its ends of the connections on a thread of its own. The warm-up's last
  // ones may still be closing when the count is taken: fewer than before is no leak.
  EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::OpenDescriptors(getpid()) <= before; }))
      << testsupport::OpenDescriptors(getpid()) << " open, " << before << " before";
}

TEST_F(MgmtDownloadTest, NoHostReachableSendsNothing) {
  StartService(ServiceOptions());
  SaveTestSetting("mgmt.primary_host", "127.0.0.2");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.3");
  EXPECT_FALSE(Download());
  EXPECT_FALSE(error_.empty());
  EXPECT_FALSE(service_->WaitForExchanges(1, 300));
  ExpectOldSetKept();
}

}  // namespace

namespace {

// The stand-in program with its output on a pipe.
class ServiceProgram {
 public:
  // Starts the program with its standard output on a pipe that Line reads. If the pipe cannot be
  // made, pid_ stays -1 and output_ null, so Line answers "" and the destructor has nothing to do.
  explicit ServiceProgram(std::vector<std::string> arguments) {
    // Must come before the pointers are collected: argv points into these strings, and an
    // insertion would move them. posix_spawn takes the path from the same first entry.
    arguments.insert(arguments.begin(), MANAGEMENT_SERVICE_PROGRAM);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // posix_spawn returns an error number, and on failure the contents of pid_ are unspecified.
    // The reset to -1 keeps the destructor from signalling some other process.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end. While it stayed open, reading would never
    // reach the end of the output, and Line would block for good after the program had ended.
    close(fds[1]);
    // The stream takes over the read end, so fclose closes the descriptor too.
    output_ = fdopen(fds[0], "r");
  }
  ~ServiceProgram() {
    // The check matters: kill with -1 would signal every process this user may signal. waitpid
    // then collects the ended child, so no zombie remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) fclose(output_);
  }

  // The next line it printed; "" at its end.
  std::string Line() {
    // Blocks until a line or the end of the output comes. The newline stays in the result, which
    // is why the status lines are compared with "\n"; a line of more than 4095 characters would
    // come in pieces.
    char buffer[4096];
    if (output_ == nullptr || fgets(buffer, sizeof buffer, output_) == nullptr) return "";
    return buffer;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST_F(MgmtDownloadTest, ProgramServesTheValuesItIsGivenAndPrintsTheStatus) {
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the program starts to read it.
  std::ofstream(folder_.File("values")) << "# discovery\n6=https://127.0.0.1:7001/sd\n7=https://127.0.0.1:7002/sd\n";
  ServiceProgram program({"--params", folder_.File("values"), "--param", "1=PRG00001", "--cert-dir",
                          folder_.File("program-certs")});
  // Waiting for the banner also makes sure that the program has announced its port before the
  // client tries to connect.
  const std::string banner = program.Line();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(banner, match, std::regex("port ([0-9]+), trust store (\\S+)"))) << banner;
  SaveTestSetting("mgmt.port", match[1]);
  // Replaces the fixture's trust store, since the program uses certificates from its own folder.
  // The pattern ends the path at the first white space.
  SaveTestSetting("tls.trust_store", match[2]);
  ASSERT_TRUE(Download()) << error_;
  const CParamTable current = g_ParameterStore.GetParameters().GetTable();
  EXPECT_EQ(current.GetParamValue(PARAM_MERCHANT_ID), "PRG00001");
  EXPECT_EQ(current.GetParamValue(PARAM_PRIMARY_URL), "https://127.0.0.1:7001/sd");
  EXPECT_EQ(current.GetParamValue(PARAM_SECONDARY_URL), "https://127.0.0.1:7002/sd");
  // Line takes the output strictly in order, so these three checks also fix the sequence: request,
  // status, close.
  EXPECT_EQ(program.Line().rfind("request: REQ=TOVA_PARAMETERS | AVER=5.10 | CC=", 0), 0u);
  EXPECT_EQ(program.Line(), "status: OK\n");
  EXPECT_EQ(program.Line(), "closed: with a close-notify\n");
}

}  // namespace

namespace {

// The setup dialog clears the stop event for its download because of this: even the
// handshake's reads give up.
TEST_F(MgmtDownloadTest, StopEventEndsTheReceivesAtOnce) {
  ServiceOptions options;
  options.fault = Fault::kSilentChallenge;
  options.silenceMs = 500;
  StartService(options);
  // Not sped up: a receive that waited would take the whole 10 s.
  g_evtStop.Set();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Download());
  // The event is global. Left set, it would also cut short the receives of later tests.
  g_evtStop.Reset();
  // Half of a single real 10 s time-out, so a receive that ignored the event could not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(error_.empty());
  ExpectOldSetKept();
}

}  // namespace

namespace {

TEST_F(MgmtDownloadTest, SecondaryServesWhenThePrimaryCertificateNamesAnotherHost) {
  // One server for both names; its certificate names only the secondary's.
  testsupport::TestCa ca(folder_.File("certs"), "ip-only");
  ASSERT_TRUE(ca.Ok());
  ServiceOptions options;
  options.cert = ca.IssueServer("ip-only", {"127.0.0.1"});
  ASSERT_FALSE(options.cert.certFile.empty());
  StartService(options);
  // The client must trust this CA; otherwise the secondary would be refused as well, and the name
  // would not be the deciding difference.
  SaveTestSetting("tls.trust_store", ca.CertFile());
  SaveTestSetting("mgmt.primary_host", "localhost");
  SaveTestSetting("mgmt.secondary_host", "127.0.0.1");
  ASSERT_TRUE(Download()) << error_;
  // The abandoned connection to the primary counts as an exchange too, so OnlyExchange does not
  // fit here. Being fatal, this check also guards the two index accesses below.
  ASSERT_TRUE(service_->WaitForExchanges(2, 10000));
  const std::vector<Exchange> exchanges = service_->Exchanges();
  EXPECT_TRUE(exchanges[0].messages.empty()) << "the client left the primary after the handshake";
  ASSERT_EQ(exchanges[1].messages.size(), 2u);
  EXPECT_EQ(exchanges[1].messages[1], "OK");
}

}  // namespace
