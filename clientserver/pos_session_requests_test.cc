// Requests, their replies and the delivery of finished records, on real loopback sockets through
// the POS client stand-in. The test plays host by moving the queued records on.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "clientserver/duplicate_check_list.h"
#include "clientserver/pos_server_fixture.h"
#include "transaction/result_codes.h"

namespace {

using testsupport::kPosEtx;
using testsupport::kPosFs;
using posclient::PosClient;
using testsupport::PosReply;
using testsupport::PosRequest;

// Most tests here share one path: Ready logs a client in, a sale is sent, its interim reply is
// read, and Finish then puts the queued record into the state the host side would have left it in.
// The session on the server notices that state and answers or drops the record.
class PosRequestTest : public PosServerTest {
 protected:
  // A logged-in client on a started server.
  std::unique_ptr<PosClient> Ready() {
    StartServer();
    return LoggedIn();
  }
  // The ETX is added here so that a test can cut one request into pieces or join several in a
  // single SendRaw. The frame is enciphered with this client's own cipher, so the client must be
  // logged in first.
  static std::string Framed(PosClient& client, const PosRequest& request, const std::string& trace) {
    return request.Frame(*client.Cipher(), trace) + kPosEtx;
  }
  // Takes exactly one reply off the connection, so the next NextReply in a test reads the result
  // and not this interim answer. The last number in the text counts the records already waiting:
  // 000 for the first sale, 001 for a second sent while the first is still queued.
  static void ExpectQueued(PosClient& client, const std::string& text, const std::string& trace = "") {
    const PosReply reply = client.NextReply(kReplyWaitMs);
    EXPECT_EQ("000000", Code(reply));
    EXPECT_EQ("Success", reply.Value("CmdResponse/CmdStatus"));
    EXPECT_EQ(text, Text(reply));
    EXPECT_EQ(trace, reply.Value("CmdResponse/UserTraceData"));
  }
  // Records leave the queue on the session's thread, so a count taken right after a reply could
  // still include the record just answered. Polling avoids that race.
  static bool QueueEmpties() {
    return Eventually([] { return g_TransactionQueue.GetCount() == 0; });
  }
};

// Compared with the reply as a whole, so the tabs, the CR LF line ends and the element order are
// part of what is checked. The trace T1 inside it must match the one the test sends.
const char kServerVersionDocument[] =
    "<?xml version=\"1.0\"?>\r\n<RStream>\r\n"
    "\t<CmdResponse>\r\n"
    "\t\t<ResponseOrigin>Server</ResponseOrigin>\r\n"
    "\t\t<QrvXReturnCode>500000</QrvXReturnCode>\r\n"
    "\t\t<CmdStatus>Success</CmdStatus>\r\n"
    "\t\t<TextResponse>QX 5.10</TextResponse>\r\n"
    "\t\t<UserTraceData>T1</UserTraceData>\r\n"
    "\t</CmdResponse>\r\n"
    "\t<ServerVersion>\r\n"
    "\t\t<ProductName>Karvesh</ProductName>\r\n"
    "\t\t<ProductClass>Host Based</ProductClass>\r\n"
    "\t\t<Provider>STELVAR</Provider>\r\n"
    "\t\t<ProductVersion>QX 5.10</ProductVersion>\r\n"
    "\t</ServerVersion>\r\n"
    "</RStream>\r\n";

TEST_F(PosRequestTest, ServerVersionIsAnsweredEncipheredAndNeverQueued) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(ServerVersionRequest(), "T1"));
  const PosReply reply = client->NextReply(kReplyWaitMs);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(reply.enciphered);
  EXPECT_EQ(kServerVersionDocument, reply.document);
  EXPECT_EQ(0, g_TransactionQueue.GetCount());
}

