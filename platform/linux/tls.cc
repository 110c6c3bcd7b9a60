// The security package over OpenSSL with memory buffers. Input is fed to OpenSSL one whole
// record at a time, so that each step knows which bytes it used and which belong to the next
// step ("extra"), and so that a step never consumes part of a record.
#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/file_io.h"
#include "platform/settings.h"

// Holds no state: a non-null pointer shows that OpenSSL was initialized, and InitSecurityInterface
// asks for nothing more.
struct SecurityLibrary {};

// Owns a reference to the certificate and a stack with a reference to each certificate in it, so
// it stays valid after the connection is deleted. CertFreeCertificateContext releases both.
struct CertContext {
  X509* certificate;
  STACK_OF(X509)* sent;  // what the peer sent, its own certificate first
};

// Holds its own reference to the certificate and so may outlive the CertContext it was made from.
struct CertChainContext {
  X509* certificate;
  int verifyError;  // X509_V_OK or the first failure found while building and checking
};

namespace {

constexpr size_t kRecordHeader = 5;
constexpr size_t kMaxRecordBody = 16384 + 2048;  // the largest ciphertext TLS allows
constexpr uint32_t kMaxMessage = 16384;
constexpr uint32_t kTrailerRoom = 256 + 64;  // largest record overhead (padding and MAC)
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorNotEnoughMemory = 8;

// Each SSL made from ctx takes its own reference, so the credentials may be freed while
// connections still use it.
struct Credentials {
  SSL_CTX* ctx;
};

// The SSL owns its two memory buffers as well. ApplyControl sets shutdownRequested, which turns
// later InitializeContext calls from handshake steps into closing ones.
struct Context {
  SSL* ssl = nullptr;
  bool shutdownRequested = false;
};

// Null for a null handle and for one already freed, since freeing clears lower; callers report
// both as an invalid handle.
Credentials* CredentialsOf(const CredHandle* handle) {
  return handle ? static_cast<Credentials*>(handle->lower) : nullptr;
}

Context* ContextOf(const CtxtHandle* handle) { return handle ? static_cast<Context*>(handle->lower) : nullptr; }

bool IsIpAddress(const char* name) {
  in_addr address{};
  in6_addr address6{};
  return inet_pton(AF_INET, name, &address) == 1 || inet_pton(AF_INET6, name, &address6) == 1;
}

// The length of the whole record at the start of the bytes: 0 when it has not fully arrived,
// SIZE_MAX when the bytes are no TLS record.
size_t WholeRecord(const unsigned char* data, size_t length) {
  if (length < kRecordHeader) return 0;
  // The length is stored high byte first: 0x01 0x2C means 1 * 256 + 44 = 300 bytes of body, so the
  // whole record takes 305.
  const size_t body = (static_cast<size_t>(data[3]) << 8) | data[4];
  // Checked as soon as the header is there, so bytes that are no TLS are refused at once and not
  // waited on for a body that may never come.
  if (data[0] < 20 || data[0] > 24 || data[1] != 3 || body > kMaxRecordBody) return SIZE_MAX;
  return length >= kRecordHeader + body ? kRecordHeader + body : 0;
}

// The status for a failed OpenSSL call.
SECURITY_STATUS FailureStatus() {
  // Looks at the oldest queued error, the first cause, and then empties the queue, because
  // leftovers would distort the next SSL_get_error.
  const unsigned long error = ERR_peek_error();
  ERR_clear_error();
  // An error from another library, or an empty queue, ends as SEC_E_ILLEGAL_MESSAGE.
  if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
    switch (ERR_GET_REASON(error)) {
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_WRONG_SSL_VERSION:
        return SEC_E_UNSUPPORTED_FUNCTION;
      case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC:
        return SEC_E_DECRYPT_FAILURE;
      default:
        break;
    }
  }
  return SEC_E_ILLEGAL_MESSAGE;
}

