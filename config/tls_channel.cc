/*
 * Runs TLS over a socket by passing bytes between the socket and an SSPI-style security package
 * reached through a function table. The handshake creates the context, and the stream sizes
 * queried next fix the layout of the send buffer; encryption and decryption depend on these steps.
 * Raw bytes read past the end of the handshake can be handed on to the first decrypting read. Two
 * flags record whether the context exists and whether the channel is established, and teardown
 * acts on them. Callers learn of a failure from the return value and find details, where a step
 * records them, in the last-error fields.
 */
#include "config/tls_channel.h"

#include <cstring>
#include <new>

#include "foundation/text_helpers.h"
#include "platform/clock.h"

namespace {

// Sequence and replay detection, confidentiality, package-allocated tokens, extended errors,
// stream.
constexpr uint32_t kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                     ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM;
// The flags add up as 0x8 + 0x4 + 0x10 + 0x100 + 0x4000 + 0x8000 = 0xC11C; a platform header with
// other values stops the build here.
static_assert(kContextRequest == 0xC11C);

constexpr int kIoBufferSize = 65536;
// Limits each single read, not the handshake as a whole.
constexpr uint32_t kHandshakeReadMs = 10000;

// The text with "%d" replaced by the number.
std::string WithNumber(const char* text, long number) {
  std::string out = text;
  const size_t at = out.find("%d");
  // Replaces only the first placeholder, 2 being its length: "Socket Error %d sending to server"
  // with 104 becomes "Socket Error 104 sending to server". A text without one passes unchanged.
  if (at != std::string::npos) out.replace(at, 2, std::to_string(number));
  return out;
}

// Gives null instead of throwing when memory runs out, so callers must check the result.
std::unique_ptr<char[]> NewIoBuffer() { return std::unique_ptr<char[]>(new (std::nothrow) char[kIoBufferSize]); }

}  // namespace

// A code without a case, 0 included, gives CERT_E_UNKNOWN. VerifyServerCertificate appends the
// result to its (F) text.
std::string GetCertErrorText(int32_t policyError) {
  switch (policyError) {
    case CERT_E_EXPIRED: return "SSL Certificate is Expired.";
    case CERT_E_VALIDITYPERIODNESTING: return "CERT_E_VALIDITYPERIODNESTING";
    case CERT_E_ROLE: return "CERT_E_ROLE";
    case CERT_E_PATHLENCONST: return "CERT_E_PATHLENCONST";
    case CERT_E_CRITICAL: return "CERT_E_CRITICAL";
    case CERT_E_PURPOSE: return "CERT_E_PURPOSE";
    case CERT_E_ISSUERCHAINING: return "CERT_E_ISSUERCHAINING";
    case CERT_E_MALFORMED: return "CERT_E_MALFORMED";
    case CERT_E_UNTRUSTEDROOT: return "SSL Certificate - Untrusted Root";
    case CERT_E_CHAINING: return "CERT_E_CHAINING";
    case TRUST_E_FAIL: return "TRUST_E_FAIL";
    case CERT_E_REVOKED: return "SSL Certificate Has Been Revoked.";
    case CERT_E_UNTRUSTEDTESTROOT: return "CERT_E_UNTRUSTEDTESTROOT";
    case CERT_E_REVOCATION_FAILURE: return "CERT_E_REVOCATION_FAILURE";
    case CERT_E_CN_NO_MATCH: return "SSL Certificate Common Name Does Not Match.";
    case CERT_E_WRONG_USAGE: return "CERT_E_WRONG_USAGE";
    default: return "CERT_E_UNKNOWN";
  }
}

// Keeps references, not copies, so the caller's function pointer, credentials and text table must
// outlive the channel. Since the pointer itself is held by reference, a table set after
// construction is seen by the next handshake.
CTlsChannel::CTlsChannel(const SecurityFunctionTable* const& functionTable, const CredHandle& credentials,
                         const ChannelTexts& texts)
    : m_pFunctionTable(functionTable), m_hCredentials(credentials), m_texts(texts) {}

// May still send a close-notify, so the borrowed function table and credentials must be alive
// here.
CTlsChannel::~CTlsChannel() { Disconnect(); }

void CTlsChannel::Fail(const ChannelText& entry, int code, long number) {
  m_strLastErrorText = WithNumber(entry.text, number);
  if (entry.setsCode) m_nLastErrorCode = code;
}

