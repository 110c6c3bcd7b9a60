/*
 * Runs one background thread that accepts a connection, serves it to its end and then accepts the
 * next. Incoming bytes are decoded into data and line states; data goes to the AT command reader
 * or to the host's frame reader, depending on the mode. Replies are queued in the session's wire
 * buffer and sent at the start of the next pass, and delayed ones wait as timers until Tick runs
 * them. Session state belongs to that thread and has no lock; other threads reach it only through
 * the two atomic flags and the log behind its mutex.
 */
#include "standins/modem/modem_standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/serial_sim_wire.h"
#include "standins/modem/dialin_host.h"

namespace modem {
namespace {

constexpr int kGuardMs = 80;          // S12=4: four fiftieths of a second
constexpr int kResultDelayMs = 50;    // from the dial command to its result
constexpr int kEnqDelayMs = 100;      // from CONNECT, and from an exchange's ACK, to the ENQ
constexpr int kResponseDelayMs = 150;  // the host's think time, longer than the computer's settling
constexpr size_t kFloodBytes = 64 * 1024;
constexpr char kNoise[] = "\xff\x7f LINE NOISE \x90\x98";
constexpr uint8_t kEnq = 0x05;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// One computer's connection: the modem's state and what it has scheduled.
struct ModemStandIn::Session {
  // In kOnlineCommand the call is still up, but bytes are read as commands.
  enum class Mode { kCommand, kData, kOnlineCommand };

  ModemStandIn& owner;
  const ModemOptions& options;
  int fd;
  Mode mode = Mode::kCommand;
  bool echo = true;
  uint8_t computerLines = 0;
  bool carrier = false;
  std::string commandLine;
  int setupCount = 0;
  // Both counts start afresh with each connection, so a computer that reconnects meets the same
  // faults again.
  int badCrcLeft;
  int nakLeft;
  HostFrameReader reader;
  // The response with its true CRC, kept for a resend until the computer's ACK clears it.
  std::string lastResponse;
  int64_t lastDataAt = 0;
  int plusCount = 0;
  int64_t plusAt = 0;
  std::vector<std::pair<int64_t, std::function<void()>>> timers;
  std::string wire;

  Session(ModemStandIn& o, int f)
      : owner(o), options(o.options_), fd(f), badCrcLeft(o.options_.badCrcResponses), nakLeft(o.options_.nakRequests) {}

  // Actions run from Tick on the session's own thread, so they may capture this; they are
  // destroyed with the session.
  void After(int ms, std::function<void()> action) { timers.emplace_back(NowMs() + ms, std::move(action)); }

  void SendLines() {
    uint8_t lines = 0;
    if (!options.dsrOff) lines |= simwire::kDsr;
    if (!options.ctsOff) lines |= simwire::kCts;
    if (carrier) lines |= simwire::kCarrier;
    simwire::AppendLines(wire, lines);
  }
  void Send(const std::string& bytes) { simwire::AppendData(wire, bytes); }
  void Result(const std::string& word) { Send("\r\n" + word + "\r\n"); }

  void SetCarrier(bool on) {
    carrier = on;
    owner.Note([on](ModemLog& log) { log.carrier = on; });
    SendLines();
  }

  // The call ends: back to command mode; the scheduled host actions are dropped.
  void HangUp() {
    timers.clear();
    mode = Mode::kCommand;
    plusCount = 0;
    // Without a call no line state is sent, so "ATH" on an idle modem only answers OK.
    if (carrier) SetCarrier(false);
  }

  void OnLines(uint8_t lines) {
    // Only the fall of DTR counts: a computer that has not raised it yet cannot hang up by leaving
    // it low.
    const bool dtrDropped = (computerLines & simwire::kDtr) && !(lines & simwire::kDtr);
    computerLines = lines;
    if (!dtrDropped || options.ignoreDtr) return;
    HangUp();
    owner.Note([](ModemLog& log) { ++log.dtrHangups; });
    Result("OK");
  }

  void OnData(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (mode == Mode::kData)
        OnDataByte(bytes[i]);
      else
        OnCommandByte(static_cast<char>(bytes[i]));
    }
  }

  void OnCommandByte(char c) {
    // The echo precedes the command's effect, so "ATE0" and its carriage return are still echoed.
    if (echo && !options.silent) Send(std::string(1, c));
    // A line feed is not stored; otherwise the one after "AT\r\n" would begin the next line and
    // spoil its "AT" test.
    if (c == '\n') return;
    if (c != '\r') {
      commandLine += c;
      return;
    }
    const std::string line = commandLine;
    commandLine.clear();
    if (line.empty()) return;
    // Recorded before the checks below, so the log also holds lines that get no answer.
    owner.Note([&line](ModemLog& log) { log.commands.push_back(line); });
    const std::string upper = Upper(line);
    if (options.silent || upper.rfind("AT", 0) != 0) return;
    RunCommands(upper.substr(2));
  }

