// The security package: TLS client connections driven step by step, as the channels of the
// secure transport and the management client expect. The caller moves every byte between the
// socket and the package: a handshake step takes the bytes received so far and gives the bytes
// to send; records are encrypted into and decrypted out of the caller's buffers, with the bytes
// that belong to the next record handed back as "extra". Also the server-certificate checks
// (chain to the trust store of the setting tls.trust_store, server usage, host name) with their
// failures as CERT_E_... codes.
//
// Threads: a credentials handle is acquired and freed while no connection exists and is only
// read in between, by any thread; a context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

using SECURITY_STATUS = int32_t;

// Statuses; a status below 0 is a failure.
constexpr SECURITY_STATUS SEC_E_OK = 0;
constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SECURITY_STATUS SEC_I_CONTEXT_EXPIRED = 0x00090317;
constexpr SECURITY_STATUS SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320;
constexpr SECURITY_STATUS SEC_I_RENEGOTIATE = 0x00090321;
constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = static_cast<int32_t>(0x80090300);
constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<int32_t>(0x80090301);
constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = static_cast<int32_t>(0x80090302);
constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = static_cast<int32_t>(0x80090304);
constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<int32_t>(0x80090305);
constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<int32_t>(0x80090308);
constexpr SECURITY_STATUS SEC_E_UNKNOWN_CREDENTIALS = static_cast<int32_t>(0x8009030D);
constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<int32_t>(0x8009030E);
constexpr SECURITY_STATUS SEC_E_INCOMPLETE_MESSAGE = static_cast<int32_t>(0x80090318);
constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = static_cast<int32_t>(0x80090321);
constexpr SECURITY_STATUS SEC_E_ILLEGAL_MESSAGE = static_cast<int32_t>(0x80090326);
constexpr SECURITY_STATUS SEC_E_ENCRYPT_FAILURE = static_cast<int32_t>(0x80090329);
constexpr SECURITY_STATUS SEC_E_DECRYPT_FAILURE = static_cast<int32_t>(0x80090330);

// Buffer kinds.
constexpr uint32_t SECBUFFER_EMPTY = 0;
constexpr uint32_t SECBUFFER_DATA = 1;
constexpr uint32_t SECBUFFER_TOKEN = 2;
constexpr uint32_t SECBUFFER_EXTRA = 5;
constexpr uint32_t SECBUFFER_STREAM_TRAILER = 6;
constexpr uint32_t SECBUFFER_STREAM_HEADER = 7;

// Context request flags and returned attributes (the same bits).
constexpr uint32_t ISC_REQ_SEQUENCE_DETECT = 0x8;
constexpr uint32_t ISC_REQ_REPLAY_DETECT = 0x4;
constexpr uint32_t ISC_REQ_CONFIDENTIALITY = 0x10;
constexpr uint32_t ISC_REQ_ALLOCATE_MEMORY = 0x100;
constexpr uint32_t ISC_REQ_EXTENDED_ERROR = 0x4000;
constexpr uint32_t ISC_REQ_STREAM = 0x8000;
constexpr uint32_t ISC_RET_EXTENDED_ERROR = 0x4000;  // the output token holds an alert to send
constexpr uint32_t SECURITY_NATIVE_DREP = 0x10;

// Credentials.
constexpr const char* kUnifiedSecurityPackage = "Microsoft Unified Security Protocol Provider";
constexpr uint32_t SECPKG_CRED_OUTBOUND = 2;
constexpr uint32_t SCHANNEL_CRED_VERSION = 4;
// Enabled-protocol bits (server and client bit of each version). Versions below TLS 1.2 are
// refused whatever is asked: the credentials then offer TLS 1.2 and 1.3 only.
constexpr uint32_t SP_PROT_TLS1_0 = 0x0C0;
constexpr uint32_t SP_PROT_TLS1_1 = 0x300;
constexpr uint32_t SP_PROT_TLS1_2 = 0xC00;
constexpr uint32_t SP_PROT_TLS1_3 = 0x3000;
// The package never verifies the server itself: credentials must say that the caller does.
constexpr uint32_t SCH_CRED_MANUAL_CRED_VALIDATION = 0x8;
constexpr uint32_t SCH_CRED_NO_DEFAULT_CREDS = 0x10;

