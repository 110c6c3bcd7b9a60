#include "foundation/tcp_client_socket.h"

CTcpClientSocket::CTcpClientSocket() {}
CTcpClientSocket::~CTcpClientSocket() {}
bool CTcpClientSocket::ConnectByName(const std::string&, uint16_t, uint32_t) { return false; }
bool CTcpClientSocket::Connect(uint32_t, uint16_t, uint32_t) { return false; }
bool CTcpClientSocket::IsConnected() { return false; }
int CTcpClientSocket::Receive(char*, int, uint32_t) { return 0; }
int CTcpClientSocket::Send(const char*, int) { return -1; }
bool CTcpClientSocket::Close() { return true; }
bool CTcpClientSocket::FailConnect(int, const std::string&) { return false; }
