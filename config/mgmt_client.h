// The management-service client: fetches a whole merchant parameter set over TLS from the
// service's primary host (or its secondary host), with a challenge each way, checks the reply
// and makes the new set current through the parameter store. Every exchange ends by telling the
// service "OK" or the reason of the failure, which also stays in the last error text.
//
// Built and destroyed on the window thread, used in between by one worker thread for one
// RetrieveParameters; no other thread touches it meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "config/mgmt_message.h"
#include "config/tls_client.h"

class CMgmtClient : public CTlsClient {
 public:
  // Host names and port from the installation settings.
  CMgmtClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials);
  ~CMgmtClient() override;

  // Connects (primary, then secondary), exchanges, sends the final status, disconnects. True
  // when a new set is in force; false with the reason in the last error text (nothing is sent
  // when neither host could be reached).
  bool RetrieveParameters();
  bool ExchangeParameters();

  // The framed request in the send buffer.
  bool BuildParametersRequest(const std::string& clientChallenge, const std::string& clientResponse);
  // False for a body shorter than 2 characters; else the framed body in the send buffer.
  bool FrameMessage(const std::string& body);
  // The send buffer, in as many TLS records as its size needs.
  bool SendFrame();
  // A failed send keeps the last error code and text as they were.
  bool SendStatusMessage(const std::string& text);
  // Length of the message received within the budget; 0 for nothing, a time-out or a closed
  // connection; -1 for a failure.
  int ReceiveMessage();
  bool IsMessageComplete() const { return IsMgmtMessageComplete(m_strReceiveBuffer); }
  bool ParseResponse(const std::string& received) { return ParseMgmtResponse(received, m_response); }

  // Set by the worker that runs RetrieveParameters; read by the setup dialog afterwards.
  void SetSuccess(bool success) { m_bSuccess = success; }
  bool GetSuccess() const { return m_bSuccess; }

 private:
  struct LastError {
    std::string text;
    int code;
  };
  LastError SaveLastError() const;
  void RestoreLastError(const LastError& saved);
  // The step's prefix, the TLS client's last error text and code: the new last error text.
  bool FailWithLastError(const char* prefix);
  bool Fail(const std::string& text);
  // RC4 under the management key of the bytes, as upper-case hex; "" when the cipher failed.
  static std::string MgmtCipherHex(uint8_t* bytes, uint32_t count);

  bool m_bSuccess = false;
  std::string m_strPrimaryHost;
  std::string m_strSecondaryHost;
  uint16_t m_nPort;
  std::string m_strSendBuffer;
  std::string m_strReceiveBuffer;
  CMgmtResponse m_response;
};