TEST_F(PosRequestTest, ServerVersionThatCannotBeEncipheredGets4020InTheClear) {
  // No server or socket is needed, because the reply is built directly from a record. The failure
  // must still produce a readable document that carries the caller's trace, or the POS could not
  // match the error to its request.
  CPosSession session;
  CTransaction record;
  record.UserTraceData = "T9";  // and no key blob to encipher with
  const PosReply reply = testsupport::ReadPosReply(session.BuildServerVersion(record), "");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_FALSE(reply.enciphered);
  EXPECT_EQ("004020", Code(reply));
  EXPECT_EQ("Error", reply.Value("CmdResponse/CmdStatus"));
  EXPECT_EQ("Internal Server Error! Could Not Encrypt Response CALL PROVIDER.", Text(reply));
  EXPECT_EQ("T9", reply.Value("CmdResponse/UserTraceData"));
}

TEST_F(PosRequestTest, RequestsAreAssembledUntilTheirEtxAndHandledInOrder) {
  auto client = Ready();
  const std::string first = Framed(*client, ServerVersionRequest(), "T1");
  // The step is one byte more than a third of the frame, so the loop sends three pieces: a frame
  // of 300 bytes goes out as 101, 101 and 98. The ETX is in the last piece only.
  for (std::size_t at = 0; at < first.size(); at += first.size() / 3 + 1) {
    ASSERT_TRUE(client->SendRaw(first.substr(at, first.size() / 3 + 1)));
    // Without the pause the system could join the pieces into one receive, and the test would no
    // longer exercise assembly across reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("T1", client->NextReply(kReplyWaitMs).Value("CmdResponse/UserTraceData"));

  // Here two whole requests travel in one send. The bytes behind the first ETX must be kept as the
  // start of the next request, and the replies must come in the order T2, T3.
  ASSERT_TRUE(client->SendRaw(Framed(*client, ServerVersionRequest(), "T2") +
                              Framed(*client, ServerVersionRequest(), "T3")));
  EXPECT_EQ("T2", client->NextReply(kReplyWaitMs).Value("CmdResponse/UserTraceData"));
  EXPECT_EQ("T3", client->NextReply(kReplyWaitMs).Value("CmdResponse/UserTraceData"));
}

TEST_F(PosRequestTest, FullBufferEndsTheRequestAndLosesTheNextByte) {
  auto client = Ready();
  // One byte less than the buffer size is the most a request can hold. These bytes contain no ETX,
  // so it is the full buffer alone that ends the request.
  const std::string full(CPosSession::kRequestBufferSize - 1, 'A');
  ASSERT_TRUE(client->SendRaw(full + "B" + Framed(*client, ServerVersionRequest(), "T2")));
  const PosReply refused = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("004010", Code(refused));  // no frame in it
  // With no field separator in the text, all of it is taken as the trace and comes back
  // unshortened.
  EXPECT_EQ(full, refused.Value("CmdResponse/UserTraceData"));
  const PosReply version = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("500000", Code(version));
  EXPECT_EQ("T2", version.Value("CmdResponse/UserTraceData"));  // not "BT2"
}

TEST_F(PosRequestTest, IntakeErrorsAreAnsweredAtOnceAndNothingIsQueued) {
  auto client = Ready();
  // A lone ETX is an empty request. It is not skipped: the client gets an error reply, and the
  // session goes on to serve the next request below.
  ASSERT_TRUE(client->SendRaw(std::string(1, kPosEtx)));
  const PosReply empty = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("004010", Code(empty));
  EXPECT_EQ("Error", empty.Value("CmdResponse/CmdStatus"));

  // The '0' marks the payload as clear text. The frame is otherwise well formed, so its trace can
  // be read and returned with the refusal.
  ASSERT_TRUE(client->SendRequest(CreditSale(), "LANE7", '0'));
  const PosReply clear = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("004005", Code(clear));
  EXPECT_EQ("LANE7", clear.Value("CmdResponse/UserTraceData"));
  EXPECT_EQ("", client->NextFrame(500));  // no interim reply
  EXPECT_EQ(0, g_TransactionQueue.GetCount());
}

TEST_F(PosRequestTest, ValidRequestIsQueuedAfterTheInterimReply) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("Q1"), "LANE7"));
  ExpectQueued(*client, "Queued:045:000", "LANE7");
  ASSERT_TRUE(client->SendRequest(CreditSale("Q2")));
  // The first sale is still queued because nothing has finished it, so the count has risen to 001.
  // No trace was sent this time, and the reply must then carry an empty one.
  ExpectQueued(*client, "Queued:045:001");

  const TransactionList records = QueuedRecords(2);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(QueueState::kQueued, records[0].QueueState);
  EXPECT_EQ("Q1", records[0].InvoiceNo);
  // The address includes the client's port, which tells two connections from the same machine
  // apart. Both records came over one connection, so the texts must be equal.
  EXPECT_TRUE(std::regex_match(records[0].ClientAddress, std::regex(R"(127\.0\.0\.1:\d{4,})")))
      << records[0].ClientAddress;
  EXPECT_EQ(records[0].ClientAddress, records[1].ClientAddress);
}