// Moves what OpenSSL queued for the peer into a package-allocated token buffer.
SECURITY_STATUS TakeOutput(Context* context, SecBufferDesc* output) {
  if (output == nullptr || output->cBuffers < 1) return SEC_E_INVALID_TOKEN;
  SecBuffer& token = output->pBuffers[0];
  // Reset before anything can fail, so a caller with nothing to send finds a null pointer and a
  // length of 0.
  token.BufferType = SECBUFFER_TOKEN;
  token.cbBuffer = 0;
  token.pvBuffer = nullptr;
  BIO* out = SSL_get_wbio(context->ssl);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out, &data);
  if (length <= 0) return SEC_E_OK;
  // The caller owns this copy and returns it through FreeBuffer. The queue is emptied only after
  // the copy, so running out of memory here loses no output.
  void* copy = malloc(static_cast<size_t>(length));
  if (copy == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  memcpy(copy, data, static_cast<size_t>(length));
  (void)BIO_reset(out);
  token.pvBuffer = copy;
  token.cbBuffer = static_cast<uint32_t>(length);
  return SEC_E_OK;
}

// The extra buffer points into the caller's own input and is no copy; the caller has to present
// those bytes again at the start of its next input.
void SetExtra(SecBuffer& buffer, unsigned char* data, size_t length) {
  buffer.BufferType = length > 0 ? SECBUFFER_EXTRA : SECBUFFER_EMPTY;
  buffer.cbBuffer = static_cast<uint32_t>(length);
  buffer.pvBuffer = length > 0 ? data : nullptr;
}

// One handshake step over the received bytes (none to start or to continue a renegotiation).
SECURITY_STATUS HandshakeStep(Context* context, SecBufferDesc* input, SecBufferDesc* output,
                              uint32_t* attributes) {
  unsigned char* data = nullptr;
  size_t length = 0;
  if (input != nullptr && input->cBuffers >= 1 && input->pBuffers[0].BufferType == SECBUFFER_TOKEN) {
    data = static_cast<unsigned char*>(input->pBuffers[0].pvBuffer);
    length = input->pBuffers[0].cbBuffer;
  }
  size_t used = 0;
  int result = 0;
  int error = SSL_ERROR_NONE;
  ERR_clear_error();
  if (length == 0) {
    result = SSL_do_handshake(context->ssl);
    error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(context->ssl, result);
  } else {
    // Feeds records for as long as OpenSSL asks for more. With records of 100 and 50 bytes and 20
    // bytes of a third, used ends at 150 and the 20 are handed back as extra.
    while (used < length) {
      const size_t record = WholeRecord(data + used, length - used);
      if (record == SIZE_MAX) return SEC_E_ILLEGAL_MESSAGE;
      if (record == 0) {
        // Nothing was consumed and no buffer was changed, so the caller keeps its bytes and calls
        // again when more have arrived.
        if (used == 0) return SEC_E_INCOMPLETE_MESSAGE;
        break;
      }
      BIO_write(SSL_get_rbio(context->ssl), data + used, static_cast<int>(record));
      used += record;
      result = SSL_do_handshake(context->ssl);
      error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(context->ssl, result);
      // Stops when the handshake is done or has failed. Records behind that point, such as the
      // first application data, must stay unread for Decrypt.
      if (error != SSL_ERROR_WANT_READ) break;
    }
  }
  if (input != nullptr && input->cBuffers >= 2) SetExtra(input->pBuffers[1], data + used, length - used);

  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  if (result == 1) {
    status = SEC_E_OK;
  } else if (error != SSL_ERROR_WANT_READ) {
    // Has to run before other OpenSSL calls, as it depends on the error queue of the failed step.
    status = FailureStatus();
  }
  // Output is taken after a failure too, because OpenSSL may have queued an alert that tells the
  // peer why.
  const SECURITY_STATUS taken = TakeOutput(context, output);
  if (taken != SEC_E_OK) return taken;
  if (attributes != nullptr) {
    *attributes = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
    // A negative status together with a token means that the token is such an alert and should
    // still be sent.
    if (status < 0 && output->pBuffers[0].cbBuffer > 0) *attributes |= ISC_RET_EXTENDED_ERROR;
  }
  return status;
}

