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

  // ---- Message layer (requests, responses, retry): operations go here. ----

 protected:
  // ---- Message layer: fields go here. ----
  // The decrypted response of the current exchange, accumulated record by record (any bytes).
  std::string m_strReceivedText;
};