TEST_F(PosRequestTest, RequestLogLineMasksCardData) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("LOG1").Set("CVVData", "123").Set("PINBlock", "0123456789ABCDEF")));
  ExpectQueued(*client, "Queued:045:000");
  // The account number keeps its last four digits, so 4111111111111111 becomes twelve X and 1111,
  // while the other items are masked in full at their own length. The literals are split after
  // \x1c where the next letter is a hex digit, as in ExpDate or CVVData, since the escape would
  // otherwise swallow it.
  EXPECT_TRUE(env_->LogHas("AcctNo=XXXXXXXXXXXX1111\x1c" "ExpDate=XXXX\x1cPurchase=10.00\x1c" "CVVData=XXX\x1c"
                           "PINBlock=XXXXXXXXXXXXXXXX] from 127.0.0.1:"));
  EXPECT_EQ(std::string::npos, env_->LogText().find("4111111111111111"));
}

// Card, check and identity data of every family, in repeated keys and refused shapes, reach the
// log only masked.
TEST_F(PosRequestTest, NoCardOrCheckDataInTheWholeLog) {
  const std::string card = "4111111111111111", track = "5500000000000004=25121010000012345678";
  const std::string debitTrack = "6011000000000012=2612101009876543";
  const std::string expiry = "0931", cvv = "864", pin = "7D3F09A1C2B4E6F8";
  const std::string routing = "021000021", account = "987654321012", toad = "T021000021T987654321012A1001";
  const std::string licence = "D98765432", birth = "19610704";
  // Removes the stock card number and expiry so that each request can supply its own, including a
  // key that occurs twice.
  auto credit = [&](const std::string& invoice) { return CreditSale(invoice).Remove("AcctNo").Remove("ExpDate"); };
  // Where a key is repeated, a short or dummy value comes first and the real one second. A mask
  // that stopped at the first occurrence would let the second through to the log, and the search
  // at the end would find it.
  const PosRequest requests[] = {
      credit("L1").Set("AcctNo", "1111").Append("AcctNo", card).Set("ExpDate", "1111").Append("ExpDate", expiry)
          .Set("CVVData", "111").Append("CVVData", cvv),
      credit("L2").Set("Track2", "1111=1111").Append("Track2", track),
      {{"TStream", "Transaction"}, {"TranType", "Debit"}, {"TranCode", "Sale"}, {"MerchantID", "M1"},
       {"InvoiceNo", "L3"}, {"RefNo", "R3"}, {"Track2", debitTrack}, {"Purchase", "5.00"},
       {"PINBlock", "1111111111111111"}, {"PINBlock", pin}, {"DervdKey", "FFFF9876543210E00001"}},
      {{"TStream", "Transaction"}, {"TranType", "EBT"}, {"TranCode", "Sale"}, {"CardType", "Foodstamp"},
       {"MerchantID", "M1"}, {"InvoiceNo", "L4"}, {"RefNo", "R4"}, {"AcctNo", card}, {"ExpDate", expiry},
       {"Purchase", "5.00"}, {"PINBlock", pin}, {"DervdKey", "FFFF9876543210E00001"}},
      {{"TStream", "Transaction"}, {"TranType", "CheckAuth"}, {"TranCode", "Sale"}, {"MerchantID", "M1"},
       {"InvoiceNo", "L5"}, {"RefNo", "R5"}, {"MICR", "Reader"}, {"RoutingNo", "111"}, {"RoutingNo", routing},
       {"AcctNo", account}, {"SequenceNo", "1001"}, {"Purchase", "5.00"}},
      {{"TStream", "Transaction"}, {"TranType", "CheckAuth"}, {"TranCode", "Sale"}, {"MerchantID", "M1"},
       {"InvoiceNo", "L6"}, {"RefNo", "R6"}, {"DriversLicense", licence}, {"StateCode", "NY"},
       {"DateOfBirth", birth}, {"Purchase", "5.00"}},
      {{"TStream", "Transaction"}, {"TranType", "ECheck"}, {"TranCode", "Sale"}, {"MerchantID", "M1"},
       {"InvoiceNo", "L7"}, {"RefNo", "R7"}, {"MICR", "Reader"}, {"RawTOAD", toad}, {"DriversLicense", licence},
       {"StateCode", "NY"}, {"PhoneNo", "5551234567"}, {"Purchase", "5.00"}},
  };
  auto client = Ready();
  for (const PosRequest& request : requests) {
    ASSERT_TRUE(client->SendRequest(request, "LANE7"));
    // Only a readable reply is required, not a particular code, because the log must be masked
    // whether a request is accepted or refused. Reading one reply per request also keeps the later
    // reads in step.
    EXPECT_TRUE(client->NextReply(kReplyWaitMs).ok);
  }
  // The trace is the client's own text and comes back in the reply: it can hold card items too.
  ASSERT_TRUE(client->SendRequest(CreditSale("L8"), "AcctNo=" + card));
  EXPECT_TRUE(client->NextReply(kReplyWaitMs).ok);
  // Joins the first credit request and the ECheck request, so each refused frame below carries
  // card, licence and check data at once.
  const std::string payload = requests[0].Payload() + kPosFs + requests[6].Payload();
  const std::string refused[] = {
      payload,                                                               // no FS
      "LANE7" + std::string(1, kPosFs) + "0" + payload,                      // no STX
      testsupport::AssembleRequestFrame("LANE7", '0', payload, ""),          // clear text
      testsupport::AssembleRequestFrame("LANE7", '1', payload, ""),          // old client
      testsupport::AssembleRequestFrame("AcctNo=" + card, 'E', payload, ""),     // card data as trace
  };
  for (const std::string& frame : refused) {
    ASSERT_TRUE(client->SendRaw(frame + kPosEtx));
    EXPECT_TRUE(client->NextReply(kReplyWaitMs).ok);
  }
  // Replies of the accepted ones are built and sent too.
  TransactionList records;
  g_TransactionQueue.Snapshot(records);
  // The snapshot holds just the requests that were accepted. Approving them makes the session
  // build and send their final replies, which adds that part of its logging to the text searched
  // below.
  for (const CTransaction& record : records) Finish(record, QueueState::kReplyReady, Approve);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(client->NextReply(kReplyWaitMs).ok);
  ASSERT_TRUE(QueueEmpties());
  // Both waits must succeed before the log is read. A log that had not been written yet would
  // contain none of the secrets either, and the search would pass without proving anything.
  ASSERT_TRUE(env_->LogHas("RawTOAD=XXXX"));
  ASSERT_TRUE(env_->LogHas("Old Client NOT Supported"));

  const std::string log = env_->LogText();
  // The expiry and the CVV are so short that their digits could turn up in a time or a count, so
  // they are searched with the = or > that stands before a value. For the tracks, the digits after
  // the expiry are searched on their own, in case only the card number was masked.
  for (const std::string& secret : {card, std::string("1010000012345678"), std::string("6011000000000012"),
                                    std::string("1009876543"), "=" + expiry, ">" + expiry, "=" + cvv, pin,
                                    routing, account, toad, licence, birth}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
  }
}

