// The client of the secure transport service. The channel (this file's first half,
// datawire_client.cc): a TLS connection to the service host on the transport port, within the
// connect time-out of parameter 21, with the server certificate checked when parameter 15 is
// "Y". The message layer (requests, responses, retry; datawire_messages.cc) builds on it.
//
// A CDatawireClient belongs to the thread that made it and is never shared. The function table
// and credentials are the security interface's, only read.
#pragma once

#include <cstdint>
#include <string>

#include "config/tls_channel.h"

class CDatawireClient : public CTlsChannel {
 public:
  CDatawireClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials);
  ~CDatawireClient() override;

  // The service host: the handshake's target name, the name checked in the certificate and
  // the "Host" header value. Set before Connect.
  void SetHostName(const std::string& hostName) { m_strHostName = hostName; }
  const std::string& GetHostName() const { return m_strHostName; }

  // Connects to the host name on the transport port; true when the channel is ready. A failure
  // has torn down what it built.
  bool Connect();
  // Decrypts into the received text (appended); count gets the bytes appended.
  int ReceiveAndDecrypt(uint32_t* count, uint32_t timeoutMs);
  using CTlsChannel::ReceiveAndDecrypt;

  // ---- Message layer (requests, responses, retry; datawire_messages.cc) ----
  // An exchange's outcome: success, and 0 or the transport error code (0 also when the channel
  // or the HTTP layer failed).
  struct ExchangeResult {
    bool ok = false;
    int code = 0;
  };

  // The service's identifier, written into transaction and ping documents.
  void SetServiceId(const std::string& serviceId) { m_strServiceId = serviceId; }

  // Each build replaces the request text; always true.
  bool BuildTransactionRequest(const std::string& payload, int clientRef);
  bool BuildPingRequest(int clientRef);
  bool BuildDiscoveryRequest();

  // Sends the request text and reads the reply within the exchange budget. On success the
  // transaction's payload, the discovered host names (at most four, the rest left empty) or
  // the service's transaction time are handed out.
  ExchangeResult ExchangeTransaction();
  ExchangeResult ExchangeDiscovery(std::string& host1, std::string& host2, std::string& host3,
                                   std::string& host4);
  ExchangeResult ExchangePing(int& transactionTimeMs);
  // The transaction exchange, once more on the same connection when allowed and the service's
  // error is retryable; the success of the last exchange.
  bool SendTransaction(bool retryAllowed);

  std::string GetReplyPayload() const { return m_strResponsePayload; }
  // A transaction request went out and no HTTP 200 reply was read for it.
  bool IsResponseOutstanding() const { return m_bRequestOutstanding; }
  // The service answered at least once with an error of its own; never cleared.
  bool HasHostError() const { return m_nHostError == 1; }

  // The XML declaration, the Request start tag and the ReqClientID block.
  std::string BuildReqClientId(int clientRef);
  std::string BuildPostHeader(int bodyLength, const std::string& hostName);
  // Reads one HTTP response into the received text within the budget: its length (complete or
  // not), 0 when nothing usable came, -1 on a channel error.
  int ReceiveResponse(int budgetMs);
  // The received text holds the header and, by its Content-Length, the whole body.
  bool IsHttpResponseComplete();

 protected:
  // ---- Message layer fields ----
  std::string m_strServiceId;
  std::string m_strRequestText;      // the whole HTTP request last built
  std::string m_strResponsePayload;  // unescaped Payload of the last successful transaction
  int m_nHostError = 0;              // 0 or 1; only ever set
  bool m_bRequestOutstanding = false;
  // The decrypted response of the current exchange, accumulated record by record (any bytes).
  std::string m_strReceivedText;

 private:
  // Sends the request and reads the reply; then the HTTP status, the Status word and the
  // ReturnCode. True when the reply's content may be read; otherwise result holds the failure.
  bool RunExchange(bool transaction, ExchangeResult& result);
  // The service's error: code, its text and the host-error flag; the failed result.
  ExchangeResult HostFailure(int code);
  // ReqClientID, then the element with the service id and the content lines, then the end tag.
  std::string BuildRequestDocument(int clientRef, const std::string& element, const std::string& content);
  // The request line and the header lines every request carries, without the blank line.
  static std::string RequestLines(const char* method, const std::string& path, const std::string& hostName);
};
