#include "config/tls_client.h"

namespace {
const ChannelTexts kTexts{};
}

CTlsClient::CTlsClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials)
    : CTlsChannel(functionTable, credentials, kTexts) {}
CTlsClient::~CTlsClient() {}
bool CTlsClient::Connect(const std::string&, uint16_t, uint32_t) { return false; }
