// The greeting and the login handshake, on real loopback sockets through the POS client stand-in.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>

#include "clientserver/pos_server_fixture.h"
#include "standins/pos_client/login_cipher.h"

namespace {

using posclient::Greeting;
using testsupport::kPosDc1;
using testsupport::kPosDc2;
using testsupport::kPosEtx;
using testsupport::kPosFs;
using testsupport::kPosRs;
using testsupport::kPosUs;
using posclient::LoginEncipher;
using testsupport::ToHex;

// Checks the greeting and the outcomes of a login by playing the client against a running server.
// The helpers build the marked pieces of an answer, and each test joins them in the order it wants
// to try. LoginWith connects, reads the greeting, sends the answer made from its challenge and
// returns the reply; a table of cases runs through it, while separate tests cover split answers,
// the time limit, the size cap, shutdown and the connection limit. Parameters must be set before
// the login, because the server reads them while judging the answer.
const std::string kKeyBlock = "0123456789abcdef";

// The right answer to a greeting: its challenge enciphered by the client's own code, so the
// server's cipher is checked against a second implementation.
std::string AnswerHex(const Greeting& g, bool secondCipher) { return ToHex(LoginEncipher(secondCipher, g.challenge)); }
std::string KeyBlock(const std::string& hex = ToHex(kKeyBlock)) { return std::string(1, kPosDc1) + hex + kPosDc2; }
std::string Challenge(const std::string& hex) { return std::string(1, kPosRs) + hex + kPosUs; }
// An empty kind still sends the FS, which is a different case from an answer with no FS at all.
std::string Kind(const std::string& kind) { return std::string(1, kPosFs) + kind; }

// One row of the table below. The echo value is compared only when the expected code is 2000, so
// failure rows leave it at 0.
struct LoginCase {
  const char* name;
  std::function<std::string(const Greeting&)> answer;  // sent in one piece
  int code;
  int echo;  // 0 none, 1 or 2: the key block under that login cipher
  Params params = {};
};
// GoogleTest finds this by its name and prints the case's name in failure messages instead of the
// bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class PosLoginTest : public PosServerTest {
 protected:
  // Connects, answers the greeting, and gives the login reply.
  testsupport::PosReply LoginWith(const std::function<std::string(const Greeting&)>& answer) {
    // The client is kept in the fixture so that an answer function can send pieces itself and a
    // test can check for the close after the reply.
    client_ = Connect();
    Greeting greeting;
    // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(client_->ReadGreeting(greeting, kReplyWaitMs));
    EXPECT_TRUE(client_->SendRaw(answer(greeting)));
    return client_->NextReply(kReplyWaitMs);
  }

  void TearDown() override {
    // The client goes before the fixture is taken down, the reverse of the order in which server
    // and client were set up.
    client_.reset();
    PosServerTest::TearDown();
  }

  std::unique_ptr<posclient::PosClient> client_;
};

TEST_F(PosLoginTest, GreetingCarriesThePublicKeyAndAFreshChallenge) {
  StartServer();
  auto first = Connect();
  Greeting greeting;
  ASSERT_TRUE(first->ReadGreeting(greeting, kReplyWaitMs));
  EXPECT_FALSE(greeting.reply.enciphered);
  EXPECT_EQ("000000", Code(greeting.reply));
  EXPECT_EQ("Success", greeting.reply.Value("CmdResponse/CmdStatus"));
  EXPECT_EQ("Server", greeting.reply.Value("CmdResponse/ResponseOrigin"));
  const std::string text = Text(greeting.reply);
  EXPECT_EQ("CONNECTED to Qrv_IP! -- Password ?", greeting.banner);
  // The banner is 34 characters, so the key starts at position 34 and runs up to and including its
  // DC2. With the DC2 at position 100 the length is 100 - 33 = 67, covering positions 34 to 100.
  EXPECT_EQ(g_CryptoService.GetPublicKeyHex(), text.substr(34, text.find(kPosDc2) - 33));
  // The text ends with RS, 32 hex digits and US, 34 characters together. RS is therefore 34 from
  // the end, and the digits of the 16-byte challenge start 33 from the end.
  EXPECT_EQ(std::string(1, kPosRs), text.substr(text.size() - 34, 1));
  EXPECT_EQ(std::string(1, kPosUs), text.substr(text.size() - 1));
  EXPECT_TRUE(std::regex_match(text.substr(text.size() - 33, 32), std::regex("[0-9A-F]{32}")));

  auto second = Connect();
  Greeting other;
  ASSERT_TRUE(second->ReadGreeting(other, kReplyWaitMs));
  // A challenge that repeated would let an answer made for one connection fit another.
  EXPECT_NE(greeting.challenge, other.challenge);
  EXPECT_TRUE(env_->LogHas("Socket Connect from 127.0.0.1:"));
}