// One way for a record to finish: the state it ends in, the edit that fills in its outcome, and
// the reply the client must then see.
struct DeliveryCase {
  const char* name;
  int state;
  void (*edit)(CTransaction&);
  const char* code;
  const char* status;
  std::string text;
};
// GoogleTest finds this overload by the argument's type and prints the case name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }


// Keeps the helpers of PosRequestTest and adds the parameter through the interface class, which is
// how an existing fixture is made usable with TEST_P.
class PosDeliveryTest : public PosRequestTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(PosDeliveryTest, FinishedRecordIsAnsweredAndRemoved) {
  const DeliveryCase& c = GetParam();
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale(std::string("D") + c.name), "LANE7"));
  ExpectQueued(*client, "Queued:045:000", "LANE7");
  const TransactionList records = QueuedRecords(1);
  ASSERT_EQ(1u, records.size());
  Finish(records[0], c.state, c.edit);

  const PosReply reply = client->NextReply(kReplyWaitMs);
  ASSERT_TRUE(reply.ok) << reply.error;
  // A declined sale has the code 000000 just like an approved one, since the request itself went
  // through. Only CmdStatus and the text tell the two apart, so all three are compared.
  EXPECT_EQ(c.code, Code(reply));
  EXPECT_EQ(c.status, reply.Value("CmdResponse/CmdStatus"));
  EXPECT_EQ(c.text, Text(reply));
  EXPECT_EQ("LANE7", reply.Value("CmdResponse/UserTraceData"));
  EXPECT_TRUE(QueueEmpties());
}

