// The TLS client stream that the management client derives from: a TCP connection with a TLS
// handshake, server-certificate check (always), receive-and-decrypt into the caller's text with
// a time-out, encrypt-and-send, and a close-notify on disconnect. Its failures set texts only;
// the last error code keeps its previous value except for the socket layer's own failures and
// for EncryptAndSend, the close-notify and the certificate check.
//
// An object is used by one thread at a time (built on one thread, used by a worker, destroyed
// on the first).
#pragma once

#include <cstdint>
#include <string>

#include "config/tls_channel.h"

class CTlsClient : public CTlsChannel {
 public:
  CTlsClient(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials);
  ~CTlsClient() override;

  // TCP connection, handshake with the host name as target, stream sizes, certificate check
  // against the host name. A failure has torn down what it built.
  bool Connect(const std::string& hostName, uint16_t port, uint32_t timeoutMs);

  // The channel's steps under this client's names.
  bool StartHandshake() { return PerformHandshake(); }
  bool SendCloseNotify() { return ShutdownTls(); }
};
