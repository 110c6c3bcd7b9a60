/*
 * Serves named settings from memory, backed by two text files in one folder, one for plain
 * settings and one for secret ones. The free functions at the end work on a single cache object,
 * whose mutex guards the values, the folder they came from and the complaints not yet reported.
 * The first read loads both files, as does a read after a save, a reload or a move of the folder;
 * a setting without a usable line keeps its shipped default. A save rewrites one file and marks
 * the cache stale. Complaints are gathered under the lock and passed to the sink once it is
 * released.
 */
#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

const char kPlainFile[] = "settings.conf";
const char kSecretFile[] = "secrets.conf";

const SettingKey* FindKey(const std::string& key) {
  for (const SettingKey& known : KnownSettings()) {
    if (key == known.key) return &known;
  }
  return nullptr;
}

// A carriage return counts as blank, so a file with CRLF line ends reads the same: " a = 1\r"
// becomes "a = 1".
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A final line break adds no empty line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps the
// empty line in the middle.
std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The key of a "key = value" line; "" for a blank, comment or malformed line.
std::string KeyOfLine(const std::string& line) {
  std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == '#') return "";
  size_t equals = trimmed.find('=');
  // The first '=' ends the key, so a value may hold more of them. A line such as "= 5" has an
  // empty key and counts as malformed.
  return equals == std::string::npos ? "" : Trim(trimmed.substr(0, equals));
}

// A file this server wrote ends with a line break and holds only settings, comments and blanks.
std::string DamageOf(const std::string& path, const std::string& content) {
  if (!content.empty() && content.back() != '\n') return path + " is cut short (its last line has no end)";
  if (content.find('\0') != std::string::npos) return path + " is damaged (it holds binary data)";
  int number = 0;
  for (const std::string& line : SplitLines(content)) {
    ++number;
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] != '#' && KeyOfLine(line).empty())
      return path + " is damaged (line " + std::to_string(number) + " is not a \"key = value\" line)";
  }
  return "";
}

// Key material is used only from a file no one but its owner can read.
bool IsPrivate(const std::string& path, std::string& complaint) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return true;  // missing: nothing to protect
  // The mask covers the group and other bits: 0600 passes, 0640 leaves 040 and is refused.
  if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    complaint = path + " can be read by others (it must be mode 0600 and owned by the server's "
                "account); its settings are ignored and the shipped defaults used";
    return false;
  }
  return true;
}