// The edits are lambdas without captures, because only those convert to the plain function pointer
// in DeliveryCase. The case names become part of the test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    States, PosDeliveryTest,
    ::testing::Values(
        DeliveryCase{"cancelled", QueueState::kCancelled, [](CTransaction&) {}, "001010", "Error", "User Abort."},
        DeliveryCase{"failed", QueueState::kFailed, [](CTransaction& t) { t.ErrorText = "Host unreachable"; },
                     "004003", "Error", "Host unreachable"},
        DeliveryCase{"not_dispatched", QueueState::kNotDispatched,
                     [](CTransaction& t) { t.ResultCode = kResultAuthThreadFailed; }, "004024", "Error",
                     ResultCodeText(kResultAuthThreadFailed)},
        DeliveryCase{"approved", QueueState::kReplyReady, Approve,
                     "000000", "Approved", "AP"},
        DeliveryCase{"declined", QueueState::kReplyReady, Decline, "000000", "Declined", "DECLINE"}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

TEST_F(PosRequestTest, RecordsInOtherStatesWait) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("W1")));
  ExpectQueued(*client, "Queued:045:000");
  // A record that is still with a worker has no result to deliver. The session must send nothing
  // for it and must not remove it, however often it looks at the queue.
  Finish(QueuedRecords(1).at(0), QueueState::kAtWorker, [](CTransaction&) {});
  EXPECT_EQ("", client->NextFrame(1500));
  EXPECT_EQ(1, g_TransactionQueue.GetCount());
}

