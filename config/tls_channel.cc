#include "config/tls_channel.h"

std::string GetCertErrorText(int32_t) { return "CERT_E_UNKNOWN"; }

CTlsChannel::CTlsChannel(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials,
                         const ChannelTexts& texts)
    : m_pFunctionTable(functionTable), m_hCredentials(credentials), m_texts(texts) {}
CTlsChannel::~CTlsChannel() {}
bool CTlsChannel::Disconnect() { return Close(); }
bool CTlsChannel::EncryptAndSend(const char*, uint32_t) { return false; }
int CTlsChannel::ReceiveAndDecrypt(uint32_t* count, std::string&, uint32_t) { *count = 0; return kDecryptReadFailed; }
bool CTlsChannel::OpenChannel(const std::string&, uint16_t, uint32_t) { return false; }
bool CTlsChannel::PerformHandshake() { return false; }
SECURITY_STATUS CTlsChannel::HandshakeLoop(std::string&, bool) { return SEC_E_INTERNAL_ERROR; }
bool CTlsChannel::SetContextSizes() { return false; }
bool CTlsChannel::VerifyServerCertificate() { return false; }
bool CTlsChannel::ShutdownTls() { return false; }
void CTlsChannel::Fail(const ChannelText&, int, long) {}
bool CTlsChannel::SendToken(SecBuffer&) { return false; }
