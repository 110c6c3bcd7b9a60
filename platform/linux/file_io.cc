/*
 * Reads, replaces and appends to files with POSIX calls, answering which kind of step failed and,
 * in FileError, a broad cause with the errno behind it. Replacing goes through a temporary file in
 * the same folder, which is synced and then renamed over the target, so a reader finds either the
 * old content or the new. AppendFile keeps a descriptor and the size after the last complete
 * append, the length it cuts back to when a write fails. Append leaves the data to the system's
 * cache; Sync forces it to disk.
 */
#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileError ErrorOf(int systemError) {
  int cause = FileErrorCause::kGeneric;
  switch (systemError) {
    case ENOENT: cause = FileErrorCause::kNotFound; break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: cause = FileErrorCause::kBadPath; break;
    case EACCES:
    case EPERM:
    case EROFS: cause = FileErrorCause::kAccessDenied; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: cause = FileErrorCause::kDiskFull; break;
    case EIO: cause = FileErrorCause::kHardIo; break;
    case EISDIR: cause = FileErrorCause::kNotAFile; break;
    default: break;
  }
  return FileError{cause, systemError};
}

// Takes its reason from errno, so it must run before any close or unlink, which may overwrite the
// value. The callers therefore store the status first and clean up afterwards.
FileStatus Fail(FileStatus status, FileError& error) {
  error = ErrorOf(errno);
  return status;
}

// One write may take only a part: if 6 of 10 bytes go out, the next round starts at offset 6 with
// 4 left. An interrupted call wrote nothing and is repeated.
bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name such as "b", so the result can be
// opened as a folder in each case.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename in the folder durable. The new content is already visible, so a failure here
// is not reported.
void FlushFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

FileStamp StampOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return FileStamp{};
  // Whole nanoseconds, so that two changes within one second can differ: 2 s and 5 ns become
  // 2000000005.
  const auto ns = [](const timespec& t) {
    return static_cast<unsigned long long>(t.tv_sec) * 1000000000ULL + static_cast<unsigned long long>(t.tv_nsec);
  };
  return FileStamp{true,
                   static_cast<unsigned long long>(info.st_dev),
                   static_cast<unsigned long long>(info.st_ino),
                   static_cast<unsigned long long>(info.st_size),
                   ns(info.st_mtim),
                   ns(info.st_ctim)};
}

FileStatus ReadWholeFile(const std::string& path, std::string& content, FileError& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(FileStatus::kOpenFailed, error);
  // Cleared only once the file is open: a failed open leaves the caller's string as it was, while
  // a failed read leaves the part read so far.
  content.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const FileStatus status = Fail(FileStatus::kIoFailed, error);
      close(fd);
      return status;
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return FileStatus::kOk;
}

FileStatus ReplaceWholeFile(const std::string& path, const std::string& content, FileError& error) {
  const std::string temporary = path + ".tmp";
  mode_t mode = 0644;
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) {
    // Keeps the permission bits and drops the file type: 0100640 becomes 0640. The replacement is
    // a new file and would otherwise lose the mode of the old one.
    mode = existing.st_mode & 07777;
    // The rename would replace a file this account may not write; refuse as a rewrite in place.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return Fail(FileStatus::kOpenFailed, error);
    }
  }

  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(FileStatus::kOpenFailed, error);
  // The umask may have narrowed the mode given to open.
  const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  if (!written) {
    const FileStatus status = Fail(FileStatus::kIoFailed, error);
    close(fd);
    unlink(temporary.c_str());
    return status;
  }
  // The content was synced before this rename; in the other order a power cut could leave the
  // final name on an incomplete file. On failure only the temporary file is removed.
  if (close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    const FileStatus status = Fail(FileStatus::kIoFailed, error);
    unlink(temporary.c_str());
    return status;
  }
  FlushFolder(path);
  return FileStatus::kOk;
}

FileStatus AppendFile::Open(const std::string& path, FileError& error) {
  Close();
  // Tried without O_CREAT first, because that is how a file made here is told from one that
  // already existed.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // A file made here outlasts a power cut only once its folder entry is on disk too.
  const bool made = fd < 0 && errno == ENOENT;
  if (made) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(FileStatus::kOpenFailed, error);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const FileStatus status = Fail(FileStatus::kIoFailed, error);
    close(fd);
    return status;
  }
  if (made) FlushFolder(path);
  // The members are set after the last check, so a failed Open leaves the object closed.
  fd_ = fd;
  size_ = info.st_size;
  return FileStatus::kOk;
}

void AppendFile::Close() {
  if (fd_ >= 0) close(fd_);
  // Marks the object closed, so a second Close does not close a number the system has since given
  // to another file.
  fd_ = -1;
  size_ = 0;
}

FileStatus AppendFile::Append(const std::string& content, FileError& error) {
  if (fd_ < 0) return Fail(FileStatus::kOpenFailed, error);
  if (WriteAll(fd_, content)) {
    size_ += static_cast<long long>(content.size());
    return FileStatus::kOk;
  }
  // Stored first, since ftruncate may change errno. With size_ at 100 and 30 of 50 bytes written,
  // the file is cut back to 100 and size_ stays as it is.
  const FileStatus status = Fail(FileStatus::kIoFailed, error);
  // A part of the content may be in the file: the next append would be glued onto it.
  while (ftruncate(fd_, size_) != 0 && errno == EINTR) {
  }
  return status;
}

FileStatus AppendFile::Sync(FileError& error) {
  if (fd_ < 0) return Fail(FileStatus::kOpenFailed, error);
  return fdatasync(fd_) == 0 ? FileStatus::kOk : Fail(FileStatus::kIoFailed, error);
}

FileStatus AppendFile::Truncate(long long size, FileError& error) {
  if (fd_ < 0) return Fail(FileStatus::kOpenFailed, error);
  if (ftruncate(fd_, size) != 0) return Fail(FileStatus::kIoFailed, error);
  // Follows the file only on success. O_APPEND makes the next write start at the new end without a
  // seek.
  size_ = size;
  return FileStatus::kOk;
}
