// The far end of a simulated serial line for tests, driven by hand: it listens on a Unix
// socket, takes one connection on a thread of its own and tells it the modem's first lines at
// once, as a modem does, then shows the data and lines the computer sent. After Accept, one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "platform/serial_sim_wire.h"

namespace testsupport {

class SimFarEnd {
 public:
  SimFarEnd(const std::string& socketPath, uint8_t firstLines);
  ~SimFarEnd();
  SimFarEnd(const SimFarEnd&) = delete;
  SimFarEnd& operator=(const SimFarEnd&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  // Waits for the connection; false when none came within five seconds.
  bool Accept();
  // The modem's lines that are on (simwire bits), all at once.
  void SendLines(uint8_t lines);
  void SendData(const std::string& bytes);
  // Takes in what arrives during the time.
  void Pump(int ms);
  // Cuts the cable for good: nothing listens on the socket any more.
  void Hangup();

  std::string data;        // data bytes received so far
  uint8_t lines = 0;       // the computer's lines as last sent
  int lineMessages = 0;

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  std::thread acceptor_;
  simwire::Decoder decoder_;
};

}  // namespace testsupport