TEST_F(PosRequestTest, AbortRequestIsQueuedWithoutAReply) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("AB1")));
  ExpectQueued(*client, "Queued:045:000");
  // The 'A' makes this an abort of the sale with the same invoice number. No reply announces that
  // it has arrived, so the test waits for the second record in the queue instead.
  ASSERT_TRUE(client->SendRequest(CreditSale("AB1"), "", 'A'));
  const TransactionList records = QueuedRecords(2);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(IntakeStatus::kAbort, records[1].IntakeStatus);
  EXPECT_EQ(QueueState::kQueued, records[1].QueueState);

  // The host processing thread cancels the sale and finishes the abort record.
  Finish(records[0], QueueState::kCancelled, [](CTransaction&) {});
  Finish(records[1], QueueState::kFinished, [](CTransaction&) {});
  EXPECT_EQ("001010", Code(client->NextReply(kReplyWaitMs)));
  EXPECT_EQ("", client->NextFrame(1500));  // nothing for the abort itself
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(PosRequestTest, LocalDuplicateCheckAnswersARepeatedApproval) {
  // Set before the first sale, so that its approval is remembered for the comparison with the
  // repeat.
  SetParams({{PARAM_LOCAL_DUPLICATE_CHECK, "Y"}});
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("DUP1"), "LANE7"));
  ExpectQueued(*client, "Queued:045:000", "LANE7");
  Finish(QueuedRecords(1).at(0), QueueState::kReplyReady, Approve);
  EXPECT_EQ("Approved", client->NextReply(kReplyWaitMs).Value("CmdResponse/CmdStatus"));
  ASSERT_TRUE(QueueEmpties());

  ASSERT_TRUE(client->SendRequest(CreditSale("DUP1"), "LANE8"));
  ExpectQueued(*client, "Queued:045:000", "LANE8");
  // The test finishes no record this time. The result comes from the stored approval, after the
  // usual interim reply, and the repeat leaves nothing in the queue for the host.
  const PosReply repeat = client->NextReply(kReplyWaitMs);
  ASSERT_TRUE(repeat.ok) << repeat.error;
  EXPECT_TRUE(repeat.enciphered);
  EXPECT_EQ("Approved", repeat.Value("CmdResponse/CmdStatus"));
  EXPECT_EQ("LANE7", repeat.Value("CmdResponse/UserTraceData"));  // the stored record's
  EXPECT_EQ(0, g_TransactionQueue.GetCount());

  // Switched off while the client stays logged in, so the setting has to take effect without a new
  // login. The same sale is now queued for the host like a new one.
  SetParams({{PARAM_LOCAL_DUPLICATE_CHECK, "N"}});
  ASSERT_TRUE(client->SendRequest(CreditSale("DUP1")));
  ExpectQueued(*client, "Queued:045:000");
  EXPECT_EQ(1u, QueuedRecords(1).size());
}

// A POS that has closed its side cannot read its results: sending would succeed all the same, so
// nothing is sent and the approval is reversed.
TEST_F(PosRequestTest, ClientThatClosesItsSideGetsNoResultsAndItsApprovalIsReversed) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("DR1")));
  ExpectQueued(*client, "Queued:045:000");
  ASSERT_TRUE(client->SendRequest(CreditSale("DR2")));
  ExpectQueued(*client, "Queued:045:001");
  // Closes only the client's sending side. It can still receive, which is what lets the checks
  // below show that nothing was sent to it.
  client->Link().ShutdownSend();
  const TransactionList records = QueuedRecords(2);
  ASSERT_EQ(2u, records.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the session is draining

  Finish(records[0], QueueState::kReplyReady, Approve);
  // The declined sale is the counterpart: no money moved, so it must leave the queue without
  // adding a second reversal.
  Finish(records[1], QueueState::kReplyReady, Decline);
  EXPECT_TRUE(QueueEmpties());
  EXPECT_TRUE(client->Closed(kReplyWaitMs));  // without a result, and without 2004
  EXPECT_EQ("", client->NextFrame(0));
  TransactionList reversals;
  g_PendingReversalQueue.Snapshot(reversals);
  ASSERT_EQ(1u, reversals.size());
  EXPECT_EQ("DR1", reversals[0].InvoiceNo);
  EXPECT_TRUE(env_->LogHas("-- because UndeliverableToClient"));
}

