#include "testsupport/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

namespace testsupport {

namespace {
const char kFiller[] = "/filler";
}

SmallDisk::SmallDisk(const std::string& folder, int kilobytes) : folder_(folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
  mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove(folder_, ec);
}

void SmallDisk::Fill() {
  const int fd = open((folder_ + kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char block[512] = {};
  // Down to single bytes, so that not even a part of a page is left.
  for (size_t size = sizeof block; size > 0; size /= 2) {
    while (write(fd, block, size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
}

void SmallDisk::Free() { unlink((folder_ + kFiller).c_str()); }

}  // namespace testsupport
