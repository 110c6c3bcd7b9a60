#include "hostlink/transport_session.h"

CTransportSession::CTransportSession() : result_("", "", -1, false) {}

CTransportSession::~CTransportSession() = default;

int CTransportSession::PingServer(const std::string&) { return -1; }

bool CTransportSession::ServiceDiscovery() { return false; }

bool CTransportSession::SendRequest(CDatawireClient&, const CTransaction&) { return false; }

void CTransportSession::TakeFailure(const CDatawireClient&) {}
