// A small TLS server for tests and stand-ins: listens on a free loopback port, accepts one
// client at a time and runs the server side of TLS over memory buffers, so that a test decides
// exactly which bytes go on the wire and when (whole records, a slow drip, a record cut in half,
// application bytes in the same write as the last handshake message, a renegotiation, a
// close-notify).
//
// A TlsTestServer may be used from one thread at a time; Accept may run on a thread of its own
// (a stand-in's accept loop) while connections it handed out are served by others. Each
// TlsTestConnection is used by one thread.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/test_certificates.h"

namespace testsupport {

struct TlsServerOptions {
  CertFiles cert;
  // TLS 1.2 only (renegotiation, and application bytes behind the server's last handshake
  // message, exist in TLS 1.2 only); otherwise TLS 1.2 or 1.3 as the client offers.
  bool tls12Only = false;
  // Where to listen: a loopback address (several test hosts may share one port on
  // 127.0.0.2, 127.0.0.3 ...) and a port, 0 for a free one.
  std::string address = "127.0.0.1";
  uint16_t port = 0;
  // Connections the system queues before Accept takes them; beyond them it answers none.
  int backlog = 16;
};

class TlsTestConnection;

class TlsTestServer {
 public:
  explicit TlsTestServer(const TlsServerOptions& options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // False when the certificate could not be loaded or no port could be opened.
  bool Ok() const { return ctx_ != nullptr && listener_ >= 0; }
  uint16_t Port() const { return port_; }
  // The OpenSSL error text of a failed start or the last failed Accept, for test messages.
  const std::string& LastError() const { return lastError_; }

  // Waits up to timeoutMs for a client and runs the handshake, which may take up to 10 s or
  // timeoutMs, whichever is longer. With appData, those bytes (one record) go out in the same
  // write as the server's last handshake message. Null on time-out or a failed handshake
  // (LastError tells which).
  std::unique_ptr<TlsTestConnection> Accept(int timeoutMs = 10000, const std::string& appData = "");
  // Waits for a client and answers nothing: the TCP socket, for tests of silent or cut peers
  // (the caller closes it); -1 on time-out.
  int AcceptPlain(int timeoutMs = 10000);
  // The handshake on a socket that AcceptPlain gave (the connection owns it then), within the
  // time. Safe on several threads at once, so that a busy server need not take its clients'
  // handshakes one by one. Null with the reason in error on failure.
  std::unique_ptr<TlsTestConnection> Handshake(int socket, int timeoutMs, const std::string& appData,
                                               std::string& error) const;

  // Whether the accept queue is full, so that the kernel leaves further connection requests
  // unanswered (IPv4 listeners only).
  bool AcceptQueueFull() const;

  // How long Accept gives a client that has connected for its handshake, at least.
  static constexpr int kHandshakeBudgetMs = 10000;

 private:
  int WaitForClient(int timeoutMs);

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  int backlog_ = 0;
  std::string lastError_;
};

// One accepted, handshaken client connection.
class TlsTestConnection {
 public:
  TlsTestConnection(SSL* ssl, int socket);
  ~TlsTestConnection();  // closes the socket without a close-notify
  TlsTestConnection(const TlsTestConnection&) = delete;
  TlsTestConnection& operator=(const TlsTestConnection&) = delete;

  // Encrypts the bytes as TLS records (at most 16,384 bytes each) and sends them in one write.
  bool Write(const std::string& plain);
  // The records that Write would send, without sending them: to drip them, cut them, or join
  // several into one write.
  std::string Seal(const std::string& plain);
  // Raw bytes onto the TCP connection, at once or in chunks with a pause after each chunk.
  bool SendRaw(const std::string& wire);
  bool SendDrip(const std::string& wire, size_t chunk, int pauseMs);

  // Decrypted bytes: whatever arrived first (empty on time-out, close or error), or exactly
  // count bytes (fewer when the time ran out or the peer closed).
  std::string ReadSome(int timeoutMs = 10000);
  std::string Read(size_t count, int timeoutMs = 10000);
  // Reads until the peer's close-notify or the end of the connection; the decrypted bytes that
  // came before it.
  std::string ReadUntilClosed(int timeoutMs = 10000);

  // TLS 1.2: asks the client to renegotiate and serves the new handshake; application bytes the
  // client sends meanwhile are kept for the next read.
  bool Renegotiate(int timeoutMs = 10000);
  // Sends the close-notify alert (the socket stays open).
  bool SendCloseNotify();
  // Waits until the peer has acknowledged every byte sent and its program has read them all,
  // so that what is sent next comes in a read of its own. Loopback IPv4 peers only; false
  // when the time runs out or the peer's socket cannot be seen.
  bool WaitUntilPeerHasRead(int timeoutMs = 10000);
  // The close-notify record without sending it: to join it to the last data in one write.
  std::string SealCloseNotify();
  // Closes the TCP connection without a close-notify.
  void Close();

  bool ReceivedCloseNotify() const { return closeNotify_; }
  bool PeerClosed() const { return peerClosed_; }
  // Alert records the client sent after the handshake. In TLS 1.2 alerts travel as alert
  // records, so one close-notify counts 1; in TLS 1.3 they are hidden inside data records.
  int AlertRecordsReceived() const { return alertRecords_; }
  // The negotiated protocol, "TLSv1.2" or "TLSv1.3".
  std::string Protocol() const;

 private:
  // Sends what the TLS engine has queued for the peer.
  bool Flush();
  // Moves bytes from the socket into the TLS engine; false on time-out, close or error.
  bool Pull(int timeoutMs);
  void CountRecords(const unsigned char* data, size_t length);
  // One SSL_read into pending_, then more bytes from the socket when it needs them (not once a
  // renegotiation it waits for is done); false when nothing more can come.
  bool ReadStep(uint32_t deadline, bool untilRenegotiated = false);

  SSL* ssl_;
  int socket_;
  std::string pending_;  // decrypted bytes not yet handed out
  bool closeNotify_ = false;
  bool peerClosed_ = false;
  int alertRecords_ = 0;
  // Record scanner over the received bytes: header bytes collected, body bytes still to skip.
  unsigned char header_[5] = {};
  size_t headerFill_ = 0;
  size_t bodyLeft_ = 0;

  friend class TlsTestServer;
};

}  // namespace testsupport
