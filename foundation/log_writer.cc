#include "foundation/log_writer.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "foundation/control_chars.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/file_time.h"
#include "platform/settings.h"

namespace {

constexpr uint32_t kExitWaitMs = 10000;
const char kLogFolder[] = "QUORVEL_LOGS";
const char kSeparator[] = "----------\n";
const std::string kAdminTag = "TranType=Administrative";
const char kEncryptedMark[] = " Encrypted Msg ] ";

constexpr uint64_t kTicksPerSecond = 10000000;

// The local time. The zone's offset from UTC is read again at most once a second: reading it
// takes a process-wide lock, and a busy server logs many lines a second.
class LocalClock {
 public:
  SystemTimeFields Now() {
    const uint64_t now = GetSystemTimeAsFileTime();
    const uint64_t second = now / kTicksPerSecond;
    int64_t offset = 0;
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (second != readAt_) {
        offset_ = OffsetAt(second * kTicksPerSecond);
        readAt_ = second;
      }
      offset = offset_;
    }
    SystemTimeFields fields;
    if (!FileTimeToSystemTime(now + static_cast<uint64_t>(offset), fields)) FileTimeToSystemTime(now, fields);
    return fields;
  }

 private:
  // Local less UTC time at the moment; none (UTC) when the zone cannot tell.
  static int64_t OffsetAt(uint64_t moment) {
    SystemTimeFields local;
    uint64_t localTime = 0;
    if (!FileTimeToLocalTime(moment, local) || !SystemTimeToFileTime(local, localTime)) return 0;
    return static_cast<int64_t>(localTime - moment);
  }

  std::mutex lock_;
  uint64_t readAt_ = 0;  // the UTC second the offset was read in; guarded by lock_
  int64_t offset_ = 0;   // in file-time ticks; guarded by lock_
};

SystemTimeFields LocalNow() {
  static LocalClock* const clock = new LocalClock;  // never destroyed: lines are logged until the end
  return clock->Now();
}

// The file is a text-mode file: every LF reaches the disk as CR LF.
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Deletes the first span from the opening mark to the first closing mark after it, both included.
void DeleteSpan(std::string& line, char open, char close) {
  const std::size_t start = line.find(open);
  if (start == std::string::npos) return;
  const std::size_t end = line.find(close, start + 1);
  if (end == std::string::npos) return;
  line.erase(start, end - start + 1);
}

std::FILE* OpenForAppend(const std::string& name) { return std::fopen(name.c_str(), "ab"); }

// Owns the process-wide writer; set once, never changed back but to null at exit.
std::atomic<CLogWriter*> g_logger{nullptr};
std::once_flag g_loggerOnce;

struct LoggerRelease {
  ~LoggerRelease() { delete g_logger.exchange(nullptr); }
};

}  // namespace

bool CLogQueue::AddLine(const std::string& line) {
  ScopedLock lock(m_lock);
  m_pending.push_back(line);
  return m_pending.size() == 1;
}

void CLogQueue::TakePending() {
  ScopedLock lock(m_lock);
  for (auto& line : m_pending) m_writing.push_back(std::move(line));
  m_pending.clear();
}

CLogWriter::CLogWriter() {
  m_thread.reset(WorkerThread::Create([this] { LogWriterThread(); }, true, false));
  if (m_thread == nullptr) {
    m_evtStop.Set();  // no writer: every WriteLog refuses
    return;
  }
  m_thread->Resume();
}

CLogWriter::~CLogWriter() {
  m_evtStop.Set();
  if (m_thread != nullptr && !m_thread->Join(FixedDuration(kExitWaitMs))) {
    // Out of time: the writer drops the rest; its current write is all that is waited for.
    m_abandon = true;
  }
  m_thread.reset();
}

void CLogWriter::LogWriterThread() {
  for (;;) {
    const bool lastPass = WaitForAny({&m_evtDataReady, &m_evtStop}, kInfinite) == 1;
    if (m_abandon) return;
    std::this_thread::yield();
    TakePending();
    // A batch that found no file leaves the last pass to the next round; the stop event is
    // still set then.
    if (!m_writing.empty() && !WriteBatch()) {
      m_writing.clear();
      continue;
    }
    m_writing.clear();
    m_writing.shrink_to_fit();
    if (lastPass) return;
  }
}

bool CLogWriter::WriteBatch() {
  const SystemTimeFields date = LocalNow();
  const std::string stem =
      FormatText("%s/%s%02d%02d%04d", kLogFolder, m_prefix.c_str(), date.month, date.day, date.year);
  std::FILE* file = OpenForAppend(stem + ".log");
  if (file == nullptr) file = OpenForAppend(stem + "_ALT.log");
  if (file == nullptr) return false;
  for (std::string& line : m_writing) {
    if (m_abandon) break;
    ScrubEncryptedFrames(line);
    ScrubAdminTag(line);
    const std::string entry = WithCrLf(line + "\n" + kSeparator);
    if (std::fwrite(entry.data(), 1, entry.size(), file) != entry.size()) break;
  }
  std::fclose(file);
  return true;
}

CLogWriter* GetLogger() {
  std::call_once(g_loggerOnce, [] {
    g_logger = new CLogWriter;
    static LoggerRelease release;  // destroyed at exit, after what was built before the first log
  });
  // The installation's settings complaints belong in this log; the sink logs through here again.
  static std::atomic<bool> complaintsRouted{false};
  if (!complaintsRouted.load(std::memory_order_relaxed) && !complaintsRouted.exchange(true)) {
    SetSettingsComplaintSink([](const std::string& complaint) { WriteLog(GetLogger(), "%s", complaint.c_str()); });
  }
  return g_logger;
}

bool WriteLog(CLogWriter* logger, const char* format, ...) {
  if (logger == nullptr || logger->m_evtStop.IsSignalled()) return false;
  const SystemTimeFields now = LocalNow();
  std::string line = FormatText("[%02d:%02d:%02d]", now.hour, now.minute, now.second);
  va_list args;
  va_start(args, format);
  line += FormatTextV(format, args);
  va_end(args);
  // Lines behind others are taken with them: the writer was woken for the first.
  if (logger->AddLine(line)) logger->m_evtDataReady.Set();
  return true;
}

void ScrubEncryptedFrames(std::string& line) {
  std::size_t frame = line.find(std::string{kFs, '1'});
  if (frame == std::string::npos) frame = line.find(std::string{kFs, '2'});
  if (frame == std::string::npos) {
    DeleteSpan(line, kDc1, kDc2);
    DeleteSpan(line, kRs, kUs);
    return;
  }
  std::size_t tail = line.find("sent to");
  if (tail == std::string::npos) tail = line.find("received from");
  if (tail == std::string::npos) return;
  line = line.substr(0, frame) + kEncryptedMark + line.substr(tail);
}

void ScrubAdminTag(std::string& line) {
  const std::size_t pos = line.find(kAdminTag);
  if (pos == std::string::npos) return;
  line = line.substr(0, pos) + MidFrom(line, pos + kAdminTag.size() + 1);  // the tag and the one character after it
}
