/*
 * Gives a test a working directory of its own and undoes its environment changes; two helpers read
 * and replace whole files. SetEnv records each old value, and the destructor puts these back,
 * returns to the previous directory and only then archives and removes the folder.
 */
#include "testsupport/temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "testsupport/log_archive.h"

namespace testsupport {

TempFolder::TempFolder() {
  std::error_code ec;
  previousDir_ = std::filesystem::current_path(ec).string();
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "qrv-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in place, so pattern then holds the real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  std::filesystem::current_path(path_, ec);
}

TempFolder::~TempFolder() {
  // Newest first, so a variable set twice ends with its oldest value: from "a", setting "b" then
  // "c" saves "a" and "b", and "a" is restored last.
  for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
  std::error_code ec;
  if (!previousDir_.empty()) std::filesystem::current_path(previousDir_, ec);
  if (path_.empty()) return;
  ArchiveLogFolder(path_);
  std::filesystem::remove_all(path_, ec);
}

void TempFolder::SetEnv(const std::string& name, const std::string& value) {
  const char* previous = getenv(name.c_str());
  savedEnv_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
  setenv(name.c_str(), value.c_str(), 1);
}

std::string FileText(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

bool SaveFileText(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".saving";
  // The unnamed stream is closed at the end of this condition, so the content is written out
  // before the rename.
  if (!(std::ofstream(temporary, std::ios::binary) << content)) return false;
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace testsupport
