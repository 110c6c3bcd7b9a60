/*
 * Carries out Winsock-style socket calls with Linux system calls. Addresses arrive as
 * NetAddressV4, become sockaddr_in for the kernel and are converted back on the way out, with port
 * and address in network order throughout. When a system call fails, Check or Fail usually turns
 * errno into a Winsock number, stores it for the thread and returns kSocketError, so the caller
 * must read it before a later failure on that thread replaces it. Waiting is done with poll, and
 * one wait adds an eventfd so that an in-process object can end it too.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/net_errors.h"
#include "platform/sync.h"

namespace {

// A failed fcntl counts as not blocking, so Fail then reports EAGAIN as would-block rather than as
// a time-out.
bool IsBlocking(SocketHandle s) {
  const int flags = fcntl(s, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// Records the failure of the call that just returned -1; a blocking socket that answers EAGAIN
// ran into its time-out.
int Fail(SocketHandle s = kInvalidSocket) {
  // Copied first, because the fcntl inside IsBlocking may overwrite errno.
  const int error = errno;
  const bool timedOut = error == EAGAIN && s != kInvalidSocket && IsBlocking(s);
  SetNetLastError(WsaErrorFromErrno(error, timedOut));
  return kSocketError;
}

// Lets zero and positive results through, so byte counts and descriptors survive. Pass the socket
// for calls that can time out; without it EAGAIN becomes WSAEWOULDBLOCK.
int Check(int result, SocketHandle s = kInvalidSocket) { return result < 0 ? Fail(s) : result; }

sockaddr_in ToSockaddr(const NetAddressV4& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = address.portNetOrder;
  in.sin_addr.s_addr = address.addressNetOrder;
  return in;
}

void FromSockaddr(const sockaddr_in& in, NetAddressV4* address) {
  *address = NetAddressV4{};
  address->family = kAddressFamilyInet;
  address->portNetOrder = in.sin_port;
  address->addressNetOrder = in.sin_addr.s_addr;
}

// Any flag other than kNetMsgPeek is dropped without an error.
int ToSystemFlags(int flags) { return (flags & kNetMsgPeek) ? MSG_PEEK : 0; }

// Splits the time because tv_usec must stay below one million: 2500 ms becomes 2 s and 500000 us.
// Zero switches the time-out off.
int SetTimeoutOption(SocketHandle s, int option, uint32_t milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  return Check(setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv));
}

}  // namespace

// Nothing to start on this system; the calls keep the shape the subsystems expect.
int NetStartup(uint8_t, uint8_t) { return 0; }
void NetCleanup() {}

uint16_t NetHostToNetworkShort(uint16_t value) { return htons(value); }
uint16_t NetNetworkToHostShort(uint16_t value) { return ntohs(value); }

std::string NetAddressText(uint32_t addressNetOrder) {
  in_addr in{};
  in.s_addr = addressNetOrder;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &in, text, sizeof text) ? text : "";
}

uint32_t NetParseAddress(const std::string& dotted) {
  in_addr in{};
  return inet_pton(AF_INET, dotted.c_str(), &in) == 1 ? in.s_addr : 0xFFFFFFFFu;
}

bool NetResolveHost(const std::string& name, uint32_t* addressNetOrder) {
  addrinfo hints{};
  // Asking for IPv4 alone is what makes the sockaddr_in cast below valid; naming one socket type
  // avoids repeated entries for the same address.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr) {
    SetNetLastError(result != 0 ? WsaErrorFromResolver(result, errno) : WSANO_DATA);
    return false;
  }
  *addressNetOrder = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

SocketHandle NetCreateStreamSocket(int protocol) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  return s < 0 ? Fail() : s;
}

int NetClose(SocketHandle s) { return Check(close(s)); }

int NetShutdown(SocketHandle s, NetShutdownHow how) {
  const int systemHow = how == NetShutdownHow::kReceive ? SHUT_RD : how == NetShutdownHow::kSend ? SHUT_WR : SHUT_RDWR;
  return Check(shutdown(s, systemHow));
}

int NetBind(SocketHandle s, const NetAddressV4& address) {
  // A restarted server must get its port back while old connections linger in TIME_WAIT.
  const int on = 1;
  // Has to come before bind to have an effect on it. The result is not checked, so a failure here
  // does not stop the bind.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in in = ToSockaddr(address);
  return Check(bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in));
}

int NetListen(SocketHandle s, int backlog) { return Check(listen(s, backlog)); }

int NetGetSocketName(SocketHandle s, NetAddressV4* address) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&in), &length) < 0) return Fail();
  FromSockaddr(in, address);
  return 0;
}

SocketHandle NetAccept(SocketHandle s, NetAddressV4* peer) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  int accepted;
  do {
    // On Linux the new socket does not inherit O_NONBLOCK from the listening one, so it starts out
    // blocking.
    accepted = accept4(s, reinterpret_cast<sockaddr*>(&in), &length, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  // The listening socket is passed so that EAGAIN after its receive time-out reads as
  // WSAETIMEDOUT.
  if (accepted < 0) return Fail(s);
  if (peer) FromSockaddr(in, peer);
  return accepted;
}

// On a non-blocking socket a connection under way returns kSocketError with WSAEWOULDBLOCK;
// NetSelect can then wait for it to become writable or fail.
int NetConnect(SocketHandle s, const NetAddressV4& address) {
  const sockaddr_in in = ToSockaddr(address);
  return Check(connect(s, reinterpret_cast<const sockaddr*>(&in), sizeof in), s);
}

int NetSend(SocketHandle s, const void* data, int length, int flags) {
  // MSG_NOSIGNAL turns a send on a broken connection into EPIPE instead of a SIGPIPE that would
  // end the process. The count returned may be less than length.
  return Check(static_cast<int>(send(s, data, length < 0 ? 0 : length, ToSystemFlags(flags) | MSG_NOSIGNAL)), s);
}

// Returns 0 once the peer has finished sending. A negative size is taken as 0, since it would
// otherwise convert to a huge size_t.
int NetRecv(SocketHandle s, void* buffer, int size, int flags) {
  return Check(static_cast<int>(recv(s, buffer, size < 0 ? 0 : size, ToSystemFlags(flags))), s);
}

int NetSetNonBlocking(SocketHandle s, bool nonBlocking) {
  const int flags = fcntl(s, F_GETFL);
  if (flags < 0) return Fail();
  return Check(fcntl(s, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)));
}

namespace {

// Wakes a poll through an eventfd when the object it is attached to may have been signalled.
class EventFdWake : public WaitNotify {
 public:
  explicit EventFdWake(int fd) : fd_(fd) {}
  void Notify() override {
    // An eventfd adds an eight-byte value to its counter and stays readable while that is above
    // zero, so a notification that comes before poll starts still ends it.
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

}  // namespace

// Returns 1 when the socket has data, an end or an error to report, 0 on a time-out or when only
// the object woke the wait, and kSocketError on failure.
int NetWaitReadableOrSignalled(SocketHandle s, Waitable& object, uint32_t timeoutMs) {
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return Fail();
  EventFdWake wake(wakeFd);
  // Attached before IsSignalled is asked: a signal arriving between the two then still reaches the
  // eventfd, where the opposite order would lose it.
  object.AddWaiter(&wake);
  int result = 0;
  if (!object.IsSignalled()) {
    pollfd entries[2] = {{s, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // Values beyond the int range wait without limit: 5000 stays 5000, while 0xFFFFFFFF becomes
    // -1.
    const int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    int ready;
    do {
      ready = poll(entries, 2, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
      result = Fail();
    } else if (entries[0].revents & POLLNVAL) {
      SetNetLastError(WSAENOTSOCK);
      result = kSocketError;
    } else if (entries[0].revents != 0) {
      result = 1;
    }
  }
  // Detach before the descriptor is closed and wake leaves scope, or a late Notify would write to
  // a closed or reused descriptor.
  object.RemoveWaiter(&wake);
  close(wakeFd);
  return result;
}

// Looks without waiting. Errors and full hang-ups are reported by poll even though only POLLRDHUP
// is asked for, and they outrank a peer that has merely stopped sending.
NetPeerState NetPeerStateNow(SocketHandle s) {
  pollfd entry{s, POLLRDHUP, 0};
  if (poll(&entry, 1, 0) < 0) return NetPeerState::kReset;
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return NetPeerState::kReset;
  return (entry.revents & POLLRDHUP) ? NetPeerState::kClosed : NetPeerState::kConnected;
}

// Raises the soft limit to the hard one, which needs no privilege.
bool NetRaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int NetSetReceiveTimeout(SocketHandle s, uint32_t milliseconds) { return SetTimeoutOption(s, SO_RCVTIMEO, milliseconds); }
int NetSetSendTimeout(SocketHandle s, uint32_t milliseconds) { return SetTimeoutOption(s, SO_SNDTIMEO, milliseconds); }

// Switched on with zero seconds, closing drops unsent data and resets the connection.
int NetSetLinger(SocketHandle s, bool on, int seconds) {
  linger value{};
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  return Check(setsockopt(s, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

int NetPendingBytes(SocketHandle s, uint32_t* count) {
  int pending = 0;
  if (ioctl(s, FIONREAD, &pending) < 0) return Fail();
  *count = static_cast<uint32_t>(pending);
  return 0;
}

int NetSelect(SocketHandle s, bool wantRead, bool wantWrite, bool wantException, long seconds,
              long microseconds, NetReadiness* ready) {
  *ready = NetReadiness{};
  pollfd entry{};
  entry.fd = s;
  entry.events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0) | (wantException ? POLLPRI : 0));
  // Microseconds round up so that a short wait does not turn into none: 1 s and 1 us give 1001 ms,
  // while 0 and 0 give an immediate look.
  const long timeoutMs = seconds * 1000 + (microseconds + 999) / 1000;
  const int result = poll(&entry, 1, static_cast<int>(timeoutMs));
  if (result < 0) return Fail();
  if (entry.revents & POLLNVAL) {
    SetNetLastError(WSAENOTSOCK);
    return kSocketError;
  }
  const bool failed = (entry.revents & POLLERR) != 0;
  // As with Winsock select: a closed or failed connection reads (the read tells why), and a
  // connection attempt that failed is an exception, not writable.
  ready->readable = wantRead && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  ready->writable = wantWrite && (entry.revents & POLLOUT) != 0 && !failed;
  ready->exception = wantException && ((entry.revents & POLLPRI) != 0 || failed);
  // Counts conditions, not sockets: a refused connection with all three wanted is readable and an
  // exception, giving 2.
  return int(ready->readable) + int(ready->writable) + int(ready->exception);
}