// Context attributes that can be queried.
constexpr uint32_t SECPKG_ATTR_STREAM_SIZES = 4;
constexpr uint32_t SECPKG_ATTR_REMOTE_CERT_CONTEXT = 0x53;

// Control token: ends the connection; the next handshake step gives the close-notify.
constexpr uint32_t SCHANNEL_SHUTDOWN = 1;

struct SecHandle {
  void* lower = nullptr;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

struct SecBuffer {
  uint32_t cbBuffer = 0;
  uint32_t BufferType = SECBUFFER_EMPTY;
  void* pvBuffer = nullptr;
};

struct SecBufferDesc {
  uint32_t cBuffers = 0;
  SecBuffer* pBuffers = nullptr;
};

struct SecPkgContext_StreamSizes {
  uint32_t cbHeader = 0;
  uint32_t cbTrailer = 0;
  uint32_t cbMaximumMessage = 0;
  uint32_t cBuffers = 0;
  uint32_t cbBlockSize = 0;
};

// Credential record; every field not named here stays zero.
struct SCHANNEL_CRED {
  uint32_t dwVersion = 0;
  uint32_t grbitEnabledProtocols = 0;
  uint32_t dwFlags = 0;
};

// A server certificate as the peer presented it, with the certificates it sent along.
struct CertContext;
// A built chain of a server certificate.
struct CertChainContext;

// The package's operations, reached through the table that InitSecurityInterface gives.
//
// InitializeSecurityContext, first call (context null): a new context for the target name
// (sent as the server name unless it is an IP address); the output token holds the first
// handshake message; SEC_I_CONTINUE_NEEDED. Later calls take the received bytes as a token
// buffer and a second, empty buffer: SEC_E_INCOMPLETE_MESSAGE when they do not hold a whole
// record (nothing consumed), SEC_I_CONTINUE_NEEDED with a token to send (maybe empty), or
// SEC_E_OK when the handshake is done; in both, bytes the step did not consume come back in the
// second buffer as SECBUFFER_EXTRA (the last bytes of the input). A failure may still give a
// token (an alert), flagged by ISC_RET_EXTENDED_ERROR. After SCHANNEL_SHUTDOWN, a call without
// input gives the close-notify. Output tokens are allocated by the package and given back with
// FreeContextBuffer.
//
// DecryptMessage takes the received bytes in the first buffer (SECBUFFER_DATA) and three empty
// ones, and decrypts the first record in place: SEC_E_OK with a SECBUFFER_DATA buffer (its
// plain bytes, perhaps none) and, when bytes follow the record, a SECBUFFER_EXTRA buffer;
// SEC_E_INCOMPLETE_MESSAGE when no whole record is there; SEC_I_CONTEXT_EXPIRED for the peer's
// close-notify; SEC_I_RENEGOTIATE when the server asked for a new handshake (continued with
// InitializeSecurityContext, starting without input).
//
// EncryptMessage takes header, data and trailer buffers that lie back to back (header and
// trailer as large as the stream sizes say) and writes one record over them; the three sizes
// come back as used.
struct SecurityFunctionTable {
  SECURITY_STATUS (*AcquireCredentialsHandle)(const char* package, uint32_t credentialUse,
                                              const SCHANNEL_CRED* authData, CredHandle* credentials);
  SECURITY_STATUS (*FreeCredentialsHandle)(CredHandle* credentials);
  SECURITY_STATUS (*InitializeSecurityContext)(const CredHandle* credentials, CtxtHandle* context,
                                               const char* targetName, uint32_t contextReq,
                                               uint32_t reserved, uint32_t targetDataRep,
                                               SecBufferDesc* input, uint32_t reserved2,
                                               CtxtHandle* newContext, SecBufferDesc* output,
                                               uint32_t* contextAttr);
  SECURITY_STATUS (*DeleteSecurityContext)(CtxtHandle* context);
  SECURITY_STATUS (*FreeContextBuffer)(void* buffer);
  // SECPKG_ATTR_STREAM_SIZES fills a SecPkgContext_StreamSizes; SECPKG_ATTR_REMOTE_CERT_CONTEXT
  // stores a const CertContext* (given back with CertFreeCertificateContext).
  SECURITY_STATUS (*QueryContextAttributes)(CtxtHandle* context, uint32_t attribute, void* buffer);
  SECURITY_STATUS (*ApplyControlToken)(CtxtHandle* context, SecBufferDesc* input);
  SECURITY_STATUS (*EncryptMessage)(CtxtHandle* context, uint32_t qop, SecBufferDesc* message,
                                    uint32_t sequence);
  SECURITY_STATUS (*DecryptMessage)(CtxtHandle* context, SecBufferDesc* message, uint32_t sequence,
                                    uint32_t* qop);
};

// The package library. Null when it cannot be loaded (the TLS library does not start).
struct SecurityLibrary;
SecurityLibrary* LoadSecurityLibrary();
void FreeSecurityLibrary(SecurityLibrary* library);
// The function table of a loaded library; null when it has none.
const SecurityFunctionTable* InitSecurityInterface(SecurityLibrary* library);

// Certificate policy errors.
constexpr int32_t CERT_E_EXPIRED = static_cast<int32_t>(0x800B0101);
constexpr int32_t CERT_E_VALIDITYPERIODNESTING = static_cast<int32_t>(0x800B0102);
constexpr int32_t CERT_E_ROLE = static_cast<int32_t>(0x800B0103);
constexpr int32_t CERT_E_PATHLENCONST = static_cast<int32_t>(0x800B0104);
constexpr int32_t CERT_E_CRITICAL = static_cast<int32_t>(0x800B0105);
constexpr int32_t CERT_E_PURPOSE = static_cast<int32_t>(0x800B0106);
constexpr int32_t CERT_E_ISSUERCHAINING = static_cast<int32_t>(0x800B0107);
constexpr int32_t CERT_E_MALFORMED = static_cast<int32_t>(0x800B0108);
constexpr int32_t CERT_E_UNTRUSTEDROOT = static_cast<int32_t>(0x800B0109);
constexpr int32_t CERT_E_CHAINING = static_cast<int32_t>(0x800B010A);
constexpr int32_t TRUST_E_FAIL = static_cast<int32_t>(0x800B010B);
constexpr int32_t CERT_E_REVOKED = static_cast<int32_t>(0x800B010C);
constexpr int32_t CERT_E_UNTRUSTEDTESTROOT = static_cast<int32_t>(0x800B010D);
constexpr int32_t CERT_E_REVOCATION_FAILURE = static_cast<int32_t>(0x800B010E);
constexpr int32_t CERT_E_CN_NO_MATCH = static_cast<int32_t>(0x800B010F);
constexpr int32_t CERT_E_WRONG_USAGE = static_cast<int32_t>(0x800B0110);

// Usage identifiers that a server certificate may carry (any one of them serves).
constexpr const char* szOID_PKIX_KP_SERVER_AUTH = "1.3.6.1.5.5.7.3.1";
constexpr const char* szOID_SERVER_GATED_CRYPTO = "1.3.6.1.4.1.311.10.3.3";
constexpr const char* szOID_SGC_NETSCAPE = "2.16.840.1.113730.4.1";

void CertFreeCertificateContext(const CertContext* certificate);

// Builds the chain of the certificate, at the current time, to the trust store, with the
// certificates the peer sent as intermediates, for a server-authentication or server-gated
// usage. Answers 0, or a system error number when no chain could be built (2: the trust store
// cannot be read). The chain's own trust problems are found by the policy check.
uint32_t CertGetServerCertificateChain(const CertContext* certificate, CertChainContext** chain);
void CertFreeCertificateChain(CertChainContext* chain);

// The SSL server policy over a built chain: trusted root, validity, usage, and the server name
// (a DNS name, or an IPv4 text matched against the certificate's IP addresses). Answers 0 with
// *policyError 0 (accepted) or a CERT_E_... code; or a system error number when the check
// itself could not run.
uint32_t CertVerifySslServerPolicy(const CertChainContext* chain, const std::string& serverName,
                                   int32_t* policyError);
