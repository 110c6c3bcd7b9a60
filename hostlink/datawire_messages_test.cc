// The transport client's message layer: texts without a connection, then real exchanges over
// loopback TLS with the transport service stand-in and its faults.
#include <gtest/gtest.h>

#include <string>

#include "config/tls_channel.h"
#include "hostlink/datawire_client.h"
#include "hostlink/transport_fixture.h"
#include "hostlink/transport_texts.h"

namespace {

// A byte other than a letter or digit becomes a bar and two lower-case hex digits: the space in
// "A1 B" is 0x20 and gives "A1|20B". The bar is escaped itself, as otherwise the way back would be
// ambiguous.
TEST(TransportTexts, EscapingKeepsLettersAndDigitsAndIsUndone) {
  const struct {
    std::string plain;
    std::string escaped;
  } cases[] = {
      {"A1 B", "A1|20B"}, {"|", "|7c"}, {"\xE9", "|e9"}, {std::string("\x1C\0z", 3), "|1c|00z"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeForTransport(c.plain), c.escaped);
    EXPECT_EQ(UnescapeFromTransport(c.escaped), c.plain);
  }
  std::string every;
  // Covers all byte values, among them zero, which a C string would end at, and those above 127,
  // which may be negative as char.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  EXPECT_EQ(UnescapeFromTransport(EscapeForTransport(every)), every);
  // A bar without two hex digits gives the value of the digits read, and skips three characters.
  EXPECT_EQ(UnescapeFromTransport("|4xab"), std::string("\x04" "ab"));
  // A bar at the very end has no digits, so its value is 0, and the expected string needs an
  // explicit length to hold that byte.
  EXPECT_EQ(UnescapeFromTransport("a|"), std::string("a\0", 2));
}

TEST(TransportTexts, ClientRefAndErrorTexts) {
  // The number is padded with zeros to seven digits, so 42 becomes 0000042. The eight digits of
  // the next case are kept and not cut.
  EXPECT_EQ(FormatClientRef(42), "0000042V000500");
  EXPECT_EQ(FormatClientRef(12345678), "12345678V000500");
  EXPECT_EQ(FormatClientRef(1000000), "1000000V000500");
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {200, "DW:200 Host is Busy (Datawire)"},
      {50013, "DW:50013 Authentication Error Check MID TID"},
      {50050, "DW:50050 Other Error  (Datawire)"},
      {42, "DW:42 HTTP Error\t(Datawire)"},
      {999, "DW:999 TimeStamp Expired (Datawire)"},
      {1500, "DW:1500 Unknown Datawire Error"},
      {0, "DW:0 Unknown Datawire Error"},
  };
  // The spacing inside the texts, such as the double space and the tab, is part of what is
  // compared.
  for (const auto& c : cases) EXPECT_EQ(TransportErrorText(c.code), c.text) << c.code;
}

TEST(TransportTexts, RetryableCodesMoveTheHostListOnce) {
  const struct {
    int code;
    bool retryable;
  } cases[] = {
      {205, true},    {50205, true}, {1, true},      {50004, true},  {50005, false}, {6, true},
      {50011, true},  {50012, false}, {13, true},    {50016, true},  {50056, false}, {50200, true},
      {50207, false}, {0, false},     {50048, false}, {3010, false},
  };
  for (const auto& c : cases) {
    // IsRetryableError does more than answer: a retryable code also moves the global host list to
    // its next name. The list is therefore set anew for each row, and the current host afterwards
    // shows whether it moved.
    g_HostList.SetHosts("first", "second", "", "");
    std::string current;
    ASSERT_TRUE(g_HostList.GetCurrentHost(current));
    EXPECT_EQ(IsRetryableError(c.code), c.retryable) << c.code;
    ASSERT_TRUE(g_HostList.GetCurrentHost(current));
    EXPECT_EQ(current, c.retryable ? "second" : "first") << c.code;
  }
  // The list is global, so it is emptied to keep these names out of the tests that follow.
  g_HostList.SetHosts("", "", "", "");
}

TEST(TransportTexts, DiscoveredHostNames) {
  using Hosts = std::vector<std::string>;
  const struct {
    std::string reply;
    Hosts hosts;
  } cases[] = {
      {"<URL>https://h1.example/sd</URL>", {"h1.example"}},
      {"<URL>https://h/sd/x/sd/y</URL>", {"h/sd/x"}},
      {"<URL>http://plain/sd</URL><URL>https:///sd</URL>", {"http://plain", ""}},
      {"<URL>xxhttps://h</URL>", {"//h"}},
      {"<URL>a</URL><URL>b</URL><URL>c</URL><URL>d</URL><URL>e</URL><URL>f</URL>", {"a", "b", "c", "d", "e", "f"}},
      {"<URL>open only", {}},
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DiscoveredHostNames(c.reply), c.hosts) << c.reply;
}

