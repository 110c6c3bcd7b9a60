// The queues the kernel keeps for IPv4 sockets, as /proc/net/tcp shows them: for tests that must
// know what has arrived or been taken rather than wait and hope. Any thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace testsupport {

// "ADDR:PORT" as /proc/net/tcp shows a socket's end.
std::string ProcTcpEnd(const sockaddr_in& end);

// The two queue figures /proc/net/tcp shows for the socket with these ends: the bytes sent but
// not acknowledged, and the bytes received but not read (for a listener: the connections
// waiting to be accepted). False when none is listed.
bool TcpQueues(const std::string& local, const std::string& remote, unsigned long& tx, unsigned long& rx);

// The connections waiting to be accepted by the listener on the address and port; -1 when
// nothing listens there.
long WaitingToBeAccepted(const sockaddr_in& listener);
long WaitingToBeAccepted(const std::string& address, uint16_t port);

}  // namespace testsupport
