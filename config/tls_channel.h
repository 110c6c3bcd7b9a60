// The TLS channel over a TCP client socket that both TLS clients share (the secure transport
// client and the management client): handshake, stream sizes, server-certificate check,
// encrypt-and-send, receive-and-decrypt with a time-out (serving a renegotiation the server asks
// for) and the close-notify. The two clients differ only in texts, in which failures set a code,
// and in what happens to application bytes behind the last handshake message; a ChannelTexts
// table carries those differences.
//
// Every failure leaves a code and a text in the last-error fields of CTcpClientSocket. An
// object is used by one thread; the function table and credentials it borrows from the security
// interface are only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/tcp_client_socket.h"
#include "platform/tls.h"

// Codes of the channel.
constexpr int kTlsSendFailed = 3003;
constexpr int kTlsReadFailed = 3007;
constexpr int kTlsReadTimeout = 3010;
constexpr int kTlsEncryptFailed = 3012;
constexpr int kTlsTokenCallFailed = 3102;
constexpr int kTlsTokenSendFailed = 3103;
constexpr int kTlsSizesFailed = 3104;
constexpr int kTlsOutOfMemory = 3105;
constexpr int kTlsShutdownRefused = 3106;
constexpr int kTlsMessageTooLarge = 3107;
constexpr int kTlsCertificateFailed = 3124;

// Results of ReceiveAndDecrypt.
constexpr int kDecryptOk = 0;
constexpr int kDecryptReadFailed = 2;
constexpr int kDecryptTimeout = 3;
constexpr int kDecryptEndOfSession = 4;
constexpr int kDecryptRenegotiateFailed = 5;
constexpr int kDecryptFailed = 6;

// A failure text; "%d" stands for the number it is given. With setsCode the failure also sets
// the last error code; otherwise the code keeps its previous value.
struct ChannelText {
  const char* text;
  bool setsCode;
};

// What differs between the two clients.
struct ChannelTexts {
  ChannelText firstCallFailed;      // status
  ChannelText firstTokenSendFailed; // socket error
  ChannelText handshakeReceiveFailed;  // socket error; the code is the socket error
  ChannelText serverClosedInHandshake;
  ChannelText loopTokenSendFailed;  // socket error
  ChannelText loopCallFailed;       // status
  ChannelText handshakeOutOfMemory;
  ChannelText sizesFailed;          // status
  ChannelText bufferOutOfMemory;
  ChannelText readFailed;           // socket error
  ChannelText closedWithBytes;
  ChannelText readTimeout;
  const char* endOfSession;
  const char* renegotiateFailed;
  // Application bytes behind the last handshake message are kept for the next read (else
  // dropped).
  bool keepsLeftover;
};

// The text of a certificate policy error.
std::string GetCertErrorText(int32_t policyError);

class CTlsChannel : public CTcpClientSocket {
 public:
  CTlsChannel(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials,
              const ChannelTexts& texts);
  ~CTlsChannel() override;

  // Always true: close-notify when established, context deleted when valid, socket closed.
  bool Disconnect();
  // One TLS record with the bytes (3107 when longer than the maximum message size).
  bool EncryptAndSend(const char* data, uint32_t length);
  // Decrypts what arrives within the time-out and appends it to text; count gets the number of
  // bytes appended. Result kDecryptOk ... kDecryptFailed.
  int ReceiveAndDecrypt(uint32_t* count, std::string& text, uint32_t timeoutMs);

  const SecPkgContext_StreamSizes& StreamSizes() const { return m_streamSizes; }

  // The steps of a connection, which OpenChannel runs in order.
  bool PerformHandshake();
  // Handshake passes until the package says done (0) or fails (the failing status). Bytes
  // behind the last handshake message come back in leftover.
  SECURITY_STATUS HandshakeLoop(std::string& leftover, bool initialRead);
  bool SetContextSizes();
  bool VerifyServerCertificate();
  bool ShutdownTls();

 protected:
  // TCP connection to the host, handshake with the host name as target, stream sizes; the
  // channel is then established. The certificate check is the caller's.
  bool OpenChannel(const std::string& hostName, uint16_t port, uint32_t timeoutMs);

  std::string m_strHostName;
  std::unique_ptr<char[]> m_pMessageBuffer;
  bool m_bTlsEstablished = false;
  bool m_bContextValid = false;
  const SecurityFunctionTable* const& m_pFunctionTable;
  const CredHandle& m_hCredentials;
  CtxtHandle m_hContext;
  SecPkgContext_StreamSizes m_streamSizes;
  // Application bytes that came with the last handshake message (kept only with keepsLeftover).
  std::string m_strLeftover;

 private:
  // Sets the text (with the number for "%d") and, when the entry says so, the code.
  void Fail(const ChannelText& entry, int code, long number = 0);
  // Code 3124 and the text; false.
  bool CertificateFailed(const std::string& text);
  // Sends a package-allocated token and gives it back; false when it could not be sent whole.
  bool SendToken(SecBuffer& token);

  const ChannelTexts& m_texts;
};