// Lets a test put a response into the received text.
class ReceivedTextClient : public CDatawireClient {
 public:
  using CDatawireClient::CDatawireClient;
  void SetReceived(const std::string& text) { m_strReceivedText = text; }
};

class DatawireMessagesTest : public TransportFixture {};

TEST_F(DatawireMessagesTest, ResponseCompleteness) {
  // The row with the length inside the body shows the scan at work: at the first empty line no
  // length is known and nothing matches, then the body line sets 3, and behind the second empty
  // line exactly the three bytes "abc" are left. A length of -1 can never equal a remainder, so
  // that reply stays incomplete.
  const struct {
    std::string text;
    bool complete;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n1234", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n12345", true},
      {"HTTP/1.1 200 OK\r\ncontent-length: 5\nConnection: close\n\n12345", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n12345", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false},
      // A Content-Length line inside the body counts too.
      {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 3\r\n\r\nabc", true},
  };
  // No connection is needed, because the check reads nothing but the received text.
  ReceivedTextClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
  for (const auto& c : cases) {
    client.SetReceived(c.text);
    EXPECT_EQ(client.IsHttpResponseComplete(), c.complete) << c.text;
  }
}

TEST_F(DatawireMessagesTest, RequestsGoOutByteForByte) {
  auto& host = StartHost("127.0.0.1");
  auto client = Connected();
  ASSERT_TRUE(client->BuildTransactionRequest("A1 B", 42));
  // The outcome is not checked, since this test is about the bytes the service saw. Each exchange
  // has to follow its own build, as the three requests share one text member.
  client->ExchangeTransaction();
  int time = 0;
  ASSERT_TRUE(client->BuildPingRequest(1000000));
  client->ExchangePing(time);
  ASSERT_TRUE(client->BuildDiscoveryRequest());
  std::string h1, h2, h3, h4;
  client->ExchangeDiscovery(h1, h2, h3, h4);

  const std::string head =
      "User-Agent: vxnapi_xml_3_2_0_19\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: Keep-Alive\r\n"
      "Cache-Control: no-cache\r\n";
  // In the Auth line the merchant id is cut to its last six characters, while the shorter terminal
  // id goes in whole.
  const std::string clientId =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Request>\r\n\t<ReqClientID>\r\n\t\t<DID>DW00112233</DID>\r\n"
      "\t\t<App>QUORVELVORNIXXML</App>\r\n\t\t<Auth>345678|TID001</Auth>\r\n";
  const std::string transaction = clientId +
                                  "\t\t<ClientRef>0000042V000500</ClientRef>\r\n\t</ReqClientID>\r\n"
                                  "\t<Transaction>\r\n\t\t<ServiceID>151</ServiceID>\r\n\t\t<Payload>A1|20B</Payload>\r\n"
                                  "\t</Transaction>\r\n</Request>\r\n";
  const std::string ping = clientId +
                           "\t\t<ClientRef>1000000V000500</ClientRef>\r\n\t</ReqClientID>\r\n"
                           "\t<Ping>\r\n\t\t<ServiceID>151</ServiceID>\r\n\t</Ping>\r\n</Request>\r\n";
  const std::vector<transportservice::SeenRequest> seen = host.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // The expected length is computed from the expected body, in which the payload is already
  // escaped, so a length taken before escaping would fail here.
  EXPECT_EQ(seen[0].text, "POST /sd HTTP/1.1\r\n" + head + "Content-Length: " +
                              std::to_string(transaction.size()) + "\r\n\r\n" + transaction);
  EXPECT_EQ(seen[1].text,
            "POST /sd HTTP/1.1\r\n" + head + "Content-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping);
  EXPECT_EQ(seen[2].text, "GET /sd/151 HTTP/1.1\r\n" + head + "\r\n");
  // All three requests used the same connection, so a finished exchange leaves the channel open
  // for the next one.
  EXPECT_EQ(host.Connections(), 1);
}

TEST_F(DatawireMessagesTest, ShortIdsGoIntoAuthWhole) {
  // Shorter ids than the counts are taken whole.
  SetTransportParams({{PARAM_MERCHANT_ID, "1234"}, {PARAM_TERMINAL_ID, "ABCDEFGHIJKLMNO"}});
  ReceivedTextClient client(g_SecurityInterface.FunctionTable(), g_SecurityInterface.Credentials());
  EXPECT_NE(client.BuildReqClientId(7).find("\t\t<Auth>1234|ABCDEFGHIJKLMNO</Auth>\r\n"), std::string::npos);
}

TEST_F(DatawireMessagesTest, TransactionRepliesAndFaults) {
  StartHost("127.0.0.1");
  // Renegotiation does not exist in TLS 1.3, so the row that asks for it needs a host held to 1.2.
  StartHost("127.0.0.2", [](transportservice::ServiceOptions& o) { o.tls12Only = true; });
  // The literals are split behind each separator because a hex escape takes in all hex digits that
  // follow: "\x1C02" would be read as a single character.
  const std::string request = "ATL105\x1C" "02\x1C" "100\x1C" "000\x1C" "0\x1C" "HC42123456789\x1C" "0020\x1C"
                              "4111111111111111\x1C" "1225\x1C\x1C" "01\x1C\x1C" "1000\x1C\x1C\x1C" "000042\x1C\x1C\x1C" "0\x1C";

  constexpr int kKeep = -2;  // the error code stays as the channel left it
  const std::string timeout = "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)";
  // The failing rows fall into two groups. When the service answered with an error of its own, the
  // result carries its code, the host-error flag is set and nothing is outstanding. When the
  // channel or the HTTP layer failed, the result's code is 0, the flag stays clear and the request
  // remains outstanding. The column errorCode is what the client keeps, which for channel failures
  // is the channel's own number.
  const struct {
    std::string fault;
    std::string host;
    bool ok;
    int code;
    int errorCode;
    std::string text;  // the error text, or its end for " HTTP:..."
    bool hostError;
    bool outstanding;
  } cases[] = {
      {"", "127.0.0.1", true, 0, kKeep, "", false, false},
      {"returncode 200", "127.0.0.1", false, 200, 200, "DW:200 Host is Busy (Datawire)", true, false},
      {"status AuthenticationError", "127.0.0.1", false, 50013, 50013, "DW:50013 Authentication Error Check MID TID",
       true, false},
      {"status Ok", "127.0.0.1", false, 50050, 50050, "DW:50050 Other Error  (Datawire)", true, false},
      {"malformed", "127.0.0.1", false, 50050, 50050, "DW:50050 Other Error  (Datawire)", true, false},
      {"truncated", "127.0.0.1", false, 50048, 50048, "DW:50048 Bad Response (Datawire)", true, false},
      {"http 500", "127.0.0.1", false, 0, kKeep, " HTTP:500", false, true},
      {"badlength 40", "127.0.0.1", false, 0, 3010, timeout, false, true},
      {"nolength", "127.0.0.1", false, 0, 3010, timeout, false, true},
      {"noanswer", "127.0.0.1", false, 0, 3010, timeout, false, true},
      // Without a length the reply ends with the channel: read along with the close-notify it
      // counts; when the close-notify comes in a read of its own, nothing does.
      {"nolength 1", "127.0.0.1", true, 0, kKeep, "", false, false},
      {"nolength 2", "127.0.0.1", false, 0, kKeep, "Host Signaled End of Session. (ReceiveAndDecrypt)", false, true},
      {"big 200000", "127.0.0.1", true, 0, kKeep, "", false, false},
      {"drip 7 1", "127.0.0.1", true, 0, kKeep, "", false, false},
      {"renegotiate", "127.0.0.2", true, 0, kKeep, "", false, false},
      {"cut", "127.0.0.1", false, 0, 3007, "Host unexpectedly disconnected.(ReceiveAndDecrypt)", false, true},
      // Half a reply, then the connection ends: the read that follows finds nothing.
      {"drop", "127.0.0.1", false, 0, 3010, timeout, false, true},
      {"delay 100", "127.0.0.1", true, 0, kKeep, "", false, false},
      {"garbage", "127.0.0.1", true, 0, kKeep, "", false, false},
  };
  int exchange = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.empty() ? "no fault" : c.fault);
    ++exchange;
    // Faults are addressed by the running number of the transaction, counted over both hosts. The
    // count fits only while each row makes exactly one exchange, so a second one in a row would
    // shift the faults of the rows behind it.
    if (!c.fault.empty()) AddFault("transaction " + std::to_string(exchange) + " " + c.fault);
    // A new client for each row, because the host-error flag is never cleared and would carry over
    // into the rows that expect it unset.
    auto client = Connected(c.host);
    // Taken after connecting, so the rows marked kKeep can show that the exchange left the
    // channel's code alone.
    const int codeBefore = client->GetLastErrorCode();
    ASSERT_TRUE(client->BuildTransactionRequest(request, 42));
    const auto exchangeOnce = [&] { return client->ExchangeTransaction(); };
    const CDatawireClient::ExchangeResult result =
        c.errorCode == kTlsReadTimeout ? TimingOut(exchangeOnce) : exchangeOnce();
    EXPECT_EQ(result.ok, c.ok) << client->GetLastErrorText();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(client->GetLastErrorCode(), c.errorCode == kKeep ? codeBefore : c.errorCode);
    if (c.text.rfind(" HTTP:", 0) == 0) {
      // The status is appended to the text that was there before, so only the end of it is fixed.
      EXPECT_TRUE(client->GetLastErrorText().ends_with(c.text)) << client->GetLastErrorText();
    } else if (!c.ok) {
      EXPECT_EQ(client->GetLastErrorText(), c.text);
    }
    EXPECT_EQ(client->HasHostError(), c.hostError);
    EXPECT_EQ(client->IsResponseOutstanding(), c.outstanding);
    const std::string answered = LastProcessorReply();
    if (!c.ok) {
      // The payload is cleared before the request goes out, so a failure leaves it empty.
      EXPECT_EQ(client->GetReplyPayload(), "");
    } else if (c.fault == "garbage") {
      // The exchange succeeds although the content was altered: the message layer checks that a
      // payload is there, not what it says. Only the size can be compared.
      EXPECT_EQ(client->GetReplyPayload().size(), answered.size());
    } else {
      EXPECT_EQ(client->GetReplyPayload(), answered);
    }
    client->Disconnect();
  }
}

