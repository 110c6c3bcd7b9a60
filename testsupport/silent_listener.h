// A loopback listener whose accept queue is full, so that the system answers no further
// connection request: a host that never completes a connect, for tests of connect time-outs.
// Used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class SilentListener {
 public:
  // Listens on the address and port (0: a free one) and fills the queue.
  explicit SilentListener(const std::string& address = "127.0.0.1", uint16_t port = 0);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  // Listening, with the kernel saying the queue is full.
  bool Ok() const { return full_; }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
  bool full_ = false;
};

}  // namespace testsupport
