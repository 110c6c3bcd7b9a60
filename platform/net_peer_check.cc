// The connection test that the server's connections and the client socket share, decided on
// the Winsock numbers alone.
#include "platform/net.h"

namespace {

bool PeekErrorMeansConnected(int error) {
  switch (error) {
    case WSAEINPROGRESS:
      return true;
    case WSAECONNRESET:
    case WSAEINTR:
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAENOTSOCK:
    case WSAEMSGSIZE:
    case WSAEOPNOTSUPP:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAEISCONN:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool NetIsPeerConnected(SocketHandle s) {
  NetReadiness ready;
  if (NetSelect(s, true, false, false, 0, 0, &ready) == kSocketError) {
    const int error = NetLastError();
    if (error == WSAENOTSOCK || error == WSAENETDOWN || error == WSANOTINITIALISED) return false;
  }
  NetSetNonBlocking(s, true);
  char byte = 0;
  const int peeked = NetRecv(s, &byte, 1, kNetMsgPeek);
  const int error = peeked == kSocketError ? NetLastError() : 0;
  NetSetNonBlocking(s, false);

  if (peeked > 0) return true;
  if (peeked == 0 || error == WSAEWOULDBLOCK) return !ready.readable;  // readable and empty: closed
  return PeekErrorMeansConnected(error);
}