TEST_F(DatawireMessagesTest, ProcessorWithoutAnswerIsReturnCode205) {
  StartHost("127.0.0.1");
  auto client = Connected();
  // Cents ending 99: the processor host stand-in gives no answer.
  ASSERT_TRUE(client->BuildTransactionRequest(
      "ATL105\x1C" "02\x1C" "100\x1C" "000\x1C" "0\x1C" "HC42123456789\x1C" "0020\x1C" "4111\x1C" "1225\x1C\x1C"
      "01\x1C\x1C" "1099\x1C\x1C\x1C" "000043\x1C\x1C\x1C" "0\x1C",
      43));
  const CDatawireClient::ExchangeResult result = client->ExchangeTransaction();
  EXPECT_FALSE(result.ok);
  // A code other than 0 shows that the service did answer and reported the missing processor reply
  // itself. Silence on the channel would have given 0.
  EXPECT_EQ(result.code, 205);
  EXPECT_EQ(client->GetLastErrorText(), "DW:205 No Response (Datawire)");
}

TEST_F(DatawireMessagesTest, OneRetryOnARetryableErrorOnTheSameConnection) {
  // In the row with two failures both codes are retryable, yet there is no third exchange and the
  // host list moves only from "a" to "b", because the second error is never put to
  // IsRetryableError. With no retry allowed the list stays at "a" even for a retryable code. An
  // HTTP error has code 0 and so ends after one exchange.
  const struct {
    const char* name;
    std::vector<std::string> faults;
    bool retryAllowed;
    bool ok;
    size_t exchanges;
    const char* hostAfter;
    std::string errorText;  // checked when not empty
  } cases[] = {
      {"205 then success", {"returncode 205"}, true, true, 2, "b", ""},
      {"Retry word is not retryable", {"status Retry"}, true, false, 1, "a", ""},
      {"Duplicated is not repeated", {"status Duplicated"}, true, false, 1, "a", ""},
      {"no retry allowed", {"returncode 205"}, false, false, 1, "a", ""},
      {"two failures", {"returncode 205", "status Timeout"}, true, false, 2, "b", ""},
      {"HTTP error has code 0", {"http 503"}, true, false, 1, "a", ""},
      // The status goes behind the text the first exchange left.
      {"205 then HTTP 500", {"returncode 205", "http 500"}, true, false, 2, "b", "DW:205 No Response (Datawire) HTTP:500"},
  };
  auto& host = StartHost("127.0.0.1");
  int exchange = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_HostList.SetHosts("a", "b", "", "");
    std::string current;
    g_HostList.GetCurrentHost(current);
    // The numbers go on from the transactions already made: after three exchanges, a row's two
    // faults are meant for the fourth and the fifth.
    for (size_t i = 0; i < c.faults.size(); ++i) AddFault("transaction " + std::to_string(exchange + 1 + i) + " " + c.faults[i]);
    // The host's counts run on over all rows, so each row compares the difference and not the
    // total.
    const size_t before = host.Requests().size();
    const int connectionsBefore = host.Connections();
    auto client = Connected();
    ASSERT_TRUE(client->BuildTransactionRequest("payload", 7));
    EXPECT_EQ(client->SendTransaction(c.retryAllowed), c.ok);
    const size_t made = host.Requests().size() - before;
    EXPECT_EQ(made, c.exchanges);
    // Advancing by the number actually seen keeps the fault numbers of later rows right, whether a
    // row made one exchange or two.
    exchange += static_cast<int>(made);
    // The retry goes to the host already connected. Moving the host list on has no effect on the
    // open connection.
    EXPECT_EQ(host.Connections() - connectionsBefore, 1);
    g_HostList.GetCurrentHost(current);
    EXPECT_EQ(current, c.hostAfter);
    if (!c.errorText.empty()) {
      EXPECT_EQ(client->GetLastErrorText(), c.errorText);
    }
    // A service error on the first exchange stays on record after a second that succeeded.
    if (c.ok) {
      EXPECT_TRUE(client->HasHostError());
    }
    client->Disconnect();
  }
}

