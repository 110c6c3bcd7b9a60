// A small file system of its own (tmpfs) mounted on a folder, to test what a full or read-only
// disk does. Mounting needs root; a test skips when it is refused. Unmounted (lazily) on
// destruction.
#pragma once

#include <string>

namespace testsupport {

class SmallDisk {
 public:
  // Makes the folder and mounts a tmpfs of sizeKb on it.
  SmallDisk(const std::string& folder, int sizeKb);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // False when mounting was refused; the reason is in Error().
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  // Writes a file until the disk has no block left.
  void Fill();
  // Mounts it again read-only; false when refused.
  bool MakeReadOnly();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testsupport