  // Works through the text after "AT" and gives one result for the whole line. In "&F1E0S7=60",
  // &F1 turns the echo on and counts a set-up, E0 turns the echo off, and S7=60 is read past
  // without effect.
  void RunCommands(const std::string& body) {
    bool error = false;
    size_t i = 0;
    // Reads the digits at i and moves past them; with no digits the value is 0, so a bare "E" acts
    // as "E0".
    const auto number = [&] {
      int value = 0;
      while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) value = value * 10 + (body[i++] - '0');
      return value;
    };
    while (i < body.size()) {
      const char c = body[i++];
      if (c == '&' || c == '$' || c == '%' || c == '\\') {
        const char which = i < body.size() ? body[i++] : ' ';
        number();
        if (c == '&' && which == 'F') {
          echo = true;
          // The count rises after the comparison, so the first &F of a connection passes and later
          // ones fail when the option is set.
          if (setupCount++ > 0 && options.setupErrorAfterInit) error = true;
        }
      } else if (c == 'S') {
        number();
        if (i < body.size() && (body[i] == '=' || body[i] == '?')) ++i;
        number();
      } else if (c == 'E') {
        echo = number() != 0;
      } else if (c == 'H') {
        number();
        HangUp();
      } else if (c == 'D') {
        // The rest of the line is the dial string, and no OK is sent because the dial gives its
        // own result later.
        return Dial(body.substr(i));
      } else {
        number();
      }
    }
    Result(error ? "ERROR" : "OK");
  }

  void Dial(const std::string& dialString) {
    if (options.dialSilent) return;
    if (!options.dialResult.empty()) {
      After(kResultDelayMs, [this] { Result(options.dialResult); });
      return;
    }
    After(kResultDelayMs, [this] {
      if (options.connectWithoutCarrier) {
        Result("CONNECT 19200");
        return;
      }
      // The carrier rises before the result word, so a computer that checks the line on reading
      // CONNECT finds it on.
      SetCarrier(true);
      Result("CONNECT 19200");
      mode = Mode::kData;
      // The guard time before a first "+" is measured from the connection until data arrives.
      lastDataAt = NowMs();
      owner.Note([](ModemLog& log) { ++log.calls; });
      ScheduleEnq();
    });
    (void)dialString;
  }

  void ScheduleEnq() {
    if (options.garbage) Send(kNoise);
    if (!options.noEnq) After(kEnqDelayMs, [this] { Send(std::string(1, static_cast<char>(kEnq))); });
  }

  void OnDataByte(uint8_t byte) {
    // The first "+" needs 80 ms of silence before it; the next two need only follow without
    // another byte between them. A fourth "+" or any other byte sets the count back to 0.
    const int64_t now = NowMs();
    // "+++" counts only after a guard time of silence; the silence after it is checked in Tick.
    if (byte == '+' && (plusCount > 0 || now - lastDataAt >= kGuardMs) && plusCount < 3) {
      ++plusCount;
      plusAt = now;
    } else {
      plusCount = 0;
    }
    lastDataAt = now;
    reader.Feed(byte, [this](const HostFrame& frame) { OnFrame(frame); });
  }

  void OnFrame(const HostFrame& frame) {
    // A damaged frame is refused before its type is looked at, since the type may be wrong as
    // well.
    if (!frame.crcOk) {
      Send(HostControlFrame(frame.id, 0x98));
      return;
    }
    if (frame.type == 0x90) {
      owner.Note([](ModemLog& log) { ++log.acks; });
      // With the response cleared, a later NAK has nothing to resend.
      lastResponse.clear();
      if (options.hangUpAfterExchange) {
        After(kEnqDelayMs, [this] {
          HangUp();
          Result("NO CARRIER");
        });
      } else {
        ScheduleEnq();
      }
      return;
    }
    if (frame.type == 0x98) {
      owner.Note([](ModemLog& log) { ++log.naks; });
      // A resend carries the true CRC even if the first sending did not, so a single NAK is enough
      // to recover.
      if (!lastResponse.empty()) After(kResponseDelayMs, [this] { Send(lastResponse); });
      return;
    }
    if (frame.type != 0x84) return;
    // Logged before the NAK count is looked at, so a request that is refused once and sent again
    // appears twice.
    owner.Note([&frame](ModemLog& log) {
      log.requests.push_back(frame.data);
      log.requestIds.push_back(frame.id);
    });
    if (nakLeft > 0) {
      --nakLeft;
      Send(HostControlFrame(frame.id, 0x98));
      return;
    }
    Send(HostControlFrame(frame.id, 0x90));
    if (options.dropCarrier) {
      After(kResultDelayMs, [this] {
        HangUp();
        Result("NO CARRIER");
      });
      return;
    }
    if (options.noResponse) return;
    if (options.flood) {
      After(kResponseDelayMs, [this] {
        // The fixed seed gives the same noise on each run.
        std::mt19937 noise(7);
        std::string bytes(kFloodBytes, '\0');
        for (char& b : bytes) b = static_cast<char>(noise());
        Send(bytes);
      });
      return;
    }
    // Runs on the modem's thread: nothing is flushed until it returns, the ACK queued above
    // included.
    const std::optional<std::string> answer = owner.responder_(frame.data);
    if (!answer) return;
    lastResponse = HostResponseFrame(frame.id, *answer, false);
    const bool wrong = badCrcLeft > 0;
    if (wrong) --badCrcLeft;
    const std::string first = wrong ? HostResponseFrame(frame.id, *answer, true) : lastResponse;
    After(kResponseDelayMs, [this, first] {
      if (options.garbage) Send(kNoise);
      // Ends after the 0x08 that announces data, so the reader is still inside this frame when the
      // real response begins.
      if (options.cutFrame) Send("\x02\x01\x02\x88\x08");
      Send(first);
    });
  }

