// A small file system of its own (tmpfs) mounted on a new folder, to run a test on a disk that
// fills: Fill takes every free byte, Free gives them back. Mounting needs root; Mounted() is false
// where it is refused (the test then skips). Unmounted and removed on destruction.
#pragma once

#include <string>

namespace testsupport {

class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return folder_; }
  // A filler file takes what is left until a write meets ENOSPC.
  void Fill();
  void Free();

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace testsupport
