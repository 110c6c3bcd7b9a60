// The program's one daily log: any thread queues stamped lines, a writer thread of its own
// appends them to QUORVEL_LOGS/QRVmmddyyyy.log (relative to the working directory).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync.h"

// The lock-protected queue of lines. Its lock is innermost in the program: a caller may log
// while holding any lock of its own, and the queue takes no other lock.
class CLogQueue {
 public:
  CLogQueue() = default;
  CLogQueue(const CLogQueue&) = delete;
  CLogQueue& operator=(const CLogQueue&) = delete;
  virtual ~CLogQueue() = default;

  // Safe from any thread: appends a copy of the line to the pending lines. True when there were
  // none before, so that the writer is to be woken.
  virtual bool AddLine(const std::string& line);

 protected:
  // Writer thread only: moves every pending line, in order, behind the writing batch.
  void TakePending();

  std::vector<std::string> m_writing;  // the batch being written; writer thread only

 private:
  CriticalSection m_lock;
  std::vector<std::string> m_pending;  // guarded by m_lock
};

// The queue with its writer thread. WriteLog may be called from any thread.
class CLogWriter : public CLogQueue {
 public:
  // Starts the writer thread; when it cannot start, logging is stopped from the outset.
  CLogWriter();
  // Stops the writer and gives it up to 10 s to write what is queued; the rest is lost.
  ~CLogWriter() override;

 protected:
  Event m_evtDataReady{false, false};  // auto-reset: one wake-up may serve many lines
  Event m_evtStop{true, false};         // manual-reset: stays set once set

 private:
  friend bool WriteLog(CLogWriter* logger, const char* format, ...);
  void LogWriterThread();
  // Appends the writing batch to the day's file (or its fallback); false when neither opens.
  bool WriteBatch();

  const std::string m_prefix = "QRV";
  std::atomic<bool> m_abandon{false};  // set when the exit wait ran out: drop the rest
  std::unique_ptr<WorkerThread> m_thread;
};

// The process-wide writer, built on the first call (safe when two threads make it together).
// Null once it has been destroyed at process exit.
CLogWriter* GetLogger();

// Stamps the formatted text "[%H:%M:%S]" with the local time and queues it without touching the
// disk. False, and nothing queued, once logging has stopped (or never started).
bool WriteLog(CLogWriter* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The writer's scrubs, applied to each line before it is written.
// Replaces an enciphered frame (FS "1" or FS "2") with " Encrypted Msg ] "; without one, removes
// the first DC1...DC2 key block and the first RS...US span.
void ScrubEncryptedFrames(std::string& line);
// Removes the first "TranType=Administrative" with the one character after it.
void ScrubAdminTag(std::string& line);