  void Tick() {
    const int64_t now = NowMs();
    // Completes the escape once 80 ms have passed since the third "+". The carrier stays up, but
    // pending host actions are dropped so that no ENQ or response lands among command results.
    if (mode == Mode::kData && plusCount == 3 && now - plusAt >= kGuardMs) {
      plusCount = 0;
      mode = Mode::kOnlineCommand;
      timers.clear();
      owner.Note([](ModemLog& log) { ++log.escapes; });
      Result("OK");
    }
    for (size_t i = 0; i < timers.size();) {
      if (timers[i].first > now) {
        ++i;
        continue;
      }
      // The action is moved out and erased before it runs, because HangUp may clear the list under
      // it. The scan then restarts from 0, as the action may have added or removed timers.
      auto action = std::move(timers[i].second);
      timers.erase(timers.begin() + static_cast<long>(i));
      action();
      i = 0;
    }
  }

  bool Flush() {
    while (!wire.empty()) {
      // send may take only part of the buffer, so the rest stays for the next turn. MSG_NOSIGNAL
      // makes a closed peer an error here instead of a SIGPIPE that would end the program.
      const ssize_t n = send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      wire.erase(0, static_cast<size_t>(n));
    }
    return true;
  }
};

ModemStandIn::ModemStandIn(ModemOptions options, HostResponder responder)
    : options_(std::move(options)), responder_(std::move(responder)) {}

ModemStandIn::~ModemStandIn() { Stop(); }

bool ModemStandIn::Start(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so a length equal to the array is refused.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  unlink(socketPath.c_str());
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 4) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socketPath_ = socketPath;
  stop_ = false;
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void ModemStandIn::Stop() {
  // Makes a second Stop harmless, such as the destructor's after an explicit one.
  if (!thread_.joinable()) return;
  stop_ = true;
  // The thread must end before the descriptor is closed, since Loop polls it.
  thread_.join();
  close(listenFd_);
  listenFd_ = -1;
  unlink(socketPath_.c_str());
}

void ModemStandIn::Disconnect() { disconnect_ = true; }

void ModemStandIn::Loop() {
  while (!stop_) {
    pollfd listening{listenFd_, POLLIN, 0};
    // The 5 ms limit lets the loop notice stop_. After a cut the descriptor is -1, which poll
    // ignores, so the loop merely idles until Stop.
    if (poll(&listening, 1, 5) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Drops a Disconnect made while no computer was connected.
    disconnect_ = false;
    Serve(fd);
    close(fd);
    // The session can end in mid-call without HangUp, which would leave the log showing a carrier.
    Note([](ModemLog& log) { log.carrier = false; });
    if (disconnect_) {
      // A cut cable stays cut: no computer reaches this modem again.
      close(listenFd_);
      listenFd_ = -1;
    }
  }
}

void ModemStandIn::Serve(int fd) {
  Session session(*this, fd);
  simwire::Decoder decoder;
  session.SendLines();
  while (!stop_ && !disconnect_) {
    if (!session.Flush()) return;
    pollfd connection{fd, POLLIN, 0};
    // The 1 ms limit sets how finely timers and guard times are kept while the line is quiet.
    if (poll(&connection, 1, 1) > 0) {
      uint8_t buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      decoder.Feed(
          buffer, static_cast<size_t>(n), [&](const uint8_t* bytes, size_t count) { session.OnData(bytes, count); },
          [&](uint8_t lines) { session.OnLines(lines); });
    }
    session.Tick();
  }
}

ModemLog ModemStandIn::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

void ModemStandIn::Note(const std::function<void(ModemLog&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(log_);
}

}  // namespace modem
