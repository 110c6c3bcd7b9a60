// The message layer of the transport client: the HTTP requests, the reading of one response
// within the budget, the reply's status and content, and the one retry.
#include "config/parameter_store.h"
#include "foundation/http_xml_text.h"
#include "foundation/text_helpers.h"
#include "hostlink/datawire_client.h"
#include "hostlink/transport_texts.h"
#include "platform/clock.h"

namespace {

constexpr const char* kRequestPath = "/sd";
// The number in this path is fixed: the discovery request does not use the identifier given to
// SetServiceId.
constexpr const char* kDiscoveryPath = "/sd/151";
constexpr const char* kUserAgent = "vxnapi_xml_3_2_0_19";
constexpr const char* kApp = "QUORVELVORNIXXML";
// Covers a whole reply, however many reads it takes, and passes through FixedDuration, which lets
// tests shorten it.
constexpr uint32_t kExchangeBudgetMs = 35000;
constexpr int kHttpOk = 200;
constexpr int kBadResponse = 50048;
constexpr int kOtherError = 50050;

// The service's Status words and their codes; any other word is 50050.
int StatusWordCode(const std::string& word) {
  static const struct {
    const char* word;
    int code;
  } kWords[] = {
      {"AuthenticationError", 50013}, {"UnknownServiceID", 50040}, {"PackageWasStopped", 50049},
      {"WrongSessionContext", 50006}, {"Timeout", 50011},          {"XMLError", 50041},
      {"OtherError", 50050},          {"Retry", 50055},            {"Duplicated", 50056},
      {"Failed", 50057},              {"AccessDenied", 50058},     {"InvalidMerchant", 50059},
      {"NotFound", 50060},
  };
  // The comparison is exact, so "Ok" is not "OK" and ends as 50050, as does the empty word of a
  // reply without a readable status.
  for (const auto& entry : kWords) {
    if (word == entry.word) return entry.code;
  }
  return kOtherError;
}

std::string LastChars(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

}  // namespace

std::string CDatawireClient::RequestLines(const char* method, const std::string& path,
                                          const std::string& hostName) {
  return std::string(method) + " " + path + " HTTP/1.1\r\n" + "User-Agent: " + kUserAgent + "\r\n" +
         "Host: " + hostName + "\r\n" + "Accept: */*\r\n" + "Connection: Keep-Alive\r\n" +
         "Cache-Control: no-cache\r\n";
}

// The length counts the body only. The closing empty line belongs to the header and has to be
// there before the body is appended.
std::string CDatawireClient::BuildPostHeader(int bodyLength, const std::string& hostName) {
  return RequestLines("POST", kRequestPath, hostName) + FormatText("Content-Length: %d\r\n", bodyLength) + "\r\n";
}

std::string CDatawireClient::BuildReqClientId(int clientRef) {
  const CParamTable params = g_ParameterStore.GetParameters().GetTable();
  // Only the ends of the ids are sent: six characters of the merchant id and fifteen of the
  // terminal id. An id ending in 12345678 contributes 345678, and a shorter one goes in whole.
  const std::string auth = LastChars(params.GetParamValue(PARAM_MERCHANT_ID), 6) + "|" +
                           LastChars(params.GetParamValue(PARAM_TERMINAL_ID), 15);
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") + "<Request>\r\n" + "\t<ReqClientID>\r\n" +
         "\t\t<DID>" + params.GetParamValue(PARAM_DATAWIRE_ID) + "</DID>\r\n" + "\t\t<App>" + kApp +
         "</App>\r\n" + "\t\t<Auth>" + auth + "</Auth>\r\n" + "\t\t<ClientRef>" + FormatClientRef(clientRef) +
         "</ClientRef>\r\n" + "\t</ReqClientID>\r\n";
}

// The content must bring its own tabs and line ends. An empty one, as for a ping, leaves the
// service id as the element's only child.
std::string CDatawireClient::BuildRequestDocument(int clientRef, const std::string& element,
                                                  const std::string& content) {
  return BuildReqClientId(clientRef) + "\t<" + element + ">\r\n" + "\t\t<ServiceID>" + m_strServiceId +
         "</ServiceID>\r\n" + content + "\t</" + element + ">\r\n" + "</Request>\r\n";
}

bool CDatawireClient::BuildTransactionRequest(const std::string& payload, int clientRef) {
  const std::string body =
      BuildRequestDocument(clientRef, "Transaction", "\t\t<Payload>" + EscapeForTransport(payload) + "</Payload>\r\n");
  // The length is taken from the finished body, after escaping: "A1 B" counts as the six
  // characters of "A1|20B". The host name is written into the text here, so a later SetHostName
  // does not reach a request already built.
  m_strRequestText = BuildPostHeader(static_cast<int>(body.size()), m_strHostName) + body;
  return true;
}

bool CDatawireClient::BuildPingRequest(int clientRef) {
  const std::string body = BuildRequestDocument(clientRef, "Ping", "");
  m_strRequestText = BuildPostHeader(static_cast<int>(body.size()), m_strHostName) + body;
  return true;
}

bool CDatawireClient::BuildDiscoveryRequest() {
  // A GET has no body and no Content-Length, so the empty line ends the request.
  m_strRequestText = RequestLines("GET", kDiscoveryPath, m_strHostName) + "\r\n";
  return true;
}

bool CDatawireClient::IsHttpResponseComplete() {
  // The start value is the size of the whole text, which the rest behind an empty line can never
  // equal. A reply without Content-Length is therefore never complete.
  long long expected = static_cast<long long>(m_strReceivedText.size());
  std::string line;
  for (size_t i = 0; i < m_strReceivedText.size(); ++i) {
    const char c = m_strReceivedText[i];
    // Dropping carriage returns lets lines ending in a bare line feed count as well.
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty()) {
      if (IsContentLengthHeader(line)) expected = GetContentLength(line);
      line.clear();
      continue;
    }
    // Tested at each empty line, body included, against the length read last. With
    // "Content-Length: 5" the text is complete when exactly five bytes follow; more or fewer do
    // not match. A length of 0 accepts the first empty line whatever comes behind it.
    if (expected == 0 || static_cast<long long>(m_strReceivedText.size() - (i + 1)) == expected) return true;
  }
  return false;
}

