// Stream sockets over IPv4: the few socket calls the subsystems make, with their failures
// reported as the Winsock error numbers the subsystems decide on (10035 would block, 10054
// reset, 10061 refused ...). No system error number leaks upward.
//
// Every call is safe from any thread; a socket itself is used by one thread at a time, except
// that shutting down a listening socket wakes a thread blocked in NetAccept on it.
#pragma once

#include <cstdint>
#include <string>

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kSocketError = -1;

// Winsock error numbers.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

constexpr uint16_t kAddressFamilyInet = 2;
constexpr uint32_t kInaddrAny = 0;

// An IPv4 socket address as the socket calls take it: 16 bytes, port and address in network
// byte order.
struct NetAddressV4 {
  uint16_t family = kAddressFamilyInet;
  uint16_t portNetOrder = 0;
  uint32_t addressNetOrder = 0;
  uint8_t zero[8] = {};
};
static_assert(sizeof(NetAddressV4) == 16);

enum class NetShutdownHow { kReceive, kSend, kBoth };

// Flags of NetSend and NetRecv.
constexpr int kNetMsgPeek = 1;

// The socket library. Start-up answers 0 or a Winsock start-up failure number; each successful
// start-up is matched by one cleanup.
int NetStartup(uint8_t majorVersion, uint8_t minorVersion);
void NetCleanup();

// The Winsock number of the calling thread's last failed socket call.
int NetLastError();

uint16_t NetHostToNetworkShort(uint16_t value);
uint16_t NetNetworkToHostShort(uint16_t value);
// Dotted text of an address; the address of a dotted text, or 0xFFFFFFFF when it is none.
std::string NetAddressText(uint32_t addressNetOrder);
uint32_t NetParseAddress(const std::string& dotted);
// The first IPv4 address of a host name (network order); false with NetLastError set.
bool NetResolveHost(const std::string& name, uint32_t* addressNetOrder);

// The calls below answer as the socket calls do: kSocketError (or kInvalidSocket) on failure,
// with NetLastError giving the reason.
SocketHandle NetCreateStreamSocket(int protocol);
int NetClose(SocketHandle s);
int NetShutdown(SocketHandle s, NetShutdownHow how);
int NetBind(SocketHandle s, const NetAddressV4& address);
// The system's largest backlog (Winsock's SOMAXCONN); the system caps any larger number.
constexpr int kNetMaxBacklog = 0x7fffffff;
int NetListen(SocketHandle s, int backlog);
// The address a socket is bound to (the port the system chose for port 0).
int NetGetSocketName(SocketHandle s, NetAddressV4* address);
// Blocks until a connection arrives, the socket is shut down, or it fails.
SocketHandle NetAccept(SocketHandle s, NetAddressV4* peer);
int NetConnect(SocketHandle s, const NetAddressV4& address);
// One send call; never raises a signal when the peer has gone.
int NetSend(SocketHandle s, const void* data, int length, int flags);
int NetRecv(SocketHandle s, void* buffer, int size, int flags);
int NetSetNonBlocking(SocketHandle s, bool nonBlocking);
int NetSetReceiveTimeout(SocketHandle s, uint32_t milliseconds);
int NetSetSendTimeout(SocketHandle s, uint32_t milliseconds);
// With on and 0 seconds, closing the socket resets the connection instead of ending it.
int NetSetLinger(SocketHandle s, bool on, int seconds);
// Bytes that can be read without blocking.
int NetPendingBytes(SocketHandle s, uint32_t* count);

// Waits up to the time for the socket to become readable, writable or to report an exception
// (only the conditions asked for). Answers the number of conditions met (0 on time-out) or
// kSocketError; each out flag tells its condition.
struct NetReadiness {
  bool readable = false;
  bool writable = false;
  bool exception = false;
};
int NetSelect(SocketHandle s, bool wantRead, bool wantWrite, bool wantException, long seconds,
              long microseconds, NetReadiness* ready);

class Waitable;
// Waits up to the time for the socket to become readable (data, closed or failed) or for the
// object to be signalled, whichever comes first; the object is only tested, never consumed.
// Answers 1 when the socket is readable, 0 on time-out or signal, or kSocketError.
int NetWaitReadableOrSignalled(SocketHandle s, Waitable& object, uint32_t timeoutMs);

// What a connected socket knows of its peer at this moment, without reading or waiting: still
// there; closed its sending side (end of stream waits, also behind unread bytes); or the
// connection was reset or failed.
enum class NetPeerState { kConnected, kClosed, kReset };
NetPeerState NetPeerStateNow(SocketHandle s);

// Raises the process's limit of open descriptors (every socket takes one) to the most the system
// lets it have; false when the limit could not be read or set.
bool NetRaiseDescriptorLimit();

// Whether the peer of a connected socket is still there, by the Winsock rules: a readability
// test, a non-blocking one-byte peek, and the decision on the peek's error number. Leaves the
// socket in blocking mode.
bool NetIsPeerConnected(SocketHandle s);