class PosLoginResultTest : public PosLoginTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(PosLoginResultTest, AnswerGetsItsResult) {
  const LoginCase& c = GetParam();
  SetParams(c.params);
  StartServer();
  const testsupport::PosReply reply = LoginWith(c.answer);
  ASSERT_TRUE(reply.ok) << reply.error;
  // The code arrives as six digits; as a number, "002000" compares equal to 2000.
  EXPECT_EQ(c.code, std::stoi(Code(reply)));
  if (c.code == 2000) {
    // With no echo expected, RS and US still follow the text, with nothing between them.
    const std::string echo = c.echo == 0 ? "" : ToHex(LoginEncipher(c.echo == 2, kKeyBlock));
    EXPECT_EQ("Login Verified." + std::string(1, kPosRs) + echo + kPosUs, Text(reply));
    EXPECT_EQ("Success", reply.Value("CmdResponse/CmdStatus"));
  } else {
    const std::map<int, std::string> kFailureTexts = {
        {2009, "Password Failed!(Client/Server) -- Disconnecting."},
        {2010, "Password Failed!(Challenge/Response) -- Disconnecting."},
        {2020, "Requires QrvClientX Upgrade to 3.xx or Above. - Failed! -- Disconnecting."},
    };
    // A code that is not in the map makes at() throw, so a row with a new failure code needs its
    // text added above.
    EXPECT_EQ(kFailureTexts.at(c.code), Text(reply));
    EXPECT_EQ("Error", reply.Value("CmdResponse/CmdStatus"));
    // A failed login must also end the connection, not only report the error.
    EXPECT_TRUE(client_->Closed(kReplyWaitMs));
  }
}

