/*
 * Opens a TLS channel to the host name set beforehand and gathers decrypted bytes for the message
 * layer. Connect reads its time-out and certificate switch from the parameter store and its port
 * from the settings, and leaves the handshake to the base channel, which is given the error texts
 * defined here. Received bytes are collected in one member string, which the message layer then
 * parses.
 */
#include "hostlink/datawire_client.h"

#include <algorithm>

#include "config/parameter_store.h"
#include "foundation/log_writer.h"
#include "foundation/text_helpers.h"
#include "platform/settings.h"

namespace {

// The entries are matched to the members of ChannelTexts by position, so their order must not
// change.
const ChannelTexts kTransportTexts = {
    {"InitializeSecurityContext Failed (A) - Status = %d", true},
    {"Socket Error %d sending to server (A)", true},
    {"Socket Error %d receiving from server", true},
    {"Server disconnected unexpectedly.", true},
    {"Socket Error %d sending to Server(B)", true},
    {"InitializeSecurityContext Failed(B) - Status = %d", true},
    {"Out of memory in SSL Handshake.", true},
    {"QueryContextAttributes return Error - %d(SetContextSizes)", true},
    {"Out of Memory(SetContextSizes)", true},
    {"Socket Error %d reading data from Host", true},
    {"Host unexpectedly disconnected.(ReceiveAndDecrypt)", true},
    {"Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)", true},
    "Host Signaled End of Session. (ReceiveAndDecrypt)",
    "Error occured during Renegotiate attempt requested by Host.",
    false,
};

}  // namespace

CDatawireClient::CDatawireClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials)
    : CTlsChannel(functionTable, credentials, kTransportTexts) {}

CDatawireClient::~CDatawireClient() = default;

bool CDatawireClient::Connect() {
  const CParamTable params = g_ParameterStore.GetParameters().GetTable();
  const int seconds = std::max(0, LeadingNumber(params.GetParamValue(PARAM_IP_CONNECT_TIMEOUT)));
  // Capping at 2147483 seconds keeps the product within 31 bits: 10 becomes 10000 ms, and a
  // negative entry has already become 0.
  const uint32_t timeoutMs = static_cast<uint32_t>(std::min(seconds, 0x7FFFFFFF / 1000)) * 1000;
  const uint16_t port = GetPortSetting("transport.port");
  if (!OpenChannel(m_strHostName, port, timeoutMs)) return false;
  // The check runs on a finished handshake, so a refusal has to close an open channel. The log
  // line reads code and text after Disconnect and relies on both surviving it.
  if (params.GetParamValue(PARAM_VERIFY_SSL_CERTIFICATE) == "Y" && !VerifyServerCertificate()) {
    Disconnect();
    WriteLog(GetLogger(), "VerifyServerCertificate - Failed - [%d]%s ", m_nLastErrorCode, m_strLastErrorText.c_str());
    return false;
  }
  return true;
}

int CDatawireClient::ReceiveAndDecrypt(uint32_t* count, uint32_t timeoutMs) {
  return CTlsChannel::ReceiveAndDecrypt(count, m_strReceivedText, timeoutMs);
}