int CDatawireClient::ReceiveResponse(int budgetMs) {
  m_strReceivedText.clear();
  uint32_t noted = GetTickCount();
  // Signed and wider than the tick count, so a read that overshoots takes the budget below zero
  // and ends the loop instead of wrapping round.
  int64_t budget = budgetMs;
  while (budget > 0) {
    uint32_t count = 0;
    const int result = ReceiveAndDecrypt(&count, static_cast<uint32_t>(budget));
    if (result == kDecryptOk) {
      const bool complete = IsHttpResponseComplete();
      const uint32_t now = GetTickCount();
      // Each read is charged for the time since the last one: out of 1000 ms, a first read of 300
      // ms leaves 700 for the next.
      budget -= ElapsedTicks(noted, now);
      noted = now;
      if (complete) break;
    } else if (result == kDecryptTimeout) {
      // A time-out discards what has come so far: the caller sees 0 even when part of a reply is
      // in the received text.
      return 0;
    } else if (result == kDecryptEndOfSession) {
      // Text that came in the same read as the end of session makes the reply usable without a
      // length. If that read brought nothing, earlier text is not counted either.
      return count > 0 ? static_cast<int>(m_strReceivedText.size()) : 0;
    } else {
      return -1;
    }
  }
  // Also reached when a successful read used up the budget, so the length returned may be that of
  // an incomplete reply.
  return static_cast<int>(m_strReceivedText.size());
}

// The flag is not cleared by a later success, so one service error marks the client for the rest
// of its life.
CDatawireClient::ExchangeResult CDatawireClient::HostFailure(int code) {
  m_nLastErrorCode = code;
  m_strLastErrorText = TransportErrorText(code);
  m_nHostError = 1;
  return {false, code};
}