// Takes over the package's buffer: it is freed whether or not the send worked, and the pointer is
// nulled so that the caller's later check does not free it twice. No buffer means nothing to send
// and counts as success; an empty buffer is freed without touching the socket and counts as sent.
bool CTlsChannel::SendToken(SecBuffer& token) {
  if (token.pvBuffer == nullptr) return true;
  const int sent = token.cbBuffer > 0 ? Send(static_cast<const char*>(token.pvBuffer), static_cast<int>(token.cbBuffer)) : 1;
  m_pFunctionTable->FreeContextBuffer(token.pvBuffer);
  token.pvBuffer = nullptr;
  return sent > 0;
}

bool CTlsChannel::OpenChannel(const std::string& hostName, uint16_t port, uint32_t timeoutMs) {
  if (!ConnectByName(hostName, port, timeoutMs)) return false;
  // Must be set before the handshake, which passes it as the target name; the certificate check
  // uses it again.
  m_strHostName = hostName;
  if (!PerformHandshake()) {
    Disconnect();
    return false;
  }
  if (!SetContextSizes()) {
    // The handshake is done but the established flag is not yet set, so Disconnect alone would
    // skip the close-notify.
    ShutdownTls();
    Disconnect();
    return false;
  }
  m_bTlsEstablished = true;
  return true;
}

bool CTlsChannel::PerformHandshake() {
  // Bytes left from an earlier connection belong to other keys and could not be decrypted on this
  // one.
  m_strLeftover.clear();
  if (m_pFunctionTable == nullptr) {
    Fail(m_texts.firstCallFailed, kTlsTokenCallFailed, SEC_E_INVALID_HANDLE);
    return false;
  }
  SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc output{1, &token};
  uint32_t attributes = 0;
  // The opening call has no context and no input: it creates m_hContext and produces the first
  // token. Later calls pass that context in and leave the target name null.
  const SECURITY_STATUS status = m_pFunctionTable->InitializeSecurityContext(
      &m_hCredentials, nullptr, m_strHostName.c_str(), kContextRequest, 0, SECURITY_NATIVE_DREP, nullptr, 0,
      &m_hContext, &output, &attributes);
  if (status != SEC_I_CONTINUE_NEEDED) {
    if (token.pvBuffer != nullptr) m_pFunctionTable->FreeContextBuffer(token.pvBuffer);
    // A non-negative status means that a context was made. It is deleted on the spot because
    // m_bContextValid is still unset and Disconnect would leave it.
    if (status >= 0) {
      m_pFunctionTable->DeleteSecurityContext(&m_hContext);
    }
    Fail(m_texts.firstCallFailed, kTlsTokenCallFailed, status);
    return false;
  }
  // Valid from here on, so that a failed first send still deletes it.
  m_bContextValid = true;
  if (!SendToken(token)) {
    Fail(m_texts.firstTokenSendFailed, kTlsTokenSendFailed, NetLastError());
    return false;
  }
  std::string leftover;
  if (HandshakeLoop(leftover, true) != SEC_E_OK) return false;
  if (m_texts.keepsLeftover) m_strLeftover = std::move(leftover);
  return true;
}

