// The journal of money at stake: reversals waiting to reach the host, and records sent to the
// host whose reply has not been written back yet. Kept in "RizizovReversals.jnl" in the working
// directory (0600) so that a crash or power cut loses neither: each change is one appended line,
// on disk before the call returns; once most lines are dead the file is rewritten whole. The host
// message (card data) is kept enciphered under the journal key (hostlink/journal_key.h).
//
// Safe to call from any thread. Enciphering runs outside the lock; lock_ guards the file and the
// live entries, and is let go while a call waits for the disk, so that appends made meanwhile
// share one sync (the first waiter, or the journal's sync thread, syncs for all). A change that cannot be made durable is
// undone: the file is cut back to what it held before, the call answers the failure, the log
// says why and the operator is told once until the journal works again. An entry's end is the
// exception: it is owed, and written in front of the next change the disk takes.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/journal_key.h"
#include "platform/file_io.h"
#include "transaction/transaction.h"

inline constexpr char kReversalJournalFileName[] = "RizizovReversals.jnl";

class CReversalJournal {
  struct Waiter;

 public:
  // The file is rewritten once this many lines are dead and they outnumber the live ones: each
  // rewrite holds every change for two disk waits, so it comes seldom.
  static constexpr int kCompactAfter = 1024;

  // A record's sent entry, written but perhaps not on disk yet, so that the wait for the disk can
  // run while the connection to the host is made. The record may go only once Durable() has
  // answered true. Waits for the disk when it goes out of scope unasked.
  class SentEntry {
   public:
    SentEntry() = default;
    SentEntry(const SentEntry&) = delete;
    SentEntry& operator=(const SentEntry&) = delete;
    ~SentEntry();
    // The entry's journal id; 0 when none was written, or it could not be kept.
    int Id() const { return id_; }
    // Waits for the disk: false, and the entry undone, when it cannot be kept.
    bool Durable();

   private:
    friend class CReversalJournal;
    CReversalJournal* journal_ = nullptr;
    std::unique_ptr<Waiter> waiter_;  // until the disk has answered
    int id_ = 0;
  };

  explicit CReversalJournal(std::string path = kReversalJournalFileName,
                            std::string keyPath = kJournalKeyFileName)
      : path_(std::move(path)), key_(std::move(keyPath)) {}
  CReversalJournal(const CReversalJournal&) = delete;
  CReversalJournal& operator=(const CReversalJournal&) = delete;
  virtual ~CReversalJournal();

  // A reversal to send, in place of the entry tran.JournalId names (the record sent to the host,
  // or the reversal's previous attempt): one line adds the one and ends the other, so a crash
  // leaves exactly one of them. Answers the new journal id (0 when it could not be kept; the old
  // entry then stays).
  int AddReversal(const CTransaction& tran);
  // The request worker: the record goes to the host once this answers its journal id; 0 when it
  // cannot be kept, and then it must not go.
  int NoteSentToHost(const CTransaction& tran);
  // The same in two steps: the entry is written (entry.Id() 0 when it cannot be) and its sync
  // started at once on a thread of the journal's, and entry.Durable() waits for the disk.
  void WriteSentToHost(const CTransaction& tran, SentEntry& entry);
  // The entry is done with: a reversal finished or abandoned, a reply written back. Id 0 is
  // ignored.
  void Remove(int journalId);

  struct Recovered {
    std::vector<CTransaction> reversals;   // pending reversals, JournalId set
    std::vector<CTransaction> unanswered;  // sent to the host and never answered, JournalId set
  };
  // What the journal held when this process first read it (a torn last line is dropped; a line
  // or an entry that cannot be read is logged and skipped, the operator told); entries made
  // since are not answered, since they are queued already.
  Recovered Recover();
  // Forgets what was read: the next call reads the file (and the key) afresh, as at the
  // process's start.
  void Reopen();

 protected:
  // Brings what was written to the disk; one call covers every line written before it.
  virtual bool SyncToDisk(AppendFile& file, FileError& error) { return file.Sync(error) == FileStatus::kOk; }

 private:
  enum class Kind : char { kReversal = 'R', kSent = 'S' };
  struct Entry {
    Kind kind = Kind::kReversal;
    std::string fields;      // the encoded record
    bool fromFile = false;   // read at the first load: answered by Recover
  };
  // One written change waiting for the disk, with what undoes it should it fail.
  struct Waiter {
    enum { kPending, kDurable, kFailed } state = kPending;
    int added = 0;    // the entry the change added
    int endedId = 0;  // the entry it ended, and that entry
    Entry ended;
    bool removes = false;   // a Remove: its end is owed still, not undone
    std::vector<int> ends;  // owed ends written in front of the change
  };

  int Append(Kind kind, const CTransaction& tran, int replacedId);
  // Writes a new entry's line, ending replacedId's entry when it is live; the new id, or 0.
  int WriteEntryLocked(Kind kind, std::string fields, int replacedId, Waiter& waiter);
  bool Encode(const CTransaction& tran, std::string& encoded);
  bool Decode(const std::string& encoded, CTransaction& tran);
  bool LoadLocked();
  int NextIdLocked() const;
  bool WriteLocked(const std::string& line, Waiter& waiter);
  void EndLocked(int journalId, Waiter& waiter);
  bool WaitDurable(std::unique_lock<std::mutex>& lock, Waiter& waiter);
  // Syncs every line written so far and settles their waiters; lock_ is let go meanwhile.
  void SyncLocked(std::unique_lock<std::mutex>& lock);
  // The sync thread: syncs as soon as lines wait and no sync runs.
  void SyncWhenWritten();
  void SettleLocked(size_t count, bool durable);
  void CountDeadLocked();
  bool CompactLocked();
  void Failed(const std::string& why);

  const std::string path_;
  CJournalKey key_;
  std::mutex lock_;
  std::condition_variable settled_;
  // All guarded by lock_.
  bool loaded_ = false;
  AppendFile file_;
  long long durableEnd_ = 0;  // the file's length that is on disk
  bool syncing_ = false;      // a waiter or the sync thread is in SyncToDisk, outside the lock
  std::vector<Waiter*> waiters_;
  std::condition_variable written_;  // lines wait for the sync thread
  bool stopping_ = false;
  std::thread syncer_;  // started with the first sent entry
  std::vector<int> unwrittenEnds_;  // entries removed whose end the disk did not take yet
  int lastId_ = 0;
  int deadLines_ = 0;
  std::map<int, Entry> live_;
};

extern CReversalJournal g_ReversalJournal;
