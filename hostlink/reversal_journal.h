// The journal of money at stake: reversals waiting to reach the host, and records sent to the
// host whose reply has not been written back yet. Kept in "RizizovReversals.jnl" in the working
// directory (0600) so that a crash or power cut loses neither: each change is one appended line,
// flushed to disk before the call returns; once most lines are dead the file is rewritten whole.
// The host message (card data) is kept enciphered under the installation's journal key, a secret
// setting made at first use.
//
// Safe to call from any thread: lock_ guards the file and the live entries for the whole of each
// call (and may log while holding it; the log's lock is innermost).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "transaction/transaction.h"

inline constexpr char kReversalJournalFileName[] = "RizizovReversals.jnl";

class CReversalJournal {
 public:
  explicit CReversalJournal(std::string path = kReversalJournalFileName) : path_(std::move(path)) {}
  CReversalJournal(const CReversalJournal&) = delete;
  CReversalJournal& operator=(const CReversalJournal&) = delete;
  virtual ~CReversalJournal() = default;

  // A reversal to send, in place of the entry tran.JournalId names (the record sent to the host,
  // or the reversal's previous attempt): one line adds the one and ends the other, so a crash
  // leaves exactly one of them. Answers the new journal id (0 when it could not be kept, which is
  // logged; the old entry then stays).
  int AddReversal(const CTransaction& tran);
  // The request worker: the record goes to the host now; answers its journal id (0 as above).
  int NoteSentToHost(const CTransaction& tran);
  // The entry is done with: a reversal finished or abandoned, a reply written back. Id 0 is
  // ignored.
  void Remove(int journalId);

  struct Recovered {
    std::vector<CTransaction> reversals;   // pending reversals, JournalId set
    std::vector<CTransaction> unanswered;  // sent to the host and never answered, JournalId set
  };
  // What the journal held when this process first read it (a torn last line is dropped); entries
  // made since are not answered, since they are queued already.
  Recovered Recover();
  // Forgets what was read: the next call reads the file afresh, as at the process's start.
  void Reopen();

 private:
  enum class Kind : char { kReversal = 'R', kSent = 'S' };
  struct Entry {
    Kind kind;
    std::string fields;  // the encoded record
  };

  int Append(Kind kind, const CTransaction& tran, int replacedId);
  bool LoadLocked();
  bool AppendLineLocked(const std::string& line);
  void ForgetLocked(int journalId);
  void CompactLocked();

  const std::string path_;
  CriticalSection lock_;
  // All guarded by lock_.
  bool loaded_ = false;
  int lastId_ = 0;
  int firstOwnId_ = 1;  // the ids from here on were given by this process
  int deadLines_ = 0;
  std::map<int, Entry> live_;
};

extern CReversalJournal g_ReversalJournal;