// The password has 6 characters, which the positions in the password cases below depend on.
const Params kPasswordAsked = {{PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"}, {PARAM_CLIENT_SERVER_PASSWORD, "PW1234"}};
// The check is on but there is nothing to compare: the server then asks only that some byte stands
// before the ETX.
const Params kEmptyPassword = {{PARAM_USE_CLIENT_SERVER_PASSWORD, "Y"}, {PARAM_CLIENT_SERVER_PASSWORD, ""}};

// Serves the case that sends the right answer in lower-case digits and expects 2010: the hex is
// accepted in upper case only.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Most rows start from an accepted answer and change one thing, so the code shows which check
// noticed it. The row with neither key block nor right password expects 2009, not 2020, and so
// fixes the order of those two checks. The case names become test names and must be unique, made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, PosLoginResultTest,
    ::testing::Values(
        LoginCase{"cipher1",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + kPosEtx; },
                  2000, 1},
        LoginCase{"kindM_cipher2",
                  [](const Greeting& g) { return Kind("M") + Challenge(AnswerHex(g, true)) + KeyBlock() + kPosEtx; },
                  2000, 2},
        LoginCase{"kind_m_is_cipher1",
                  [](const Greeting& g) { return Kind("m") + Challenge(AnswerHex(g, false)) + KeyBlock() + kPosEtx; },
                  2000, 1},
        LoginCase{"kind_m_with_cipher2",
                  [](const Greeting& g) { return Kind("m") + Challenge(AnswerHex(g, true)) + KeyBlock() + kPosEtx; },
                  2010, 0},
        LoginCase{"kind_MM_with_cipher2",
                  [](const Greeting& g) { return Kind("MM") + Challenge(AnswerHex(g, true)) + KeyBlock() + kPosEtx; },
                  2010, 0},
        LoginCase{"no_FS_is_cipher1",
                  [](const Greeting& g) { return "LEAD" + Challenge(AnswerHex(g, false)) + KeyBlock() + kPosEtx; },
                  2000, 1},
        LoginCase{"no_FS_with_cipher2",
                  [](const Greeting& g) { return Challenge(AnswerHex(g, true)) + KeyBlock() + kPosEtx; }, 2010, 0},
        LoginCase{"FS_after_RS_leaves_no_kind",
                  [](const Greeting& g) { return Challenge(AnswerHex(g, false)) + Kind("M") + KeyBlock() + kPosEtx; },
                  2000, 1},
        LoginCase{"lower_case_hex",
                  [](const Greeting& g) { return Kind("") + Challenge(Lower(AnswerHex(g, false))) + KeyBlock() + kPosEtx; },
                  2010, 0},
        LoginCase{"30_digits",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false).substr(0, 30)) + KeyBlock() + kPosEtx; },
                  2010, 0},
        LoginCase{"34_digits",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false) + "00") + KeyBlock() + kPosEtx; },
                  2010, 0},
        LoginCase{"RS_without_US",
                  [](const Greeting& g) { return Kind("") + kPosRs + AnswerHex(g, false) + KeyBlock() + kPosEtx; }, 2010, 0},
        LoginCase{"no_key_block", [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + kPosEtx; },
                  2020, 0},
        LoginCase{"key_block_of_512_digits",
                  [](const Greeting& g) {
                    // 512 digits are one more than the server takes. The block still counts as
                    // present, so the login succeeds with an empty echo.
                    return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock(std::string(512, 'A')) + kPosEtx;
                  },
                  2000, 0},
        LoginCase{"odd_key_block",
                  [](const Greeting& g) {
                    // The 16 characters of the key block give 32 digits; one more makes 33, an odd
                    // count that is within the size limit but is not decoded.
                    return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock(ToHex(kKeyBlock) + "A") + kPosEtx;
                  },
                  2000, 0},
        LoginCase{"marks_after_the_ETX_count",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + kPosEtx + KeyBlock(); }, 2000,
                  1},
        LoginCase{"password_before_the_ETX",
                  [](const Greeting& g) {
                    // The password stands directly before the ETX, behind the key block, which is
                    // where the server compares it.
                    return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + "PW1234" + kPosEtx;
                  },
                  2000, 1, kPasswordAsked},
        LoginCase{"password_alone_before_the_ETX",
                  [](const Greeting& g) {
                    // The ETX is at position 6, below the required 7, so the right password is
                    // refused for want of a byte before it. The parts behind the ETX are still
                    // found, since the answer goes out in one piece, and the challenge passes
                    // before the password fails.
                    return "PW1234" + std::string(1, kPosEtx) + Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock();
                  },
                  2009, 0, kPasswordAsked},
        LoginCase{"one_character_and_the_password_before_the_ETX",
                  [](const Greeting& g) {
                    // The extra character moves the ETX to position 7: the length check passes and
                    // the compare starts at position 1, on the password.
                    return "xPW1234" + std::string(1, kPosEtx) + Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock();
                  },
                  2000, 1, kPasswordAsked},
        LoginCase{"password_missing",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + kPosEtx; },
                  2009, 0, kPasswordAsked},
        LoginCase{"password_wrong",
                  [](const Greeting& g) {
                    // Only the last character differs, so the compare must cover the full length.
                    return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + "PW1235" + kPosEtx;
                  },
                  2009, 0, kPasswordAsked},
        LoginCase{"password_checked_before_the_key_block",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + "WRONG!" + kPosEtx; }, 2009,
                  0, kPasswordAsked},
        LoginCase{"password_not_asked_for",
                  [](const Greeting& g) {
                    // The same bytes as in the case before last are accepted here, because without
                    // the parameter the text before the ETX is not compared.
                    return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + "PW1235" + kPosEtx;
                  },
                  2000, 1},
        LoginCase{"empty_password_passes_any_answer",
                  [](const Greeting& g) { return Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock() + kPosEtx; },
                  2000, 1, kEmptyPassword}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(PosLoginTest, AnswerSplitOverReceivesIsAssembled) {
  StartServer();
  const testsupport::PosReply reply = LoginWith([&](const Greeting& g) {
    const std::string answer = Kind("") + Challenge(AnswerHex(g, false)) + KeyBlock();
    // Ten bytes are the FS, the RS and the first 8 hex digits, so the cut falls inside the
    // challenge answer.
    EXPECT_TRUE(client_->SendRaw(answer.substr(0, 10)));
    // The pauses give the server time to take each piece in a receive of its own; sent back to
    // back they could arrive as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(client_->SendRaw(answer.substr(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // LoginWith sends this returned ETX as the third piece, and only then is the answer complete.
    return std::string(1, kPosEtx);
  });
  EXPECT_EQ("002000", Code(reply));
}

