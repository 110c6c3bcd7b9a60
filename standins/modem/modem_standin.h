// A Hayes-style modem on the simulated serial line (platform/serial_sim_wire.h), with the
// processor's dial-in host behind it. It listens on a Unix socket, serves one computer at a
// time, answers AT commands (echo until E0, verbose result words), dials ("ATDT", with or
// without a prefix), and once connected plays the dial-in host: ENQ, the request frame read and
// checked, ACK or NAK, the response frame with the responder's answer (none when it has none), a resend on NAK, and ENQ
// again after the computer's ACK. "+++" with guard times and "ATH0" hang up, and so does DTR
// dropping (unless told to ignore it). Faults come from ModemOptions.
//
// Start, Stop and Disconnect: one controlling thread. The records of what it saw are safe to
// read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace modem {

struct ModemOptions {
  bool dsrOff = false;             // no modem on the port
  bool ctsOff = false;             // no flow control
  bool silent = false;             // no answer to AT
  bool setupErrorAfterInit = false;  // "ERROR" to every set-up string after the first
  std::string dialResult;          // a failing result word to every dial ("BUSY" ...)
  bool dialSilent = false;         // no answer to a dial
  bool connectWithoutCarrier = false;  // "CONNECT" while the carrier stays off
  bool ignoreDtr = false;          // DTR dropping does not hang up
  bool noEnq = false;              // the host never sends ENQ
  int badCrcResponses = 0;         // the first n responses carry a wrong CRC
  int nakRequests = 0;             // the first n requests are answered NAK
  bool dropCarrier = false;        // the carrier drops after the request is acknowledged
  bool garbage = false;            // line noise before the ENQ and between the frames
  bool cutFrame = false;           // a frame cut short before the response
  bool flood = false;              // a flood of noise in place of the response
  bool noResponse = false;         // the response never comes
  bool hangUpAfterExchange = false;  // the host ends the call after each exchange
};

// What the modem has seen on the line.
struct ModemLog {
  std::vector<std::string> commands;  // command lines in the order typed
  std::vector<std::string> requests;  // host messages of the request frames with a good CRC
  std::vector<uint16_t> requestIds;
  int calls = 0;       // connections made
  int acks = 0;        // ACK frames from the computer
  int naks = 0;        // NAK frames from the computer
  int dtrHangups = 0;
  int escapes = 0;     // "+++" escapes recognised
  bool carrier = false;
};

// The host's answer to one host request message; nothing when the host gives no answer.
using HostResponder = std::function<std::optional<std::string>(const std::string& request)>;

// Reads the program's flags (see the README); false with the reason for a bad one.
// processorPort: the processor host program's TCP port on loopback, 0 for the host in-process;
// printEvents: "--print-events", the program tells its requests and hang-ups.
bool ParseModemArguments(int argc, char** argv, ModemOptions& options, std::string& socketPath,
                         int& processorPort, bool& printEvents, std::string& error);

class ModemStandIn {
 public:
  ModemStandIn(ModemOptions options, HostResponder responder);
  ~ModemStandIn();
  ModemStandIn(const ModemStandIn&) = delete;
  ModemStandIn& operator=(const ModemStandIn&) = delete;

  // Listens on the socket path (replacing a stale socket file); false when it cannot.
  bool Start(const std::string& socketPath);
  void Stop();
  // Cuts the cable to the present computer for good: every line drops at its end, and no
  // computer connects again.
  void Disconnect();

  // A copy of what it has seen so far.
  ModemLog Seen();

 private:
  struct Session;
  void Loop();
  void Serve(int fd);

  const ModemOptions options_;
  const HostResponder responder_;
  std::string socketPath_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> disconnect_{false};
  std::thread thread_;

  void Note(const std::function<void(ModemLog&)>& change);

  std::mutex mutex_;
  ModemLog log_;  // guarded by mutex_
};

}  // namespace modem
