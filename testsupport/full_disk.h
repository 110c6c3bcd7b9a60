// A small file system of its own (tmpfs) mounted on a folder, to test what a full disk does.
// Mounting needs root; a test skips when it is refused. Unmounted (lazily) on destruction.
#pragma once

#include <string>

namespace testsupport {

class FullDisk {
 public:
  // Makes the folder and mounts a tmpfs of sizeKb on it.
  FullDisk(const std::string& folder, int sizeKb);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // False when mounting was refused; the reason is in Error().
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  // Writes a file until the disk has no block left.
  void Fill();

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testsupport
