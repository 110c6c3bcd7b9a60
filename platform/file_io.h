// Whole-file services for small files that hold one record (a counter, a short text).
// Safe to call from any thread; callers that share a file serialise their calls themselves.
#pragma once

#include <string>

// The cause classes of a failed file operation, with the system's own error number beside.
namespace FileErrorCause {
inline constexpr int kNone = 0;
inline constexpr int kGeneric = 1;
inline constexpr int kNotFound = 2;
inline constexpr int kBadPath = 3;
inline constexpr int kAccessDenied = 4;
inline constexpr int kDiskFull = 5;
inline constexpr int kHardIo = 6;
inline constexpr int kNotAFile = 7;
}  // namespace FileErrorCause

struct FileError {
  int cause = FileErrorCause::kNone;
  int systemError = 0;
};

enum class FileStatus {
  kOk,
  kOpenFailed,  // the file could not be opened (for a replace: it or the temporary one)
  kIoFailed,    // opened, but reading, writing, flushing or renaming failed
};

bool FileExists(const std::string& path);

// What the folder entry says of a file, read without waiting on the disk: a file replaced,
// rewritten or removed since an earlier stamp has a different one.
struct FileStamp {
  bool exists = false;
  unsigned long long device = 0, inode = 0, size = 0, modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// The whole content of the file.
FileStatus ReadWholeFile(const std::string& path, std::string& content, FileError& error);

// Makes the file hold exactly the content, all or nothing: the content goes to a temporary file
// beside it (path + ".tmp"), is flushed to disk and renamed over the file, which keeps its
// permissions. A file this account may not write is refused (kOpenFailed), as a rewrite in
// place would be. On failure the file is left as it was.
FileStatus ReplaceWholeFile(const std::string& path, const std::string& content, FileError& error);

// A file kept open for appending lines, such as a journal. Open creates it private to the owner
// (0600) and makes its folder entry durable. Append and Truncate must not run at the same time
// (the owner serialises them); Sync may run beside an Append and covers what was written before
// the call. Close only when no other call runs.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() { Close(); }

  FileStatus Open(const std::string& path, FileError& error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The length of the file as this object wrote it.
  long long Size() const { return size_; }

  // Writes the whole content at the end, or nothing: a write that fails (a full disk) cuts the
  // file back to its length before the call.
  FileStatus Append(const std::string& content, FileError& error);
  // What was written reaches the disk (data, not times).
  FileStatus Sync(FileError& error);
  // Cuts the file back to the length.
  FileStatus Truncate(long long size, FileError& error);

 private:
  int fd_ = -1;
  long long size_ = 0;
};
