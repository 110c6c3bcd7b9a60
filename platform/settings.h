// Installation settings: everything the design leaves to the installer (host names, trust store,
// device paths, the dial-in number, key material, installation identifiers).
//
// Two key = value files in SettingsFolder() (platform/paths.h):
//   settings.conf  plain settings
//   secrets.conf   key material and passwords; used only when no one but its owner can read it
//                  (mode 0600 or stricter); SaveSetting creates it 0600.
// A key missing from its file reads as its shipped default. Lines are "key = value"; blank lines
// and lines starting with '#' are ignored; blanks around key and value are trimmed.
// Every function is safe to call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// One known setting. The table lives in platform/settings_keys.cc.
struct SettingKey {
  const char* key;
  const char* shippedDefault;
  bool secret;  // kept in secrets.conf
  const char* description;
};

// Every known setting, in table order.
std::span<const SettingKey> KnownSettings();

// The installed value of a known key, or its shipped default; "" for a key not in the table.
std::string GetSetting(const std::string& key);

// The settings that name a TCP port. Their value must be a number 1 to 65535: any other is
// refused when its file is read (a complaint), and the shipped default stands.
bool IsPortSetting(const std::string& key);
// The value of a port setting as a number; 0 for a key that is no port setting.
uint16_t GetPortSetting(const std::string& key);

// Writes one known setting into its file (the secrets file for a secret key), replacing the file
// atomically and creating it, and the folder, private to the owner. False, with the reason in
// errorText, for an unknown key, a value holding a line break, a file that cannot be written, or
// a secrets file that SecretsFileProblem finds fault with (it is never written over).
bool SaveSetting(const std::string& key, const std::string& value, std::string& errorText);

// Why the secrets file cannot be trusted as it stands: others can read it (it is ignored), it
// cannot be read, or it is damaged (cut short of its last line break, or holding lines that are
// not "key = value"). "" when it is missing or sound.
std::string SecretsFileProblem();

// Forgets what was read, so the next GetSetting reads the files again (after the files or the
// folder's environment changed).
void ReloadSettings();

// Complaints about the files (unknown keys, malformed lines, a secrets file others can read) are
// found when a file is read, each once per reading. They are handed to the sink, from the thread
// that read the file and outside the settings lock; complaints found before a sink is set are
// kept and handed over when it is set. The layers above log them.
using SettingsComplaintSink = std::function<void(const std::string& complaint)>;
void SetSettingsComplaintSink(SettingsComplaintSink sink);
