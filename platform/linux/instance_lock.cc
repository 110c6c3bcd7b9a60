/*
 * Lets one instance per name run by holding an exclusive flock on a file in a folder of the user.
 * The lock lives as long as the open descriptor, so the caller keeps the InstanceLock until
 * ReleaseInstanceLock; the system also drops it when the process ends. The file stays behind, and
 * its presence alone means nothing.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/window.h"

struct InstanceLock {
  int fd;
};

namespace {

// The runtime folder; the /tmp fallback must be our own private folder, not one planted there.
bool RuntimeFolder(std::string& folder, std::string& errorText) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // A relative path would depend on the working directory, and two instances could then lock
  // different files.
  if (runtime != nullptr && runtime[0] == '/') {
    folder = runtime;
    return true;
  }
  folder = "/tmp/quorvel-" + std::to_string(getuid());
  if (!MakePrivateFolder(folder, errorText)) return false;
  struct stat info;
  // lstat does not follow a link, so a link fails the folder test. Mode 0750 is refused, as 0750 &
  // 077 leaves 050.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    errorText = folder + ": not a private folder of this account";
    return false;
  }
  return true;
}

}  // namespace

InstanceLock* CreateInstanceLock(const std::string& name, std::string& errorText) {
  std::string folder;
  if (!RuntimeFolder(folder, errorText)) return nullptr;
  const std::string path = folder + "/" + name + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    errorText = path + ": " + FileErrorText(errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    errorText = errno == EWOULDBLOCK ? path + ": held by another instance" : path + ": " + FileErrorText(errno);
    close(fd);
    return nullptr;
  }
  return new InstanceLock{fd};
}

void ReleaseInstanceLock(InstanceLock* lock) {
  if (lock == nullptr) return;
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}
