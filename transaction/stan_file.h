// The system trace audit number (STAN) counter, kept across restarts in "RizizovStan.dat" in the
// working directory: one line, a number in decimal followed by CR LF. The number is a high-water
// mark: every number up to it may have been handed out, none above it was. Numbers are reserved
// a block at a time with one synced replace of the file (and of its copy "RizizovStanMark.dat")
// and handed out from memory; a number is never handed out twice. The next block is reserved by
// a writer of its own while half the current one is still left, so that the caller does not wait
// for the disk at a block's end; a crash skips at most the unused rest of the current block and
// the block reserved after it.
//
// A damaged file (empty, garbled, negative, above the maximum, unreadable or a folder in its
// place) is recovered from the copy; when the copy is no help either, no number is handed out.
// A valid number edited into the file by hand counts at the next call: the file's identity is
// compared with the one the last reservation left before each number is handed out (except while
// the next block is being written, which replaces the file).
//
// Safe to call from any thread: one lock covers the blocks for the whole of NextStan, and the
// files but for the writer of the next block, which NextStan waits for before it writes itself.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "platform/sync.h"

inline constexpr char kStanFileName[] = "RizizovStan.dat";
inline constexpr char kStanMarkFileName[] = "RizizovStanMark.dat";

class CStanFile {
 public:
  // Numbers reserved by one write: a crash or a restart skips at most this many less one.
  static constexpr int kBlockSize = 100;
  // The next block is reserved once this many numbers of the current one are left.
  static constexpr int kReserveAheadAt = kBlockSize / 2;

  CStanFile() = default;
  CStanFile(const CStanFile&) = delete;
  CStanFile& operator=(const CStanFile&) = delete;
  virtual ~CStanFile();

  // The next number, 1 to the maximum (after the maximum comes 1). 0 when no number could be
  // advanced and kept: nothing was handed out, and the error text says why. The error text is
  // emptied first; it may also note a recovery when a number is returned.
  int NextStan(std::string& errorText, int maximum);

 private:
  // The next block's reservation, on a thread of its own.
  struct Ahead {
    std::thread writer;
    std::atomic<bool> done{false};
    int upTo = 0;
    bool kept = false;  // set by the writer before done
    FileStamp stamp;    // likewise: the file as the writer left it, kept or not
  };
  void ReserveAhead(int upTo);
  bool SettleAhead(bool wait);

  CriticalSection lock_;
  Ahead ahead_;            // started and settled under lock_
  int LastStan = 0;        // the last number handed out; guarded by lock_
  int ReservedUpTo = 0;    // the end of the block LastStan comes from, 0 for none; guarded by lock_
  FileStamp KeptStamp;     // the file as the last reservation left it; guarded by lock_
};

extern CStanFile g_StanFile;