SECURITY_STATUS AcquireCredentials(const char* package, uint32_t credentialUse, const SCHANNEL_CRED* authData,
                                   CredHandle* credentials) {
  if (package == nullptr || strcmp(package, kUnifiedSecurityPackage) != 0) return SEC_E_SECPKG_NOT_FOUND;
  // Only the client side exists here, so inbound credentials are refused.
  if (credentialUse != SECPKG_CRED_OUTBOUND || credentials == nullptr) return SEC_E_UNSUPPORTED_FUNCTION;
  if (authData == nullptr || authData->dwVersion != SCHANNEL_CRED_VERSION) return SEC_E_UNKNOWN_CREDENTIALS;
  // The caller has to declare that it checks the server's certificate itself, since the handshake
  // below does not.
  if ((authData->dwFlags & SCH_CRED_MANUAL_CRED_VALIDATION) == 0) return SEC_E_UNSUPPORTED_FUNCTION;
  // TLS 1.0 and 1.1 are refused; no protocol bits means the package's own choice.
  const uint32_t asked = authData->grbitEnabledProtocols;
  // Unsupported bits are dropped as long as a supported one remains: asking for TLS 1.0 and 1.2
  // offers 1.2 alone, asking for 1.3 alone makes it both minimum and maximum.
  const bool tls12 = asked == 0 || (asked & SP_PROT_TLS1_2) != 0;
  const bool tls13 = asked == 0 || (asked & SP_PROT_TLS1_3) != 0;
  if (!tls12 && !tls13) return SEC_E_UNSUPPORTED_FUNCTION;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  SSL_CTX_set_min_proto_version(ctx, tls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  // A handshake completes whatever certificate the server shows. Before sending data the caller
  // has to fetch the certificate, build its chain and apply the server policy.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // The chain is checked once, by CertGetServerCertificateChain after the handshake; libssl's
  // own check would be thrown away under SSL_VERIFY_NONE, so it is not run at all.
  SSL_CTX_set_cert_verify_callback(ctx, [](X509_STORE_CTX*, void*) { return 1; }, nullptr);
  credentials->lower = new Credentials{ctx};
  return SEC_E_OK;
}

SECURITY_STATUS FreeCredentials(CredHandle* credentials) {
  Credentials* held = CredentialsOf(credentials);
  if (held == nullptr) return SEC_E_INVALID_HANDLE;
  SSL_CTX_free(held->ctx);
  delete held;
  // Clearing the handle makes a second call return SEC_E_INVALID_HANDLE instead of freeing twice.
  credentials->lower = nullptr;
  return SEC_E_OK;
}

// Without an existing context this creates one and produces the first message. With one it
// continues the handshake, or produces the closing message after ApplyControl asked for it.
SECURITY_STATUS InitializeContext(const CredHandle* credentials, CtxtHandle* context, const char* targetName,
                                  uint32_t contextReq, uint32_t, uint32_t, SecBufferDesc* input, uint32_t,
                                  CtxtHandle* newContext, SecBufferDesc* output, uint32_t* contextAttr) {
  // Tokens are allocated here in each case, so a caller that wants to supply its own buffer is
  // turned away.
  if ((contextReq & ISC_REQ_ALLOCATE_MEMORY) == 0) return SEC_E_UNSUPPORTED_FUNCTION;
  Context* current = ContextOf(context);
  if (current == nullptr) {
    Credentials* held = CredentialsOf(credentials);
    if (held == nullptr || newContext == nullptr) return SEC_E_INVALID_HANDLE;
    auto fresh = new Context;
    fresh->ssl = SSL_new(held->ctx);
    if (fresh->ssl == nullptr) {
      delete fresh;
      return SEC_E_INSUFFICIENT_MEMORY;
    }
    // The SSL takes ownership of both buffers, the first for received bytes and the second for
    // bytes to send. An empty one asks for a retry, which is how a step that needs more input
    // shows up as SSL_ERROR_WANT_READ.
    SSL_set_bio(fresh->ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(fresh->ssl);
    // The server name extension carries host names only, so an address is not sent.
    if (targetName != nullptr && *targetName != '\0' && !IsIpAddress(targetName)) {
      SSL_set_tlsext_host_name(fresh->ssl, targetName);
    }
    // There is no input yet: this step writes the client's hello, and the usual result is
    // SEC_I_CONTINUE_NEEDED.
    const SECURITY_STATUS status = HandshakeStep(fresh, nullptr, output, contextAttr);
    // newContext is filled in only on success, so the half-built context has to be released here.
    if (status < 0) {
      SSL_free(fresh->ssl);
      delete fresh;
      return status;
    }
    newContext->lower = fresh;
    return status;
  }
  if (current->shutdownRequested) {
    ERR_clear_error();
    // Queues the closing alert, which TakeOutput then returns as the token. The result is ignored
    // because the peer's own alert is not waited for.
    SSL_shutdown(current->ssl);
    ERR_clear_error();
    if (contextAttr != nullptr) *contextAttr = 0;
    return TakeOutput(current, output);
  }
  return HandshakeStep(current, input, output, contextAttr);
}

SECURITY_STATUS DeleteContext(CtxtHandle* context) {
  Context* current = ContextOf(context);
  if (current == nullptr) return SEC_E_INVALID_HANDLE;
  // Frees both memory buffers along with the SSL.
  SSL_free(current->ssl);
  delete current;
  context->lower = nullptr;
  return SEC_E_OK;
}

SECURITY_STATUS FreeBuffer(void* buffer) {
  // Matches the malloc in TakeOutput.
  free(buffer);
  return SEC_E_OK;
}

SECURITY_STATUS QueryAttributes(CtxtHandle* context, uint32_t attribute, void* buffer) {
  Context* current = ContextOf(context);
  if (current == nullptr || buffer == nullptr) return SEC_E_INVALID_HANDLE;
  if (attribute == SECPKG_ATTR_STREAM_SIZES) {
    // The sizes are refused until the handshake is over, since the cipher is not settled before
    // that.
    if (!SSL_is_init_finished(current->ssl)) return SEC_E_INVALID_HANDLE;
    const SSL_CIPHER* cipher = SSL_get_current_cipher(current->ssl);
    auto* sizes = static_cast<SecPkgContext_StreamSizes*>(buffer);
    sizes->cbHeader = kRecordHeader;
    sizes->cbTrailer = kTrailerRoom;
    // A caller's buffer for one message needs at most 5 + 16384 + 320 = 16709 bytes; Encrypt
    // refuses a longer message.
    sizes->cbMaximumMessage = kMaxMessage;
    sizes->cBuffers = 4;
    sizes->cbBlockSize = cipher != nullptr && !SSL_CIPHER_is_aead(cipher) ? 16 : 1;
    return SEC_E_OK;
  }
  if (attribute == SECPKG_ATTR_REMOTE_CERT_CONTEXT) {
    // This call hands over a reference, which the new CertContext keeps. The chain two lines below
    // is only borrowed from the SSL, so it is copied with references of its own.
    X509* certificate = SSL_get1_peer_certificate(current->ssl);
    if (certificate == nullptr) return SEC_E_NO_CREDENTIALS;
    STACK_OF(X509)* sent = SSL_get_peer_cert_chain(current->ssl);
    *static_cast<const CertContext**>(buffer) =
        new CertContext{certificate, sent ? X509_chain_up_ref(sent) : sk_X509_new_null()};
    return SEC_E_OK;
  }
  return SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS ApplyControl(CtxtHandle* context, SecBufferDesc* input) {
  Context* current = ContextOf(context);
  if (current == nullptr) return SEC_E_INVALID_HANDLE;
  if (input == nullptr || input->cBuffers < 1 || input->pBuffers[0].cbBuffer < sizeof(uint32_t)) {
    return SEC_E_INVALID_TOKEN;
  }
  uint32_t control = 0;
  // Copied bytewise, as the caller's buffer need not be aligned for a uint32_t.
  memcpy(&control, input->pBuffers[0].pvBuffer, sizeof control);
  if (control != SCHANNEL_SHUTDOWN) return SEC_E_UNSUPPORTED_FUNCTION;
  // Only notes the wish; the alert itself is made by the next InitializeContext call on this
  // context.
  current->shutdownRequested = true;
  return SEC_E_OK;
}

// Returns the first buffer of that kind, or null, also for a null message, so Encrypt needs one
// check for a missing message and a missing buffer.
SecBuffer* FindBuffer(SecBufferDesc* message, uint32_t kind) {
  for (uint32_t i = 0; message != nullptr && i < message->cBuffers; ++i) {
    if (message->pBuffers[i].BufferType == kind) return &message->pBuffers[i];
  }
  return nullptr;
}

SECURITY_STATUS Encrypt(CtxtHandle* context, uint32_t, SecBufferDesc* message, uint32_t) {
  Context* current = ContextOf(context);
  if (current == nullptr) return SEC_E_INVALID_HANDLE;
  SecBuffer* header = FindBuffer(message, SECBUFFER_STREAM_HEADER);
  SecBuffer* data = FindBuffer(message, SECBUFFER_DATA);
  SecBuffer* trailer = FindBuffer(message, SECBUFFER_STREAM_TRAILER);
  if (header == nullptr || data == nullptr || trailer == nullptr) return SEC_E_INVALID_TOKEN;
  auto* start = static_cast<char*>(header->pvBuffer);
  // The three buffers must lie back to back, because the finished record is written across them as
  // one block.
  if (start + header->cbBuffer != data->pvBuffer ||
      static_cast<char*>(data->pvBuffer) + data->cbBuffer != trailer->pvBuffer) {
    return SEC_E_INVALID_TOKEN;
  }
  if (header->cbBuffer < kRecordHeader || data->cbBuffer > kMaxMessage) return SEC_E_BUFFER_TOO_SMALL;
  ERR_clear_error();
  if (data->cbBuffer > 0 && SSL_write(current->ssl, data->pvBuffer, static_cast<int>(data->cbBuffer)) <= 0) {
    ERR_clear_error();
    return SEC_E_ENCRYPT_FAILURE;
  }
  BIO* out = SSL_get_wbio(current->ssl);
  char* sealed = nullptr;
  const long length = BIO_get_mem_data(out, &sealed);
  // Only the sum of the three lengths limits the record. Its real parts may cross the borders
  // between the buffers, as with a cipher that puts a nonce in front of the data.
  const size_t room = size_t{header->cbBuffer} + data->cbBuffer + trailer->cbBuffer;
  if (length < 0 || static_cast<size_t>(length) > room ||
      static_cast<size_t>(length) < size_t{header->cbBuffer} + data->cbBuffer) {
    (void)BIO_reset(out);
    return SEC_E_BUFFER_TOO_SMALL;
  }
  // Overwrites the plain text, which SSL_write has already consumed. The copy must precede the
  // reset, since sealed points into the memory being cleared.
  memcpy(start, sealed, static_cast<size_t>(length));
  (void)BIO_reset(out);
  // The trailer shrinks to what was used: a 122-byte record for 100 bytes of data behind a 5-byte
  // header leaves 122 - 5 - 100 = 17. The caller sends the sum of the three lengths.
  trailer->cbBuffer = static_cast<uint32_t>(length) - header->cbBuffer - data->cbBuffer;
  return SEC_E_OK;
}

// Returns the plain text of at most one record for each call and reports the bytes behind it as
// extra, so a caller with several records calls again with those. Records without application data
// are passed over on the way.
SECURITY_STATUS Decrypt(CtxtHandle* context, SecBufferDesc* message, uint32_t, uint32_t*) {
  Context* current = ContextOf(context);
  if (current == nullptr) return SEC_E_INVALID_HANDLE;
  if (message == nullptr || message->cBuffers < 4 || message->pBuffers[0].BufferType != SECBUFFER_DATA) {
    return SEC_E_INVALID_TOKEN;
  }
  // Pointer and length are saved first, because the results are written into the same buffer
  // descriptions that brought the input.
  auto* data = static_cast<unsigned char*>(message->pBuffers[0].pvBuffer);
  const size_t length = message->pBuffers[0].cbBuffer;
  SecBuffer* out = message->pBuffers;
  size_t used = 0;
  for (;;) {
    const size_t record = WholeRecord(data + used, length - used);
    if (record == SIZE_MAX) return SEC_E_DECRYPT_FAILURE;
    // Covers empty input and a partial first record; neither the SSL nor the buffers have been
    // touched, so the call can be repeated with more bytes.
    if (record == 0 && used == 0) return SEC_E_INCOMPLETE_MESSAGE;
    unsigned char* start = data + used;
    if (record == 0 || used == length) {
      // Only records without application bytes (session tickets, key updates) were there.
      out[0] = {0, SECBUFFER_STREAM_HEADER, start};
      out[1] = {0, SECBUFFER_DATA, start};
      out[2] = {0, SECBUFFER_STREAM_TRAILER, start};
      SetExtra(out[3], start, length - used);
      return SEC_E_OK;
    }
    BIO_write(SSL_get_rbio(current->ssl), start, static_cast<int>(record));
    used += record;
    ERR_clear_error();
    // The plain bytes are never longer than the record's body: decrypted in place.
    unsigned char* plain = start + kRecordHeader;
    // One record is in the buffer and its plain text fits in the room offered, so one read empties
    // it and nothing stays behind inside OpenSSL.
    const int got = SSL_read(current->ssl, plain, static_cast<int>(record - kRecordHeader));
    const int error = got > 0 ? SSL_ERROR_NONE : SSL_get_error(current->ssl, got);
    // A hello request leaves a renegotiation pending, which the next handshake step starts.
    const bool renegotiate =
        error == SSL_ERROR_WANT_READ && (SSL_in_init(current->ssl) || SSL_renegotiate_pending(current->ssl));
    if (got > 0 || renegotiate) {
      const uint32_t plainLength = got > 0 ? static_cast<uint32_t>(got) : 0;
      // The buffers now describe the record in place: for 122 bytes that carry 100, the header
      // gets 5, the data 100 and the trailer the remaining 17.
      out[0] = {static_cast<uint32_t>(kRecordHeader), SECBUFFER_STREAM_HEADER, start};
      out[1] = {plainLength, SECBUFFER_DATA, plain};
      out[2] = {static_cast<uint32_t>(record - kRecordHeader - plainLength), SECBUFFER_STREAM_TRAILER,
                plain + plainLength};
      SetExtra(out[3], data + used, length - used);
      return got > 0 ? SEC_E_OK : SEC_I_RENEGOTIATE;
    }
    // The peer has closed its sending side in an orderly way. The buffers are left as they came,
    // so they hold no plain text.
    if (error == SSL_ERROR_ZERO_RETURN) return SEC_I_CONTEXT_EXPIRED;
    // Wanting more input means the record was for OpenSSL itself, and the loop goes on to the next
    // one.
    if (error != SSL_ERROR_WANT_READ) return FailureStatus();
  }
}

// Filled by position, so the entries must keep the order in which the table declares them.
const SecurityFunctionTable kFunctionTable = {
    AcquireCredentials, FreeCredentials, InitializeContext, DeleteContext, FreeBuffer,
    QueryAttributes,    ApplyControl,    Encrypt,           Decrypt,
};

// Call it only for a failed check: X509_V_OK has no case of its own and would come out as
// TRUST_E_FAIL, like each error not listed.
int32_t PolicyErrorOf(int verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return CERT_E_UNTRUSTEDROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_E_CHAINING;
    case X509_V_ERR_CERT_REVOKED:
      return CERT_E_REVOKED;
    case X509_V_ERR_INVALID_PURPOSE:
      return CERT_E_WRONG_USAGE;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_E_PATHLENCONST;
    case X509_V_ERR_INVALID_CA:
      return CERT_E_ROLE;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return CERT_E_CRITICAL;
    default:
      return TRUST_E_FAIL;
  }
}

// The trust store, parsed once: a system bundle costs far more to read than a check. It is read
// again when the setting names another file or the file changes; one that cannot be read is not
// kept, so that it fails every check until it can be.
class TrustStoreCache {
 public:
  // The store, or null with the check's error code.
  std::shared_ptr<X509_STORE> Get(const std::string& path, uint32_t& error) {
    // Preset because it serves both a missing file and one that cannot be parsed; only a failed
    // allocation replaces it.
    error = kErrorFileNotFound;
    // The stamp is taken before the file is read. If the file changes during the reading, the next
    // stamp differs from the stored one and the file is read again.
    const Key key{path, StampOf(path)};
    if (!key.stamp.exists) return nullptr;
    std::lock_guard<std::mutex> lock(lock_);
    if (store_ != nullptr && key == key_) return store_;
    // Dropped before the new attempt, so a failed load leaves no store behind and the next call
    // tries again. A check still running keeps the old one alive through its shared pointer.
    store_.reset();
    std::shared_ptr<X509_STORE> fresh(X509_STORE_new(), X509_STORE_free);
    if (fresh == nullptr) {
      error = kErrorNotEnoughMemory;
      return nullptr;
    }
    if (X509_STORE_load_file(fresh.get(), path.c_str()) != 1) {
      ERR_clear_error();
      return nullptr;
    }
    key_ = key;
    store_ = fresh;
    return store_;
  }

 private:
  struct Key {
    std::string path;
    FileStamp stamp;
    // Path and stamp must both match, which is what notices a changed setting as well as a changed
    // file.
    bool operator==(const Key&) const = default;
  };
  std::mutex lock_;
  Key key_;                            // guarded by lock_
  std::shared_ptr<X509_STORE> store_;  // guarded by lock_; only read once made
};

// Never destroyed: OpenSSL may already be cleaned up when statics go.
TrustStoreCache& TrustStores() {
  static auto* const cache = new TrustStoreCache;
  return *cache;
}

}  // namespace

SecurityLibrary* LoadSecurityLibrary() {
  if (OPENSSL_init_ssl(0, nullptr) != 1) return nullptr;
  return new SecurityLibrary;
}

void FreeSecurityLibrary(SecurityLibrary* library) { delete library; }

// The table is a constant and does not belong to the library object; freeing that object leaves
// the table in place.
const SecurityFunctionTable* InitSecurityInterface(SecurityLibrary* library) {
  return library != nullptr ? &kFunctionTable : nullptr;
}

void CertFreeCertificateContext(const CertContext* certificate) {
  if (certificate == nullptr) return;
  X509_free(certificate->certificate);
  // Drops the reference held for each certificate and then the stack itself.
  sk_X509_pop_free(certificate->sent, X509_free);
  delete certificate;
}

// A nonzero return means the check could not be carried out, and the chain is then null. With 0
// there is a chain, but its verifyError may still hold a failure, so success here does not mean
// that the certificate is accepted.
uint32_t CertGetServerCertificateChain(const CertContext* certificate, CertChainContext** chain) {
  *chain = nullptr;
  uint32_t storeError = 0;
  // The shared pointer keeps the store alive for the whole check, even if another thread makes the
  // cache replace it.
  const std::shared_ptr<X509_STORE> store = TrustStores().Get(GetSetting("tls.trust_store"), storeError);
  if (store == nullptr) return storeError;
  X509_STORE_CTX* verify = X509_STORE_CTX_new();
  if (verify == nullptr ||
      X509_STORE_CTX_init(verify, store.get(), certificate->certificate, certificate->sent) != 1) {
    X509_STORE_CTX_free(verify);
    return kErrorNotEnoughMemory;
  }
  // Server authentication, or either server-gated usage.
  X509_STORE_CTX_set_purpose(verify, X509_PURPOSE_SSL_SERVER);
  const int verified = X509_verify_cert(verify);
  // Only 1 counts as verified. A failure for which OpenSSL gives no reason is recorded below as
  // X509_V_ERR_UNSPECIFIED, so that it cannot pass for X509_V_OK.
  const int error = verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(verify);
  X509_STORE_CTX_free(verify);
  ERR_clear_error();
  // The chain gets its own reference, which CertFreeCertificateChain gives back.
  X509_up_ref(certificate->certificate);
  *chain = new CertChainContext{certificate->certificate, error == X509_V_OK && verified != 1 ? X509_V_ERR_UNSPECIFIED : error};
  return 0;
}

void CertFreeCertificateChain(CertChainContext* chain) {
  if (chain == nullptr) return;
  X509_free(chain->certificate);
  delete chain;
}

// The verdict is in policyError, where 0 means accepted. The return value only tells whether the
// check could be made, so a caller has to look at both.
uint32_t CertVerifySslServerPolicy(const CertChainContext* chain, const std::string& serverName,
                                   int32_t* policyError) {
  *policyError = 0;
  // A chain failure is reported before the name is looked at, so a certificate that is expired and
  // also has the wrong name comes out as CERT_E_EXPIRED.
  if (chain->verifyError != X509_V_OK) {
    *policyError = PolicyErrorOf(chain->verifyError);
    return 0;
  }
  in_addr address{};
  // An IPv4 address is compared with the IP addresses in the certificate, because X509_check_host
  // looks at host names only.
  const int matched = inet_pton(AF_INET, serverName.c_str(), &address) == 1
                          ? X509_check_ip_asc(chain->certificate, serverName.c_str(), 0)
                          : X509_check_host(chain->certificate, serverName.data(), serverName.size(), 0, nullptr);
  // A negative result is a failed call and no mismatch. policyError is still 0 at this point, so
  // it must not be read when the return value is nonzero.
  if (matched < 0) return kErrorNotEnoughMemory;
  if (matched == 0) *policyError = CERT_E_CN_NO_MATCH;
  return 0;
}
