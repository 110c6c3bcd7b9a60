/*
 * Finds a socket's row in /proc/net/tcp by comparing the text of both its ends, and takes the
 * queue sizes from it. A listener is looked up with an all-zero remote end, and its receive figure
 * is the accept queue.
 */
#include "testsupport/tcp_queues.h"

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>

namespace testsupport {

std::string ProcTcpEnd(const sockaddr_in& end) {
  char text[16];
  snprintf(text, sizeof(text), "%08X:%04X", static_cast<unsigned>(end.sin_addr.s_addr),
           static_cast<unsigned>(ntohs(end.sin_port)));
  return text;
}

bool TcpQueues(const std::string& local, const std::string& remote, unsigned long& tx, unsigned long& rx) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    char sl[16], l[32], r[32], st[8];
    // Rows that do not match overwrite tx and rx too, so they count only when the result is true.
    if (sscanf(line.c_str(), "%15s %31s %31s %7s %lx:%lx", sl, l, r, st, &tx, &rx) == 6 && local == l &&
        remote == r) {
      return true;
    }
  }
  return false;
}

long WaitingToBeAccepted(const sockaddr_in& listener) {
  const sockaddr_in none{};
  unsigned long unsent = 0, waiting = 0;
  if (!TcpQueues(ProcTcpEnd(listener), ProcTcpEnd(none), unsent, waiting)) return -1;
  return static_cast<long>(waiting);
}

long WaitingToBeAccepted(const std::string& address, uint16_t port) {
  sockaddr_in listener{};
  listener.sin_family = AF_INET;
  listener.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &listener.sin_addr) != 1) return -1;
  return WaitingToBeAccepted(listener);
}

}  // namespace testsupport
