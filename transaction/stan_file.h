// The system trace audit number (STAN) counter, kept across restarts in "RizizovStan.dat" in the
// working directory: one line, the last number in decimal followed by CR LF.
//
// Safe to call from any thread: one lock covers LastStan and the file for the whole of NextStan.
// Nothing is cached; every call reads the file again, so a number edited into it by hand counts
// at the next call.
#pragma once

#include <string>

#include "platform/sync.h"

inline constexpr char kStanFileName[] = "RizizovStan.dat";

class CStanFile {
 public:
  CStanFile() = default;
  CStanFile(const CStanFile&) = delete;
  CStanFile& operator=(const CStanFile&) = delete;
  virtual ~CStanFile();

  // The next number, 1 to the maximum (after the maximum comes 1), also stored in the file; a
  // missing file is first created holding 0. When anything fails the file stays as it was, the
  // last number handed out by this process (0 when none was) is returned and the reason is
  // appended to the error text, which is emptied first.
  int NextStan(std::string& errorText, int maximum);

 private:
  CriticalSection lock_;
  int LastStan = 0;  // guarded by lock_
};

extern CStanFile g_StanFile;
