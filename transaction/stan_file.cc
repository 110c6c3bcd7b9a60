#include "transaction/stan_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/file_io.h"

CStanFile g_StanFile;

namespace {

// The number at the start of the first line: blanks, an optional sign, then digits; 0 without
// digits, saturated to the 32-bit range.
int64_t NumberOfFirstLine(const std::string& content) {
  const std::string line = content.substr(0, content.find('\n'));
  size_t i = line.find_first_not_of(" \t\r\v\f");
  if (i == std::string::npos) return 0;
  const bool negative = line[i] == '-';
  if (line[i] == '-' || line[i] == '+') ++i;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = std::min(kLimit, value * 10 + (line[i] - '0'));
  }
  if (negative) return -value;
  return std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
}

std::string ExceptionText(const FileError& error) {
  char text[96];
  std::snprintf(text, sizeof text, "Rizizovnized Stan File Exception [%d},[%d]...", error.cause,
                error.systemError);
  return text;
}

}  // namespace

CStanFile::~CStanFile() = default;

int CStanFile::NextStan(std::string& errorText, int maximum) {
  ScopedLock guard(lock_);
  errorText.clear();
  FileError error;

  if (!FileExists(kStanFileName)) {
    const FileStatus created = ReplaceWholeFile(kStanFileName, "0\r\n", error);
    if (created == FileStatus::kOpenFailed) {
      errorText += "Rizizovnized Stan File Does Not Exist and Creation Failed...";
      return LastStan;
    }
    if (created != FileStatus::kOk) {
      errorText += ExceptionText(error);
      return LastStan;
    }
  }

  std::string content;
  const FileStatus read = ReadWholeFile(kStanFileName, content, error);
  if (read == FileStatus::kOpenFailed) {
    errorText += "Rizizovnized Stan File Exists but could not be opened for reading...";
    return LastStan;
  }
  if (read != FileStatus::kOk) {
    errorText += ExceptionText(error);
    return LastStan;
  }
  if (content.empty()) {
    errorText += "Could Not Read From Rizizovnized Stan File...";
    return LastStan;
  }

  // A negative stored number starts the count again, like one past the maximum.
  const int64_t stored = NumberOfFirstLine(content);
  const bool restart =
      stored < 0 || static_cast<uint32_t>(stored + 1) > static_cast<uint32_t>(maximum);
  const int next = restart ? 1 : static_cast<int>(stored + 1);

  const FileStatus written = ReplaceWholeFile(kStanFileName, std::to_string(next) + "\r\n", error);
  if (written == FileStatus::kOpenFailed) {
    errorText += "Rizizovnized Stan File could not be opened for writing...";
    return LastStan;
  }
  if (written != FileStatus::kOk) {
    errorText += ExceptionText(error);
    return LastStan;
  }
  LastStan = next;
  return LastStan;
}