// The port a port setting's value names; 0 when it names none (digits only, 1 to 65535).
uint16_t ParsePort(const std::string& value) {
  // The limit of five digits also keeps std::stoul from throwing on a huge number. "65535" passes,
  // "65536" and "0" both give 0.
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
  const unsigned long port = std::stoul(value);
  return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// The mutex is not recursive, so a method that holds it must not call another one that takes it.
// It stays held during file access but not while the sink runs.
class SettingsCache {
 public:
  std::string Get(const std::string& key) {
    const SettingKey* known = FindKey(key);
    if (known == nullptr) return "";
    // Starting from the default means that a missing, misplaced or refused line needs no handling
    // here.
    std::string value = known->shippedDefault;
    std::vector<std::string> complaints;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      LoadIfNeeded(complaints);
      auto found = m_values.find(key);
      if (found != m_values.end()) value = found->second;
    }
    // Deliver locks m_mutex itself, so it has to come after the block above has released it.
    Deliver(complaints);
    return value;
  }

  bool Save(const std::string& key, const std::string& value, std::string& errorText) {
    const SettingKey* known = FindKey(key);
    if (known == nullptr) {
      errorText = "unknown setting " + key;
      return false;
    }
    // A break would end the line early and turn the rest of the value into a line of its own.
    if (value.find_first_of("\r\n") != std::string::npos) {
      errorText = "a setting's value cannot hold a line break";
      return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string folder = SettingsFolder();
    if (!MakePrivateFolder(folder, errorText)) return false;
    const std::string path = folder + "/" + (known->secret ? kSecretFile : kPlainFile);
    // A secrets file that is ignored or damaged may still hold the only copy of a key.
    if (known->secret && !(errorText = SecretsProblem(path)).empty()) return false;
    if (!MakePrivateFile(path, errorText)) return false;
    std::string content;
    FileError error;
    if (ReadWholeFile(path, content, error) != FileStatus::kOk) {
      errorText = FileErrorText(error.systemError);
      return false;
    }
    std::string updated;
    bool replaced = false;
    // Comments, blanks and other settings keep their place. The first line with the key is
    // replaced and later duplicates are dropped: "a = 1", "# note", "a = 2" saved with 3 becomes
    // "a = 3", "# note".
    for (const std::string& line : SplitLines(content)) {
      if (KeyOfLine(line) == key) {
        if (replaced) continue;
        updated += key + " = " + value + "\n";
        replaced = true;
      } else {
        // Ending each line with a break keeps the file acceptable to DamageOf, which takes a
        // missing last break for a cut.
        updated += line + "\n";
      }
    }
    if (!replaced) updated += key + " = " + value + "\n";
    if (ReplaceWholeFile(path, updated, error) != FileStatus::kOk) {
      errorText = FileErrorText(error.systemError);
      return false;
    }
    // The new value is not stored in m_values: the next Get reads it back from the file, trimmed
    // and checked like any other line.
    m_loaded = false;
    return true;
  }

  // Locks and then calls the static overload. Save, which already holds the lock, calls that
  // overload directly, as locking twice would deadlock.
  std::string SecretsProblem() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return SecretsProblem(SettingsFolder() + "/" + kSecretFile);
  }

  void Reload() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loaded = false;
  }

  void SetSink(SettingsComplaintSink sink) {
    std::vector<std::string> complaints;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sink = std::move(sink);
    }
    // The empty list is deliberate: the call hands over complaints that piled up before there was
    // a sink.
    Deliver(complaints);
  }

 private:
  static std::string SecretsProblem(const std::string& path) {
    if (!FileExists(path)) return "";
    std::string complaint;
    if (!IsPrivate(path, complaint)) return complaint;
    std::string content;
    FileError error;
    if (ReadWholeFile(path, content, error) != FileStatus::kOk)
      return "Settings file " + path + " cannot be read: " + FileErrorText(error.systemError);
    return DamageOf(path, content);
  }

  // Under m_mutex: reads both files when not read yet or when the folder moved.
  void LoadIfNeeded(std::vector<std::string>& complaints) {
    const std::string folder = SettingsFolder();
    if (m_loaded && folder == m_folder) return;
    m_values.clear();
    m_folder = folder;
    // Set before the reading, so a file that fails to load is not tried again by each Get, only
    // after Reload, a save or a change of folder.
    m_loaded = true;
    ReadFile(folder + "/" + kPlainFile, false, complaints);
    const std::string secrets = folder + "/" + kSecretFile;
    std::string complaint;
    if (IsPrivate(secrets, complaint)) {
      ReadFile(secrets, true, complaints);
    } else {
      complaints.push_back(complaint);
    }
  }

  // One bad line costs only itself: it is skipped with a complaint and the lines after it still
  // count.
  void ReadFile(const std::string& path, bool secret, std::vector<std::string>& complaints) {
    std::string content;
    FileError error;
    if (ReadWholeFile(path, content, error) != FileStatus::kOk) {
      if (error.cause != FileErrorCause::kNotFound) {
        complaints.push_back("Settings file " + path + " cannot be read: " +
                             FileErrorText(error.systemError));
      }
      return;
    }
    int number = 0;
    for (const std::string& line : SplitLines(content)) {
      ++number;
      const std::string where = path + " line " + std::to_string(number) + ": ";
      std::string trimmed = Trim(line);
      if (trimmed.empty() || trimmed[0] == '#') continue;
      std::string key = KeyOfLine(line);
      if (key.empty()) {
        complaints.push_back(where + "not a \"key = value\" line; ignored");
        continue;
      }
      const SettingKey* known = FindKey(key);
      if (known == nullptr) {
        complaints.push_back(where + "unknown setting \"" + key + "\"; ignored");
        continue;
      }
      if (known->secret != secret) {
        complaints.push_back(where + "\"" + key + "\" belongs in " +
                             (known->secret ? kSecretFile : kPlainFile) + "; ignored");
        continue;
      }
      std::string value = Trim(trimmed.substr(trimmed.find('=') + 1));
      // A bad port is not stored, so Get falls back to the shipped default.
      if (IsPortSetting(key) && ParsePort(value) == 0) {
        complaints.push_back(where + "\"" + key + "\" = \"" + value + "\" is no TCP port (1 to 65535); the shipped " +
                             known->shippedDefault + " is used");
        continue;
      }
      // When a key occurs twice, the last accepted line wins.
      m_values[key] = std::move(value);
    }
  }

  // Outside m_mutex, so the sink may log (or read settings) freely.
  void Deliver(std::vector<std::string>& found) {
    SettingsComplaintSink sink;
    std::vector<std::string> complaints;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_pending.insert(m_pending.end(), found.begin(), found.end());
      // Without a sink the complaints stay in m_pending until a later call finds one.
      if (!m_sink || m_pending.empty()) return;
      sink = m_sink;
      // The swap empties m_pending under the lock, so two threads never report the same entry.
      complaints.swap(m_pending);
    }
    for (const std::string& complaint : complaints) sink(complaint);
  }

  std::mutex m_mutex;
  bool m_loaded = false;                          // guarded by m_mutex
  std::string m_folder;                           // guarded by m_mutex
  std::map<std::string, std::string> m_values;    // guarded by m_mutex
  SettingsComplaintSink m_sink;                   // guarded by m_mutex
  std::vector<std::string> m_pending;             // guarded by m_mutex
};

SettingsCache& Cache() {
  static SettingsCache cache;
  return cache;
}

}  // namespace

std::string GetSetting(const std::string& key) { return Cache().Get(key); }

uint16_t GetPortSetting(const std::string& key) { return IsPortSetting(key) ? ParsePort(GetSetting(key)) : 0; }

bool SaveSetting(const std::string& key, const std::string& value, std::string& errorText) {
  return Cache().Save(key, value, errorText);
}

std::string SecretsFileProblem() { return Cache().SecretsProblem(); }

void ReloadSettings() { Cache().Reload(); }

void SetSettingsComplaintSink(SettingsComplaintSink sink) { Cache().SetSink(std::move(sink)); }
