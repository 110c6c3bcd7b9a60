/*
 * Adapts the shared channel to one client: it supplies the failure texts and adds the certificate
 * check that OpenChannel leaves to its caller.
 */
#include "config/tls_client.h"

namespace {

// The management client's texts; its failures set no code of their own.
const ChannelTexts kTlsClientTexts = {
    {"InitializeSecurityContext Failed - Status = %d", false},
    {"Socket Error %d sending to server", false},
    {"Socket Error %d receiving from server", false},
    {"Server disconnected unexpectedly.", false},
    {"Socket Error %d sending to server(2)", false},
    {"InitializeSecurityContext Failed(2) - Status = %d", false},
    {"Out of memory in SSL Handshake.", false},
    {"QueryContextAttributes return Error - %d(SetContextSizes)", false},
    {"Out of Memory(SetContextSizes)", false},
    {"Socket Error %d reading data from server", false},
    {"Server unexpectedly disconnected.(ReceiveAndDecrypt)", false},
    {"Timeout Waiting for Verifiable Packet from server  (ReceiveAndDecrypt)", false},
    "Server Signaled End of Session. (ReceiveAndDecrypt)",
    "Error occured during Renegotiate attempt requested by server.",
    true,
};

}  // namespace

// The base keeps a reference to the text table, which works because the table has static storage.
CTlsClient::CTlsClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials)
    : CTlsChannel(functionTable, credentials, kTlsClientTexts) {}

CTlsClient::~CTlsClient() = default;

bool CTlsClient::Connect(const std::string& hostName, uint16_t port, uint32_t timeoutMs) {
  if (!OpenChannel(hostName, port, timeoutMs)) return false;
  // The channel is already established here, so Disconnect also sends a close-notify to the
  // refused server. The error recorded by the check stays, unless the close-notify itself sets a
  // code.
  if (!VerifyServerCertificate()) {
    Disconnect();
    return false;
  }
  return true;
}
