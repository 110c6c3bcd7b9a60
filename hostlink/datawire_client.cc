#include "hostlink/datawire_client.h"

namespace {
const ChannelTexts kTexts{};
}

CDatawireClient::CDatawireClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials)
    : CTlsChannel(functionTable, credentials, kTexts) {}
CDatawireClient::~CDatawireClient() {}
bool CDatawireClient::Connect() { return false; }
int CDatawireClient::ReceiveAndDecrypt(uint32_t* count, uint32_t timeoutMs) {
  return CTlsChannel::ReceiveAndDecrypt(count, m_strReceivedText, timeoutMs);
}