TEST_F(PosRequestTest, UndeliverableApprovedSaleIsReversed) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("UR1")));
  ExpectQueued(*client, "Queued:045:000");
  ASSERT_TRUE(client->SendRequest(CreditSale("UR2")));
  ExpectQueued(*client, "Queued:045:001");
  ASSERT_TRUE(client->SendRequest(CreditSale("UR3")));
  ExpectQueued(*client, "Queued:045:002");
  const TransactionList records = QueuedRecords(3);
  ASSERT_EQ(3u, records.size());
  // Resets the connection, unlike the orderly half-close of the test before, so the results meet a
  // broken connection.
  client->Link().Abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reset reaches the session

  Finish(records[0], QueueState::kReplyReady, Approve);
  Finish(records[1], QueueState::kReplyReady, Decline);
  // The edit changes the kind before approving, which shows that approval alone does not cause a
  // reversal; the kind of transaction counts as well.
  Finish(records[2], QueueState::kReplyReady, [](CTransaction& t) {
    t.TranKind = TranKind::kVoidSale;  // approved, but not a financial kind
    Approve(t);
  });
  ASSERT_TRUE(QueueEmpties());
  TransactionList reversals;
  g_PendingReversalQueue.Snapshot(reversals);
  ASSERT_EQ(1u, reversals.size());  // the declined sale and the void are only finished
  EXPECT_EQ(TranKind::kReversal, reversals[0].TranKind);
  EXPECT_EQ(TranKind::kSale, reversals[0].OriginalKind);
  EXPECT_EQ("UR1", reversals[0].InvoiceNo);
  EXPECT_TRUE(env_->LogHas("-- because UndeliverableToClient"));
  EXPECT_TRUE(env_->LogHas(" ** FAILED ** "));

  // The approval still went into the duplicate-check list.
  CTransaction repeat = records[0];
  repeat.KeyBlob = "AB";
  ASSERT_TRUE(g_DuplicateCheckList.FindDuplicate(repeat));
  EXPECT_TRUE(repeat.Approved);
  EXPECT_EQ("AB", repeat.KeyBlob);
}

// Each result of a draining session waits at most for the drain's next 100 ms poll.
TEST_F(PosRequestTest, DrainPollsEveryHundredMilliseconds) {
  constexpr int kTimed = 5;
  auto client = Ready();
  // Runs from 0 to kTimed inclusive, which makes six sales: one to get in step with the polls and
  // five to time. The interim replies are read only to clear them away.
  for (int i = 0; i <= kTimed; ++i) {
    ASSERT_TRUE(client->SendRequest(CreditSale("DP" + std::to_string(i))));
    client->NextReply(kReplyWaitMs);
  }
  const TransactionList records = QueuedRecords(kTimed + 1);
  ASSERT_EQ(static_cast<std::size_t>(kTimed + 1), records.size());
  client->Link().ShutdownSend();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the session is draining

  // The client has gone, so a record's delivery shows as its leaving the queue. The first puts
  // the test in step with the polls; each later record is finished right after the one before
  // it left, so it waits for the next poll.
  const auto delivered = [](const CTransaction& record) {
    return Eventually([&] {
      CTransaction left;
      return !g_TransactionQueue.FindCopy(record.QueueId, left);
    }, kReplyWaitMs);
  };
  Finish(records[0], QueueState::kReplyReady, Decline);
  ASSERT_TRUE(delivered(records[0]));
  // The polls that answer the timed records come after the first of them was finished and a
  // whole pause apart, so the time since then bounds the pause from below however late the
  // replies are read. A busy machine only lengthens a wait, so the shortest one bounds it from
  // above.
  const auto firstFinished = std::chrono::steady_clock::now();
  auto shortest = std::chrono::steady_clock::duration::max();
  for (int i = 1; i <= kTimed; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Finish(records[i], QueueState::kReplyReady, Decline);
    ASSERT_TRUE(delivered(records[i]));
    shortest = std::min(shortest, std::chrono::steady_clock::now() - start);
  }
  // Five timed records need five polls with four whole pauses between them, so at least 400 ms
  // must pass. The upper limit of 150 ms is one pause plus some leeway.
  EXPECT_GE(std::chrono::steady_clock::now() - firstFinished, std::chrono::milliseconds(100 * (kTimed - 1)));
  EXPECT_LT(shortest, std::chrono::milliseconds(150));
}