TEST_F(PosLoginTest, NoAnswerInTimeFailsTheLogin) {
  SetFixedDurationSpeedUpForTests(30);  // 1 s
  StartServer();
  // The server's limit runs from before its greeting: bound it from below by the time since the
  // connect began, from above by the time since the greeting was read (a loaded machine may sit
  // between the two).
  const auto connecting = std::chrono::steady_clock::now();
  client_ = Connect();
  Greeting greeting;
  ASSERT_TRUE(client_->ReadGreeting(greeting, kReplyWaitMs));
  const auto greeted = std::chrono::steady_clock::now();
  // A byte now and then, never the ETX: each receive ends early, so the limit is met closely.
  std::string frame;
  // The 5 seconds only keep the test from hanging if no reply comes; the real bounds are checked
  // below.
  while (frame.empty() && std::chrono::steady_clock::now() - greeted < std::chrono::seconds(5)) {
    ASSERT_TRUE(client_->SendRaw("A"));
    frame = client_->NextFrame(50);
  }
  const auto end = std::chrono::steady_clock::now();
  // With the speed-up the limit is 30000 / 30 = 1000 ms, so the reply must come no sooner than 900
  // ms after connecting and within 1500 ms of the greeting.
  EXPECT_GE(end - connecting, std::chrono::milliseconds(FixedDuration(30000) - 100));
  EXPECT_LT(end - greeted, std::chrono::milliseconds(FixedDuration(30000) * 3 / 2));
  const testsupport::PosReply reply = testsupport::ReadPosReply(frame, "");
  EXPECT_EQ("002002", Code(reply));
  EXPECT_EQ("Login Failed! -- Disconnecting.", Text(reply));
  EXPECT_EQ("Error", reply.Value("CmdResponse/CmdStatus"));  // "Warning" only in the log
  EXPECT_TRUE(env_->LogHas("<CmdStatus>Warning</CmdStatus>"));
  EXPECT_TRUE(client_->Closed(kReplyWaitMs));
}

TEST_F(PosLoginTest, AnswerPastTheCapWithoutItsEtxFailsTheLogin) {
  StartServer();
  const testsupport::PosReply reply =
      LoginWith([](const Greeting&) { return std::string(CPosSession::kMaxLoginAnswer + 1, 'A'); });
  EXPECT_EQ("002002", Code(reply));
  EXPECT_TRUE(client_->Closed(kReplyWaitMs));
}

TEST_F(PosLoginTest, GoingDownDuringTheWaitAnswers2003) {
  StartServer();
  const testsupport::PosReply reply = LoginWith([&](const Greeting&) {
    // The flag is raised after the greeting was read, so the server is already waiting for the
    // answer. The empty string sends nothing, and the server has to notice the flag between its
    // receives.
    server_->GoingDown = 1;
    return std::string();
  });
  EXPECT_EQ("002003", Code(reply));
  EXPECT_EQ("System going off line - please try again later...", Text(reply));
  EXPECT_TRUE(client_->Closed(kReplyWaitMs));  // nothing more
}

TEST_F(PosLoginTest, ClientArrivingWhileGoingDownGetsOnly2003) {
  StartServer();
  // Raised before the connect, the flag is seen ahead of the greeting, so 2003 is the first frame
  // and no greeting is read.
  server_->GoingDown = 1;
  auto client = Connect();
  EXPECT_EQ("002003", Code(client->NextReply(kReplyWaitMs)));
  EXPECT_TRUE(client->Closed(kReplyWaitMs));
}

TEST_F(PosLoginTest, ConnectionOverTheLimitIsRefusedAfterItsLogin) {
  SetFixedDurationSpeedUpForTests(10);  // the grace of a limit of 1: 100 ms
  StartServer(1);
  auto first = LoggedIn();
  // The first session must be counted before the second client connects, or the second could still
  // fall within the limit. The first client stays connected to the end of the test and keeps the
  // place taken.
  ASSERT_TRUE(Eventually([&] { return server_->GetConnectionCount() == 1; }));

  auto second = Connect();
  const posclient::LoginOutcome refused = second->Login({}, kReplyWaitMs);
  EXPECT_EQ(2006, refused.code);
  EXPECT_EQ("REFUSED - Max Connections (Failed)", Text(refused.reply));
  EXPECT_TRUE(second->Closed(kReplyWaitMs));

  // A failed login over the limit gets the same failure as within it.
  const testsupport::PosReply failed = LoginWith([](const Greeting& g) {
    // The answer uses the second cipher but names no kind, so the challenge fails and 2010 is
    // expected instead of 2006.
    return Kind("") + Challenge(AnswerHex(g, true)) + KeyBlock() + kPosEtx;
  });
  EXPECT_EQ("002010", Code(failed));
}

}  // namespace
