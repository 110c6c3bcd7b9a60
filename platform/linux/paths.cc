/*
 * Works out where settings and data live and creates folders and files that only their owner can
 * use. Folder names come from environment variables first, then from the home folder. The
 * functions that name a folder do not create it, so callers run MakePrivateFolder before putting
 * files there.
 */
#include "platform/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_error.h"

namespace {

const char kAppFolder[] = "quorvel";

std::string EnvOrEmpty(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder() {
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return home;
  struct passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::string XdgFolder(const char* variable, const char* homeFallback) {
  std::string base = EnvOrEmpty(variable);
  if (base.empty() || base[0] != '/') base = HomeFolder() + homeFallback;
  return base + "/" + kAppFolder;
}

}  // namespace

// The override is used exactly as given: no application folder is added, and a relative path is
// accepted.
std::string SettingsFolder() {
  std::string overridden = EnvOrEmpty("QRV_CONFIG_DIR");
  return overridden.empty() ? XdgFolder("XDG_CONFIG_HOME", "/.config") : overridden;
}

std::string DataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

bool MakePrivateFolder(const std::string& path, std::string& errorText) {
  if (path.empty()) {
    errorText = "empty folder name";
    return false;
  }
  // Makes each level in turn: "/a/b" gives "/a", then "/a/b" when no slash is left. Starting at 1
  // skips the leading slash. Levels that already exist keep their permissions.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      const int err = errno;
      errorText = part + ": " + FileErrorText(err);
      errno = err;
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat info;
  // EEXIST above is also the answer for a plain file of that name, so the end result is checked.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    errorText = path + ": not a folder";
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool MakePrivateFile(const std::string& path, std::string& errorText) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The mode applies only to a
  // newly created file.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    errorText = FileErrorText(errno);
    return false;
  }
  struct stat info;
  // An existing file open to group or others is narrowed: 0644 & 077 is 044, so it becomes 0600.
  bool ok = fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || fchmod(fd, 0600) == 0);
  if (!ok) errorText = FileErrorText(errno);
  close(fd);
  return ok;
}

std::string FileErrorText(int systemError) {
  std::string text = GetSystemErrorText(static_cast<uint32_t>(systemError));
  return text.empty() ? "error " + std::to_string(systemError) : text;
}