TEST_F(DatawireMessagesTest, DiscoveryAndPingReplies) {
  auto& host = StartHost("127.0.0.1", [](transportservice::ServiceOptions& o) {
    // The third entry has no scheme and a longer path, and still has to come back as "h3". The
    // fifth and sixth are more than the four outputs can take and are dropped.
    o.urls = {"https://h1/sd", "https://h2/sd", "h3/sd/151", "https://h4/sd", "https://h5/sd", "https://h6/sd"};
    o.pingTimeMs = 17;
  });
  // Two more hosts give replies with a proper status but no usable content: a time of 0 and an
  // empty list.
  StartHost("127.0.0.2", [](transportservice::ServiceOptions& o) { o.pingTimeMs = 0; });
  StartHost("127.0.0.3", [](transportservice::ServiceOptions& o) { o.urls = {}; });
  (void)host;

  auto client = Connected("127.0.0.1");
  std::string h[4];
  client->BuildDiscoveryRequest();
  CDatawireClient::ExchangeResult result = client->ExchangeDiscovery(h[0], h[1], h[2], h[3]);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(std::vector<std::string>(h, h + 4), (std::vector<std::string>{"h1", "h2", "h3", "h4"}));
  int time = 0;
  client->BuildPingRequest(1000000);
  EXPECT_TRUE(client->ExchangePing(time).ok);
  EXPECT_EQ(time, 17);
  // Discovery and ping do not touch the outstanding mark, which belongs to transactions alone.
  EXPECT_FALSE(client->IsResponseOutstanding());

  auto zeroTime = Connected("127.0.0.2");
  zeroTime->BuildPingRequest(1000000);
  // A time has to be above 0 to count, so this reply is turned into the bad-response error
  // although its status was good. The 17 from the first ping has been overwritten by then.
  result = zeroTime->ExchangePing(time);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.code, 50048);
  EXPECT_EQ(zeroTime->GetLastErrorText(), "DW:50048 Bad Response (Datawire)");

  auto noUrl = Connected("127.0.0.3");
  std::string none[4];
  noUrl->BuildDiscoveryRequest();
  result = noUrl->ExchangeDiscovery(none[0], none[1], none[2], none[3]);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.code, 50048);
  // A reply without any host name counts as a fault of the service, so the flag is set even though
  // HTTP and status were in order.
  EXPECT_TRUE(noUrl->HasHostError());
  // On this path the outputs are not written at all, so the string keeps the empty value it was
  // created with.
  EXPECT_EQ(none[0], "");
}

TEST_F(DatawireMessagesTest, ARequestLargerThanOneRecordIsRefused) {
  auto& host = StartHost("127.0.0.1");
  auto client = Connected();
  // Letters are not escaped, so the payload alone stays at 20000 bytes, above the 16384 bytes of
  // plain text that one TLS record may hold.
  ASSERT_TRUE(client->BuildTransactionRequest(std::string(20000, 'x'), 1));
  const CDatawireClient::ExchangeResult result = client->ExchangeTransaction();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.code, 0);
  // The send is refused before anything leaves the client. The channel's code tells why, the
  // result's code stays 0, and since the outstanding mark is set only after a successful send, it
  // stays clear. The host's empty request list confirms that no part of the request arrived.
  EXPECT_EQ(client->GetLastErrorCode(), 3107);
  EXPECT_FALSE(client->IsResponseOutstanding());
  EXPECT_TRUE(host.Requests().empty());
}

}  // namespace
