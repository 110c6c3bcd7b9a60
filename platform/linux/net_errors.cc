/*
 * Translates errno values and getaddrinfo results into Winsock numbers and keeps the last one
 * recorded for each thread. The two translators only compute a number; it becomes visible through
 * NetLastError once the caller passes it to SetNetLastError. Nothing here clears the stored number
 * on success, so it means something only right after a call has reported failure.
 */
#include "platform/linux/net_errors.h"

#include <netdb.h>

#include <cerrno>

#include "platform/net.h"

namespace {
// One per thread, so a failure on one thread cannot replace the number another is about to read.
// It starts at 0.
thread_local int t_lastError = 0;
}

void SetNetLastError(int wsaError) { t_lastError = wsaError; }

int NetLastError() { return t_lastError; }

// Several errno values share one number, so the result cannot be mapped back: EMFILE and ENFILE
// both give WSAEMFILE. Values without a case, such as EIO, come out as WSAEINVAL.
int WsaErrorFromErrno(int errnoValue, bool timedOut) {
  switch (errnoValue) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;  // a closed handle is no socket to Winsock
    case EACCES: return WSAEACCES;
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return timedOut ? WSAETIMEDOUT : WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a non-blocking connect under way
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;  // a send after the peer reset or closed the connection
    case ENOBUFS: return WSAENOBUFS;
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSAEINVAL;
  }
}

// EAI_SYSTEM means the reason is in errno, so the caller must take errno straight after
// getaddrinfo. Resolver failures without a case give WSANO_RECOVERY.
int WsaErrorFromResolver(int resolverError, int errnoValue) {
  switch (resolverError) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return WsaErrorFromErrno(errnoValue);
    default: return WSANO_RECOVERY;
  }
}
