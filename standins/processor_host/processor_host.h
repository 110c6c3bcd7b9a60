// The processor host stand-in: answers the host request messages the server builds (every
// family: credit, healthcare, debit, EBT, check, e-check, batch, reversal) with the positional
// replies the server parses. The outcome follows the amount's last two cent digits (see the
// README): 13 declines, 23 approves half when the request allows a partial approval, 99 gives no answer, 33 leaves an e-check without its
// deposit reference; everything else is approved. A batch whose totals password is "999999"
// fails. Every approval, reversal and batch is recorded, in memory and, when asked, in a file.
//
// ProcessorHost is safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/thread_set.h"

namespace processorhost {

// One request as it answers and records it: a plain function of the request message.
using HostAnswerer = std::function<std::optional<std::string>(const std::string& request)>;

// What the host decided about one request, as the record keeps it.
struct HostEvent {
  std::string kind;       // "APPROVAL", "PARTIAL", "REVERSAL", "BATCH"
  std::string ids;        // merchant and terminal ids (the text after "HC42")
  std::string reference;  // the message's reference field: the STAN or the client's RefNo
  char tranCode = ' ';    // first character of the transaction-code field
  long long cents = 0;    // approved amount; for a batch the net total it reported
  std::string authCode;   // the approval code given; for a batch "SUMMARY" or "CLOSE"
};

struct ProcessorOptions {
  std::string recordFile;  // when set, every event is appended to it as one line
  int delayMs = 0;         // every answer waits this long first
};

class ProcessorHost {
 public:
  explicit ProcessorHost(ProcessorOptions options = {});
  ProcessorHost(const ProcessorHost&) = delete;
  ProcessorHost& operator=(const ProcessorHost&) = delete;

  // The reply to one host request message; nothing when the host gives no answer.
  std::optional<std::string> Answer(const std::string& request);

  // Everything recorded so far, in order.
  std::vector<HostEvent> Events() const;
  // Approvals not reversed since: the amount the POS side should have seen approved.
  long long OpenApprovedCents() const;

  HostAnswerer Answerer() {
    return [this](const std::string& request) { return Answer(request); };
  }

 private:
  // An approval the next batch counts.
  struct BatchItem {
    std::string key;     // ids and reference
    std::string family;  // batch group code: "CC", "DB", "EF", "ECA"
    long long cents = 0;
  };
  struct Message;

  std::string AnswerTransaction(const Message& message);
  std::string AnswerReversal(const Message& message);
  std::string AnswerBatch(const Message& message);
  void Record(const HostEvent& event);

  const ProcessorOptions options_;
  mutable std::mutex lock_;
  std::vector<HostEvent> events_;    // guarded by lock_
  std::vector<BatchItem> batch_;     // guarded by lock_
  uint32_t sequence_ = 0;            // reference and approval numbers; guarded by lock_
};

// The process-wide host that AnswerHostRequest uses (no record file, no delay).
ProcessorHost& DefaultProcessorHost();
// The plain function: the default host's answer to one request message.
std::optional<std::string> AnswerHostRequest(const std::string& request);

// A record file's events (lines as ProcessorHost writes them); empty when it cannot be read.
std::vector<HostEvent> ReadRecordFile(const std::string& path);

// Serves a host over TCP on loopback: each request is "<length>\n<bytes>", each answer
// "A<length>\n<bytes>" or "N\n" for none; several requests may follow on one connection.
// The server runs its own threads from construction to destruction.
class ProcessorHostServer {
 public:
  // port 0 takes a free one.
  ProcessorHostServer(HostAnswerer answerer, uint16_t port = 0);
  ~ProcessorHostServer();
  ProcessorHostServer(const ProcessorHostServer&) = delete;
  ProcessorHostServer& operator=(const ProcessorHostServer&) = delete;

  bool Ok() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }

 private:
  void AcceptLoop();
  void Serve(int socket);

  HostAnswerer answerer_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  testsupport::ThreadSet servers_;  // one per connection
};

// An answerer that asks a ProcessorHostServer (one connection per request); no answer when the
// server cannot be reached.
HostAnswerer RemoteProcessorHost(const std::string& address, uint16_t port);

}  // namespace processorhost