// Feeds received bytes to the package and sends back its tokens; the first fill bytes of the
// buffer are the unconsumed input. The first handshake passes initialRead as true, since the
// server speaks next. A renegotiation passes false, so the first pass runs without input and lets
// the package produce the client's opening message.
SECURITY_STATUS CTlsChannel::HandshakeLoop(std::string& leftover, bool initialRead) {
  leftover.clear();
  std::unique_ptr<char[]> buffer = NewIoBuffer();
  if (!buffer) {
    Fail(m_texts.handshakeOutOfMemory, kTlsOutOfMemory);
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  int fill = 0;
  bool read = initialRead;
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE ||
         status == SEC_I_INCOMPLETE_CREDENTIALS) {
    // Input already held is processed before the socket is read again, because the server may have
    // nothing more to send until it gets an answer.
    if (fill == 0 || status == SEC_E_INCOMPLETE_MESSAGE) {
      if (read) {
        const int got = Receive(buffer.get() + fill, kIoBufferSize - fill, FixedDuration(kHandshakeReadMs));
        if (got == kSocketError) {
          const int error = NetLastError();
          Fail(m_texts.handshakeReceiveFailed, error, error);
          return SEC_E_INTERNAL_ERROR;
        }
        if (got == 0) {
          Fail(m_texts.serverClosedInHandshake, kTlsTokenSendFailed);
          return SEC_E_INTERNAL_ERROR;
        }
        fill += got;
      } else {
        read = true;
      }
    }

    // The second, empty slot is where the package reports unconsumed input, by changing its type
    // to SECBUFFER_EXTRA.
    SecBuffer input[2] = {{static_cast<uint32_t>(fill), SECBUFFER_TOKEN, buffer.get()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inputDesc{2, input};
    SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc output{1, &token};
    uint32_t attributes = 0;
    status = m_pFunctionTable->InitializeSecurityContext(&m_hCredentials, &m_hContext, nullptr, kContextRequest, 0,
                                                         SECURITY_NATIVE_DREP, &inputDesc, 0, nullptr, &output,
                                                         &attributes);
    // With extended errors requested, even a failing call may produce a token, an alert for the
    // server, which is sent before the failure is reported.
    const bool mayHaveToken = status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
                              (status < 0 && (attributes & ISC_RET_EXTENDED_ERROR) != 0);
    if (mayHaveToken && !SendToken(token)) {
      Fail(m_texts.loopTokenSendFailed, kTlsTokenSendFailed, NetLastError());
      return SEC_E_INTERNAL_ERROR;
    }
    if (token.pvBuffer != nullptr) m_pFunctionTable->FreeContextBuffer(token.pvBuffer);

    // Must come before the test for negative values: this status is negative too, but only asks
    // for more bytes, which the next pass appends to those held.
    if (status == SEC_E_INCOMPLETE_MESSAGE) continue;
    if (status == SEC_E_OK) {
      if (input[1].BufferType == SECBUFFER_EXTRA) {
        try {
          // The extra bytes are the tail of the input: with fill 500 and 120 extra they start at
          // offset 380.
          leftover.assign(buffer.get() + fill - input[1].cbBuffer, input[1].cbBuffer);
        } catch (const std::bad_alloc&) {
          Fail(m_texts.handshakeOutOfMemory, kTlsOutOfMemory);
          return SEC_E_INSUFFICIENT_MEMORY;
        }
      }
      return SEC_E_OK;
    }
    if (status < 0) {
      Fail(m_texts.loopCallFailed, kTlsTokenCallFailed, status);
      return status;
    }
    // The server asks for a client certificate. The call is repeated with the same input and
    // credentials, and with read off an empty buffer does not wait on the socket.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
      read = false;
      status = SEC_I_CONTINUE_NEEDED;
      continue;
    }
    if (input[1].BufferType == SECBUFFER_EXTRA) {
      const int extra = static_cast<int>(input[1].cbBuffer);
      // The ranges may overlap, hence memmove. With fill above 0 the next pass handles these bytes
      // without a read.
      memmove(buffer.get(), buffer.get() + fill - extra, static_cast<size_t>(extra));
      fill = extra;
    } else {
      fill = 0;
    }
  }
  return status;
}

// Needs a completed handshake, since the sizes depend on the negotiated cipher. The buffer holds
// one record of the largest size, which EncryptAndSend fills in place.
bool CTlsChannel::SetContextSizes() {
  const SECURITY_STATUS status =
      m_pFunctionTable->QueryContextAttributes(&m_hContext, SECPKG_ATTR_STREAM_SIZES, &m_streamSizes);
  if (status != SEC_E_OK) {
    Fail(m_texts.sizesFailed, kTlsSizesFailed, status);
    return false;
  }
  m_pMessageBuffer.reset();
  const size_t size = size_t{m_streamSizes.cbHeader} + m_streamSizes.cbMaximumMessage + m_streamSizes.cbTrailer;
  m_pMessageBuffer.reset(new (std::nothrow) char[size]);
  if (!m_pMessageBuffer) {
    Fail(m_texts.bufferOutOfMemory, kTlsOutOfMemory);
    return false;
  }
  return true;
}

// The letter in each text tells which step failed. Needs the context of a finished handshake.
bool CTlsChannel::VerifyServerCertificate() {
  if (m_strHostName.empty()) {
    return CertificateFailed("VerifyServerCertificate Failed (A) - The target principal name is incorrect.");
  }
  const CertContext* certificate = nullptr;
  const SECURITY_STATUS status =
      m_pFunctionTable->QueryContextAttributes(&m_hContext, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
  if (status != SEC_E_OK) return CertificateFailed(FormatText("VerifyServerCertificate Failed (C) - Status = %d", status));
  CertChainContext* chain = nullptr;
  const uint32_t chainError = CertGetServerCertificateChain(certificate, &chain);
  // Released before the result is looked at, so that the failing path does not leak it; the chain
  // is handled the same way after the policy call.
  CertFreeCertificateContext(certificate);
  if (chainError != 0) {
    return CertificateFailed(FormatText("CertGetCertificateChain Failed (D) Errod %d", static_cast<int>(chainError)));
  }
  int32_t policyError = 0;
  const uint32_t policyCall = CertVerifySslServerPolicy(chain, m_strHostName, &policyError);
  CertFreeCertificateChain(chain);
  if (policyCall != 0) {
    return CertificateFailed(FormatText("VerifyCertificateChain Failed (E) - Status = %d", static_cast<int>(policyCall)));
  }
  // policyCall tells whether the check could run, policyError what it found. Here the finding
  // itself becomes the code, for example CERT_E_EXPIRED, instead of kTlsCertificateFailed.
  if (policyError != 0) {
    m_nLastErrorCode = policyError;
    m_strLastErrorText =
        FormatText("VerifyCertificateChain Failed (F) - Error = %d more: ", policyError) + GetCertErrorText(policyError);
    return false;
  }
  return true;
}

bool CTlsChannel::CertificateFailed(const std::string& text) {
  m_nLastErrorCode = kTlsCertificateFailed;
  m_strLastErrorText = text;
  return false;
}

bool CTlsChannel::EncryptAndSend(const char* data, uint32_t length) {
  // Guards the copy below, as the body has room for cbMaximumMessage bytes. Longer data is
  // refused, not split.
  if (length > m_streamSizes.cbMaximumMessage) {
    m_nLastErrorCode = kTlsMessageTooLarge;
    m_strLastErrorText = "Message too large to Send!.";
    return false;
  }
  // Stays in force when there is no message buffer, so the call then ends as an encryption
  // failure.
  SECURITY_STATUS status = SEC_E_INVALID_HANDLE;
  SecBuffer buffers[4] = {};
  if (m_pMessageBuffer) {
    char* header = m_pMessageBuffer.get();
    char* body = header + m_streamSizes.cbHeader;
    if (length > 0) memcpy(body, data, length);
    buffers[0] = {m_streamSizes.cbHeader, SECBUFFER_STREAM_HEADER, header};
    buffers[1] = {length, SECBUFFER_DATA, body};
    // The trailer follows the actual data, not the maximum: with a header of 13 and 5 bytes of
    // data it starts at offset 18, which keeps the record in one piece for a single send.
    buffers[2] = {m_streamSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, body + length};
    buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
    SecBufferDesc message{4, buffers};
    status = m_pFunctionTable->EncryptMessage(&m_hContext, 0, &message, 0);
  }
  if (status < 0) {
    m_nLastErrorCode = kTlsEncryptFailed;
    m_strLastErrorText = FormatText("Error 0x%x Encrypting Message.", static_cast<unsigned>(status));
    return false;
  }
  // Summed after encryption, because the package may have shortened the trailer.
  const uint32_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
  const int sent = Send(m_pMessageBuffer.get(), static_cast<int>(total));
  if (sent <= 0) {
    const int error = NetLastError();
    m_nLastErrorCode = kTlsSendFailed;
    m_strLastErrorText = FormatText("Socket Error %d sending to Host", error);
    return false;
  }
  return true;
}

// Returns kDecryptOk once a record is decrypted and no bytes remain buffered, so a partial record
// behind a whole one keeps the call reading. The time-out applies to each read, not to the call. A
// record without data gives kDecryptOk with a count of 0, and after a failure text may already
// hold data from earlier records.
int CTlsChannel::ReceiveAndDecrypt(uint32_t* count, std::string& text, uint32_t timeoutMs) {
  *count = 0;
  std::unique_ptr<char[]> buffer = NewIoBuffer();
  if (!buffer) {
    Fail(m_texts.bufferOutOfMemory, kTlsOutOfMemory);
    return kDecryptReadFailed;
  }
  int fill = 0;
  // These bytes are still encrypted, so they enter the buffer as if just received and are tried
  // before the socket is read.
  if (!m_strLeftover.empty()) {
    fill = static_cast<int>(std::min<size_t>(m_strLeftover.size(), kIoBufferSize));
    memcpy(buffer.get(), m_strLeftover.data(), static_cast<size_t>(fill));
    m_strLeftover.clear();
  }
  SECURITY_STATUS status = SEC_E_OK;
  for (;;) {
    if (fill == 0 || status == SEC_E_INCOMPLETE_MESSAGE) {
      const int got = Receive(buffer.get() + fill, kIoBufferSize - fill, timeoutMs);
      if (got == kSocketError) {
        Fail(m_texts.readFailed, kTlsReadFailed, NetLastError());
        return kDecryptReadFailed;
      }
      if (got == 0) {
        // No bytes came: with part of a record pending this is reported as a cut stream, with
        // nothing pending as a time-out.
        if (fill > 0) {
          Fail(m_texts.closedWithBytes, kTlsReadFailed);
          return kDecryptReadFailed;
        }
        Fail(m_texts.readTimeout, kTlsReadTimeout);
        return kDecryptTimeout;
      }
      fill += got;
    }

    // The package decrypts in place and rewrites these descriptors to show where the data lies and
    // how many bytes follow the record.
    SecBuffer buffers[4] = {{static_cast<uint32_t>(fill), SECBUFFER_DATA, buffer.get()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{4, buffers};
    status = m_pFunctionTable->DecryptMessage(&m_hContext, &message, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) continue;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      m_strLastErrorText = m_texts.endOfSession;
      return kDecryptEndOfSession;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      m_strLastErrorText = FormatText("Error 0x%x returned by DecryptMessage.", static_cast<unsigned>(status));
      return kDecryptFailed;
    }

    const SecBuffer* data = nullptr;
    const SecBuffer* extra = nullptr;
    for (int i = 1; i < 4; ++i) {
      if (data == nullptr && buffers[i].BufferType == SECBUFFER_DATA) data = &buffers[i];
      if (extra == nullptr && buffers[i].BufferType == SECBUFFER_EXTRA) extra = &buffers[i];
    }
    if (data != nullptr && data->cbBuffer > 0) {
      // Copied out before the move below, which would overwrite the plaintext in the same buffer.
      text.append(static_cast<const char*>(data->pvBuffer), data->cbBuffer);
      *count += data->cbBuffer;
    }
    if (extra != nullptr) {
      const int extraLength = static_cast<int>(extra->cbBuffer);
      memmove(buffer.get(), buffer.get() + fill - extraLength, static_cast<size_t>(extraLength));
      fill = extraLength;
    } else {
      fill = 0;
    }

    if (status == SEC_E_OK) {
      if (fill == 0) return kDecryptOk;
      continue;
    }
    std::string leftover;
    // The server asked for a new handshake. The general text replaces the one HandshakeLoop left,
    // while a code it set remains.
    if (HandshakeLoop(leftover, false) != SEC_E_OK) {
      m_strLastErrorText = m_texts.renegotiateFailed;
      return kDecryptRenegotiateFailed;
    }
    // When nothing followed the handshake, fill is 0 and the loop reads again, so a renegotiation
    // alone does not end the call.
    fill = static_cast<int>(std::min<size_t>(leftover.size(), kIoBufferSize));
    memcpy(buffer.get(), leftover.data(), static_cast<size_t>(fill));
    status = SEC_E_OK;
  }
}

// ApplyControlToken marks the context for shutdown, and the next InitializeSecurityContext call
// then yields the close-notify as a token. Needs a valid context; failures here set no text.
bool CTlsChannel::ShutdownTls() {
  uint32_t control = SCHANNEL_SHUTDOWN;
  SecBuffer controlBuffer{sizeof control, SECBUFFER_TOKEN, &control};
  SecBufferDesc controlDesc{1, &controlBuffer};
  SECURITY_STATUS status = m_pFunctionTable->ApplyControlToken(&m_hContext, &controlDesc);
  if (status < 0) {
    m_nLastErrorCode = kTlsShutdownRefused;
    return false;
  }
  SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc output{1, &token};
  uint32_t attributes = 0;
  status = m_pFunctionTable->InitializeSecurityContext(&m_hCredentials, &m_hContext, nullptr, kContextRequest, 0,
                                                       SECURITY_NATIVE_DREP, nullptr, 0, nullptr, &output,
                                                       &attributes);
  if (status < 0) {
    if (token.pvBuffer != nullptr) m_pFunctionTable->FreeContextBuffer(token.pvBuffer);
    m_nLastErrorCode = kTlsTokenCallFailed;
    return false;
  }
  return SendToken(token);
}

// The close-notify needs both the context and the socket, so it goes first, and teardown continues
// whatever its result. With the flags cleared, a second call only closes the socket.
bool CTlsChannel::Disconnect() {
  if (m_bTlsEstablished) {
    ShutdownTls();
    m_bTlsEstablished = false;
  }
  if (m_bContextValid) {
    m_pFunctionTable->DeleteSecurityContext(&m_hContext);
    m_bContextValid = false;
  }
  Close();
  return true;
}
