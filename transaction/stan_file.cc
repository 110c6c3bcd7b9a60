#include "transaction/stan_file.h"

#include <cstdint>

#include "foundation/text_helpers.h"
#include "platform/file_io.h"

CStanFile g_StanFile;

namespace {

// The number at the start of the first line, saturated to the int range.
int NumberOfFirstLine(const std::string& content) { return LeadingNumber(content.substr(0, content.find('\n'))); }

std::string ExceptionText(const FileError& error) {
  return FormatText("Rizizovnized Stan File Exception [%d},[%d]...", error.cause, error.systemError);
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
