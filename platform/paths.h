// Per-user folders of the application (XDG base directories). Safe to call from any thread;
// each call reads the environment afresh, so tests can point the folders at a temporary home.
#pragma once

#include <string>

// Installation settings and the merchant parameter medium: $QRV_CONFIG_DIR when set, else
// $XDG_CONFIG_HOME/quorvel, else $HOME/.config/quorvel.
std::string SettingsFolder();

// Per-user data (the key store): $XDG_DATA_HOME/quorvel, else $HOME/.local/share/quorvel.
std::string DataFolder();

// Creates the folder and any missing parents, each new one private to the owner (0700).
// True when the folder exists afterwards; otherwise false with the system's reason in errorText
// and its number in errno.
bool MakePrivateFolder(const std::string& path, std::string& errorText);

// Creates the file empty when it is missing and takes away any access of group and others, so
// that it is 0600 (ReplaceWholeFile of platform/file_io.h keeps the mode). False with the
// system's reason in errorText.
bool MakePrivateFile(const std::string& path, std::string& errorText);

// The system's text for a failed file operation's error number.
std::string FileErrorText(int systemError);