bool CDatawireClient::RunExchange(bool transaction, ExchangeResult& result) {
  // Code 0 is what remains when the channel or the HTTP layer fails. Only HostFailure puts in
  // another code.
  result = {false, 0};
  // Cleared before sending, so a failed exchange cannot leave the previous reply's payload to be
  // read.
  m_strResponsePayload.clear();
  if (!EncryptAndSend(m_strRequestText.data(), static_cast<uint32_t>(m_strRequestText.size()))) return false;
  // Set only after the send has succeeded, since a request that never went out has no answer to
  // wait for.
  if (transaction) m_bRequestOutstanding = true;
  if (ReceiveResponse(static_cast<int>(FixedDuration(kExchangeBudgetMs))) <= 0) return false;

  // "HTTP/1.1 " is nine characters long, so the three from position 9 are the status, such as 200.
  // Text that does not begin with "HTTP/" gives 0, reported below as -1.
  const int status = m_strReceivedText.rfind("HTTP/", 0) == 0 ? LeadingNumber(SafeMid(m_strReceivedText, 9, 3)) : 0;
  if (status != kHttpOk) {
    // Appended and not assigned, so a text left by an earlier failure stays in front of the
    // status.
    m_strLastErrorText += FormatText(" HTTP:%d", status != 0 ? status : -1);
    return false;
  }
  // Cleared before the content is judged: a reply that carries a service error is still an answer
  // to the request.
  if (transaction) m_bRequestOutstanding = false;

  const std::string word = GetXmlAttribute(m_strReceivedText, "Status", "StatusCode");
  if (word != "OK") {
    result = HostFailure(StatusWordCode(word));
    return false;
  }
  const int returnCode = LeadingNumber(GetXmlElement(m_strReceivedText, "ReturnCode", 1));
  if (returnCode != 0) {
    result = HostFailure(returnCode);
    return false;
  }
  return true;
}

CDatawireClient::ExchangeResult CDatawireClient::ExchangeTransaction() {
  ExchangeResult result;
  if (!RunExchange(true, result)) return result;
  const std::string payload = GetXmlElement(m_strReceivedText, "Payload", 1);
  // An OK status without a payload counts as a service error and sets the host-error flag as well.
  if (payload.empty()) return HostFailure(kBadResponse);
  m_strResponsePayload = UnescapeFromTransport(payload);
  return {true, 0};
}

CDatawireClient::ExchangeResult CDatawireClient::ExchangeDiscovery(std::string& host1, std::string& host2,
                                                                   std::string& host3, std::string& host4) {
  ExchangeResult result;
  if (!RunExchange(false, result)) return result;
  const std::vector<std::string> hosts = DiscoveredHostNames(m_strReceivedText);
  if (hosts.empty()) return HostFailure(kBadResponse);
  std::string* outputs[] = {&host1, &host2, &host3, &host4};
  // Writes only as many outputs as there are hosts, at most four. The others keep the value the
  // caller passed in.
  for (size_t i = 0; i < hosts.size() && i < 4; ++i) *outputs[i] = hosts[i];
  return {true, 0};
}

CDatawireClient::ExchangeResult CDatawireClient::ExchangePing(int& transactionTimeMs) {
  ExchangeResult result;
  if (!RunExchange(false, result)) return result;
  transactionTimeMs = LeadingNumber(GetXmlElement(m_strReceivedText, "TransactionTimeMs", 1));
  // The output has been overwritten by now, so after a failed ping the caller holds the rejected
  // value.
  if (transactionTimeMs <= 0) return HostFailure(kBadResponse);
  return {true, 0};
}

bool CDatawireClient::SendTransaction(bool retryAllowed) {
  const ExchangeResult first = ExchangeTransaction();
  if (first.ok) return true;
  // The order matters: IsRetryableError moves the host list on for a retryable code, so it must
  // not run when no retry is allowed. Channel and HTTP failures carry code 0, which is not
  // retryable. The second exchange sends the same request text on the open connection.
  if (!retryAllowed || !IsRetryableError(first.code)) return false;
  return ExchangeTransaction().ok;
}
