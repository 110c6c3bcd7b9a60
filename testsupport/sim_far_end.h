// The far end of a simulated serial line for tests, driven by hand: it listens on a Unix
// socket, takes one connection, and shows the data and modem lines the computer sent. One
// thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_sim_wire.h"

namespace testsupport {

class SimFarEnd {
 public:
  explicit SimFarEnd(const std::string& socketPath);
  ~SimFarEnd();
  SimFarEnd(const SimFarEnd&) = delete;
  SimFarEnd& operator=(const SimFarEnd&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  // Takes the waiting connection; false when none comes within the time.
  bool Accept(int timeoutMs = 2000);
  // The modem's lines that are on (simwire bits), all at once.
  void SendLines(uint8_t lines);
  void SendData(const std::string& bytes);
  // Takes in what arrives during the time.
  void Pump(int ms);
  // Cuts the cable.
  void Hangup();

  std::string data;        // data bytes received so far
  uint8_t lines = 0;       // the computer's lines as last sent
  int lineMessages = 0;

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  simwire::Decoder decoder_;
};

}  // namespace testsupport
