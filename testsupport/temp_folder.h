// A temporary working folder for one test: made with mkdtemp, entered on construction, left and
// removed with everything in it on destruction. Environment overrides set through it are undone
// on destruction too, so settings can be pointed into the folder for the test's length. The
// folder's day logs are kept in the log archive first when one is named (log_archive.h).
//
// Changes the process's working directory and environment: one at a time per process, and not
// while other threads depend on either.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Absolute path of the folder; empty when it could not be made.
  const std::string& Path() const { return path_; }
  // Absolute path of a name inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // Sets an environment variable until the folder goes away.
  void SetEnv(const std::string& name, const std::string& value);

 private:
  std::string path_;
  std::string previousDir_;
  // Names and the values they had before (none when unset).
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string& path);
// Makes the file hold the content as an editor saves it: a new file renamed over the old one, so
// that the file's identity changes however soon after an earlier write. False when it failed.
bool SaveFileText(const std::string& path, const std::string& content);

}  // namespace testsupport