TEST_F(PosRequestTest, DrainThatRunsOutOfTimeRemovesTheOpenRecords) {
  SetFixedDurationSpeedUpForTests(300);  // 300 s become 1 s
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("DT1")));
  ExpectQueued(*client, "Queued:045:000");
  const auto start = std::chrono::steady_clock::now();
  client->Link().ShutdownSend();
  EXPECT_TRUE(client->Closed(kReplyWaitMs));  // nothing sent
  const auto drained = std::chrono::steady_clock::now() - start;
  // FixedDuration(300000) gives 1000 ms at this speed-up, so the drain must last from 950 ms to
  // under 2000 ms.
  EXPECT_GE(drained, std::chrono::milliseconds(FixedDuration(300000) - 50));
  // Past the limit come a poll, the close and the client's read, each slow on a loaded machine.
  EXPECT_LT(drained, std::chrono::milliseconds(FixedDuration(300000) * 2));
  EXPECT_EQ(0, g_TransactionQueue.GetCount());
  // The sale was still open and never approved, so removing it leaves nothing to reverse.
  EXPECT_EQ(0, g_PendingReversalQueue.GetCount());
}

TEST_F(PosRequestTest, GoingDownEndsADrainAndLeavesItsRecordsQueued) {
  auto client = Ready();
  ASSERT_TRUE(client->SendRequest(CreditSale("GD1")));
  ExpectQueued(*client, "Queued:045:000");
  client->Link().ShutdownSend();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the session is draining
  server_->GoingDown = 1;
  // Far within the 300 s the drain would otherwise take.
  EXPECT_TRUE(Eventually([&] { return server_->GetConnectionCount() == 0; }, 10000));
  // This differs from a drain that runs out of time: the open record stays in the queue when the
  // server goes down.
  EXPECT_EQ(1, g_TransactionQueue.GetCount());
}

TEST_F(PosRequestTest, GoingDownAnswers2003Then2004) {
  auto client = Ready();
  server_->GoingDown = 1;
  const PosReply offline = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("002003", Code(offline));
  const PosReply goodbye = client->NextReply(kReplyWaitMs);
  EXPECT_EQ("002004", Code(goodbye));
  EXPECT_EQ("****Disconnecting****", Text(goodbye));
  EXPECT_TRUE(client->Closed(kReplyWaitMs));
}

TEST_F(PosRequestTest, IdleClientIsDisconnected) {
  // One hour becomes three seconds, long beside the one-second receive polls that end on it.
  SetFixedDurationSpeedUpForTests(1200);
  const auto start = std::chrono::steady_clock::now();  // before the session's deadline is set
  auto client = Ready();
  EXPECT_EQ("002004", Code(client->NextReply(kReplyWaitMs)));
  const auto idle = std::chrono::steady_clock::now() - start;
  EXPECT_GE(idle, std::chrono::milliseconds(FixedDuration(3600u * 1000u) - 50));
  // At this speed-up the hour is 3000 ms, so the bounds are 2950 and 5000 ms. The two extra
  // seconds leave room for the login and for a receive poll that ends late.
  EXPECT_LT(idle, std::chrono::milliseconds(FixedDuration(3600u * 1000u) * 5 / 3));
  EXPECT_TRUE(client->Closed(kReplyWaitMs));
}

}  // namespace
