#include "transaction/stan_file.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "foundation/text_helpers.h"
#include "platform/system_error.h"

CStanFile g_StanFile;

namespace {

constexpr char kMainLabel[] = "Rizizovnized Stan File";
constexpr char kMarkLabel[] = "Rizizovnized Stan Mark File";
constexpr size_t kLongestShown = 24;
constexpr size_t kMostDigits = 9;  // more can not be a number up to an int maximum

std::string ExceptionText(const char* label, const FileError& error) {
  return FormatText("%s Exception [%d},[%d]... (%s)", label, error.cause, error.systemError,
                    GetSystemErrorText(static_cast<uint32_t>(error.systemError)).c_str());
}

// The content as the log can show it: control characters escaped, long content cut.
std::string Shown(const std::string& content) {
  std::string shown;
  for (const char c : content.substr(0, kLongestShown)) {
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return content.size() > kLongestShown ? shown + "..." : shown;
}

// The number of the first line: blanks, an optional "+" and digits, then only blanks and CRs.
bool ParseFirstLine(const std::string& content, int maximum, int& value) {
  std::string line = content.substr(0, content.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (line[at] == '+') ++at;
  const std::string digits = line.substr(at);
  if (digits.empty() || digits.size() > kMostDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoi(digits);
  return value <= maximum;
}

struct Stored {
  enum State { kMissing, kValid, kDamaged } state = kMissing;
  int value = 0;
  std::string problem;  // what was found, for a damaged file
};

Stored ReadStored(const char* path, const char* label, int maximum) {
  Stored stored;
  if (!FileExists(path)) return stored;
  stored.state = Stored::kDamaged;
  std::string content;
  FileError error;
  const FileStatus read = ReadWholeFile(path, content, error);
  if (read == FileStatus::kOpenFailed) {
    stored.problem = FormatText("%s Exists but could not be opened for reading...", label);
  } else if (read != FileStatus::kOk) {
    stored.problem = ExceptionText(label, error);
  } else if (content.empty()) {
    stored.problem = FormatText("Could Not Read From %s...", label);
  } else if (ParseFirstLine(content, maximum, stored.value)) {
    stored.state = Stored::kValid;
  } else {
    stored.problem = FormatText("%s holds no valid number [%s]...", label, Shown(content).c_str());
  }
  return stored;
}

// The number the next block follows; false when none can be known. mainUsable: the file is
// missing or valid, so what is written to it decides next time.
bool LastKnown(int maximum, int& last, bool& mainUsable, std::string& errorText) {
  const Stored main = ReadStored(kStanFileName, kMainLabel, maximum);
  if (main.state == Stored::kValid) {
    last = main.value;
    return true;
  }
  // Only a missing file with no copy beside it is a fresh start.
  const Stored mark = ReadStored(kStanMarkFileName, kMarkLabel, maximum);
  mainUsable = main.state == Stored::kMissing;
  if (mainUsable && mark.state == Stored::kMissing) {
    last = 0;
    return true;
  }
  errorText += mainUsable ? FormatText("%s Does Not Exist...", kMainLabel) : main.problem;
  if (mark.state == Stored::kValid) {
    errorText += FormatText(" Numbering goes on above %d, kept in %s...", mark.value, kStanMarkFileName);
    last = mark.value;
    return true;
  }
  errorText += FormatText(" %s No number is handed out until %s is repaired or removed...",
                          mark.state == Stored::kMissing ? "No other copy of the number is kept."
                                                         : mark.problem.c_str(),
                          kStanFileName);
  return false;
}

// Writes the high-water mark to the file and its copy; false when it is not kept.
bool Keep(int upTo, bool mainUsable, std::string& errorText) {
  const std::string line = std::to_string(upTo) + "\r\n";
  const bool creating = !FileExists(kStanFileName);
  FileError error;
  const FileStatus main = ReplaceWholeFile(kStanFileName, line, error);
  if (main == FileStatus::kOpenFailed) {
    errorText += creating ? "Rizizovnized Stan File Does Not Exist and Creation Failed..."
                          : "Rizizovnized Stan File could not be opened for writing...";
  } else if (main != FileStatus::kOk) {
    errorText += ExceptionText(kMainLabel, error);
  }
  // A damaged file that cannot be replaced stays damaged, so the copy alone decides next time.
  if (main != FileStatus::kOk && mainUsable) return false;

  const FileStatus mark = ReplaceWholeFile(kStanMarkFileName, line, error);
  if (mark == FileStatus::kOpenFailed) {
    errorText += FormatText("%s could not be opened for writing...", kMarkLabel);
  } else if (mark != FileStatus::kOk) {
    errorText += ExceptionText(kMarkLabel, error);
  }
  return mark == FileStatus::kOk;
}

}  // namespace

CStanFile::~CStanFile() {
  if (ahead_.writer.joinable()) ahead_.writer.join();
}

// Under lock_, the file as the last reservation left it and no write running.
void CStanFile::ReserveAhead(int upTo) {
  ahead_.done = false;
  ahead_.kept = false;
  ahead_.upTo = upTo;
  try {
    ahead_.writer = std::thread([this, upTo] {
      std::string unused;  // a failure is found and told by the reservation at the block's end
      ahead_.kept = Keep(upTo, true, unused);
      ahead_.stamp = StampOf(kStanFileName);
      ahead_.done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread: the block's end reserves, as it would after a failed write.
  }
}

// Under lock_: takes a finished reservation of the next block (waits for a running one when
// asked); false while one still runs.
bool CStanFile::SettleAhead(bool wait) {
  if (!ahead_.writer.joinable()) return true;
  if (!wait && !ahead_.done.load(std::memory_order_acquire)) return false;
  ahead_.writer.join();
  // A failed write may still have put its higher mark in the file: that is the file as kept now.
  KeptStamp = ahead_.stamp;
  if (ahead_.kept) ReservedUpTo = ahead_.upTo;
  return true;
}

int CStanFile::NextStan(std::string& errorText, int maximum) {
  ScopedLock guard(lock_);
  errorText.clear();
  const bool writing = !SettleAhead(LastStan >= ReservedUpTo);
  if (ReservedUpTo != 0 && LastStan < ReservedUpTo && (writing || StampOf(kStanFileName) == KeptStamp)) {
    ++LastStan;
    // Not across the wrap: the block after the maximum starts afresh at 1.
    if (!writing && ReservedUpTo - LastStan == kReserveAheadAt && ReservedUpTo < maximum) {
      ReserveAhead(ReservedUpTo + std::min(kBlockSize, maximum - ReservedUpTo));
    }
    return LastStan;
  }

  int last = 0;
  bool mainUsable = true;
  if (!LastKnown(maximum, last, mainUsable, errorText)) return 0;
  const int first = last >= maximum ? 1 : last + 1;
  const int upTo = first + std::min(kBlockSize - 1, maximum - first);
  if (!Keep(upTo, mainUsable, errorText)) return 0;
  KeptStamp = StampOf(kStanFileName);
  ReservedUpTo = upTo;
  LastStan = first;
  return LastStan;
}
