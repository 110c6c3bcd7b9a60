/*
 * Mounts a size-limited tmpfs on a folder and brings it to a full or read-only state. The
 * destructor unmounts only what the constructor mounted.
 */
#include "testsupport/small_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

SmallDisk::SmallDisk(const std::string& folder, int sizeKb) : folder_(folder) {
  // The result is ignored: the folder may exist already, and a missing one makes mount fail.
  mkdir(folder.c_str(), 0700);
  const std::string options = "size=" + std::to_string(sizeKb) + "k,mode=0700";
  mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) error_ = folder + ": " + strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

// Call only when Mounted; otherwise the filler grows on the disk that holds the folder.
void SmallDisk::Fill() {
  const int fd = open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {
  }
  // Single bytes use up any room too small for a whole block.
  while (write(fd, block, 1) > 0) {
  }
  close(fd);
}

bool SmallDisk::MakeReadOnly() {
  return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace testsupport
