/*
 * Carries out the reads, writes and state queries of one accepted connection on its Socket. By
 * default Serve reads a line, discards the rest and says goodbye, while Refuse waits for some
 * input and turns the client away. The receive methods answer 0 for a wait that ran out as well as
 * for a closed peer, so a caller needing the difference must ask for the connection's state.
 */
#include "clientserver/ws_connection.h"

#include <cstring>

namespace {
const char kGoodbye[] = "Connect Successful ... Now Disconnecting.";
const char kTooMany[] = "Too Many Connections, Please Try Later.";
}  // namespace

void WSConnection::Serve() {
  char line[100];
  if (ReadLine(line, sizeof line) > 0) {
    Drain();
    SendString(kGoodbye);
  }
}

void WSConnection::Refuse() {
  char buffer[255];
  if (Receive(buffer, sizeof buffer) > 0) SendString(kTooMany);
}

int WSConnection::SendData(const char* data, int length, int flags) {
  if (length < 0) length = static_cast<int>(std::strlen(data));
  return NetSend(Socket, data, length, flags);
}

int WSConnection::ReceiveWait(char* buffer, int size, int seconds) {
  if (seconds > 0 && ReadTimedOut(seconds, 0)) return 0;
  return NetRecv(Socket, buffer, size, 0);
}

int WSConnection::ReceiveWaitOrSignal(char* buffer, int size, int seconds, Waitable& wake) {
  // Any result but 1 counts as no data, so a timeout, a signal and a failed wait all answer 0.
  if (NetWaitReadableOrSignalled(Socket, wake, static_cast<uint32_t>(seconds) * 1000u) != 1) {
    wake.TryAcquire();  // the caller looks at what the signal announced next
    return 0;
  }
  return NetRecv(Socket, buffer, size, 0);
}

void WSConnection::SetReceiveTimeout(uint32_t milliseconds) { NetSetReceiveTimeout(Socket, milliseconds); }

void WSConnection::SetSendTimeout(uint32_t milliseconds) { NetSetSendTimeout(Socket, milliseconds); }

void WSConnection::SetNonBlocking(bool nonBlocking) {
  NonBlocking = nonBlocking;
  NetSetNonBlocking(Socket, nonBlocking);
}

int WSConnection::ReadLineWait(char* buffer, int size, int seconds) {
  int total = 0;
  if (size <= 0) return 0;
  buffer[0] = '\0';
  while (total < size - 1) {
    if (seconds > 0 && ReadTimedOut(seconds, 0)) break;
    char* at = buffer + total;
    // Peeking leaves the bytes in the socket, so only those up to the line end are then taken.
    // With "AB\r\nCD" waiting, the match is at index 2, four bytes are consumed and "CD" stays for
    // the next read.
    const int peeked = NetRecv(Socket, at, size - 1 - total, kNetMsgPeek);
    if (peeked <= 0) break;
    int take = peeked;
    bool lineEnd = false;
    for (int i = 0; i + 1 < peeked; ++i) {
      if (at[i] == '\r' && at[i + 1] == '\n') {
        take = i + 2;
        lineEnd = true;
        break;
      }
    }
    const int consumed = NetRecv(Socket, at, take, 0);
    if (consumed <= 0) break;
    total += consumed;
    buffer[total] = '\0';
    if (lineEnd) break;
  }
  return total;
}

std::string WSConnection::GetPeerAddress() const { return NetAddressText(PeerAddress.addressNetOrder); }

bool WSConnection::HasPendingData() const {
  uint32_t pending = 0;
  return NetPendingBytes(Socket, &pending) == 0 && pending > 0;
}

int WSConnection::Drain() {
  char discard[256];
  // Checked before each receive, which could otherwise block on an empty socket.
  while (HasPendingData()) {
    if (NetRecv(Socket, discard, sizeof discard, 0) <= 0) break;
  }
  return 0;
}

bool WSConnection::ReadTimedOut(long seconds, long microseconds) const {
  NetReadiness ready;
  return NetSelect(Socket, true, false, false, seconds, microseconds, &ready) <= 0 || !ready.readable;
}

bool WSConnection::IsConnected() const { return NetIsPeerConnected(Socket); }
