/*
 * Supplies two identifiers of 32 upper-case hex digits. The device id is random, stored in the
 * settings folder and read back on later calls; the machine id is stored nowhere but derived again
 * each time from the system's own identifier. An empty string means that no id could be made.
 */
#include "platform/installation_ids.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>
#include <mutex>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kIdBytes = 16;
// Makes the derived machine id ours alone: another program deriving from the same machine
// identifier gets a different id.
const char kMachineIdPurpose[] = "quorvel payment server installation";

std::string UpperHex(const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

std::string Trimmed(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(0, end);
}

// Anything but 32 upper-case hex digits counts as no id, so GetDeviceId replaces a cut or edited
// file with a new one.
bool IsId(const std::string& text) {
  if (text.size() != kIdBytes * 2) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string GetDeviceId() {
  // Held across the read and the write, so that two threads on a first start do not each make an
  // id.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const std::string folder = SettingsFolder();
  const std::string path = folder + "/device_id";
  std::string content;
  FileError error;
  if (ReadWholeFile(path, content, error) == FileStatus::kOk && IsId(Trimmed(content))) {
    return Trimmed(content);
  }
  unsigned char bytes[kIdBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  const std::string id = UpperHex(bytes, sizeof bytes);
  std::string errorText;
  if (MakePrivateFolder(folder, errorText) && MakePrivateFile(path, errorText)) {
    ReplaceWholeFile(path, id + "\n", error);
  }
  return id;
}

std::string GetMachineId() {
  std::string systemId;
  FileError error;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (ReadWholeFile(path, systemId, error) == FileStatus::kOk && !Trimmed(systemId).empty()) break;
    // A failed read can leave part of the text behind, and it would pass for the id if the next
    // file cannot be opened.
    systemId.clear();
  }
  systemId = Trimmed(systemId);
  if (systemId.empty()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The system's identifier is the key and the purpose text the message, without its closing zero
  // byte. Changing that text changes every machine id.
  if (HMAC(EVP_sha256(), systemId.data(), static_cast<int>(systemId.size()),
           reinterpret_cast<const unsigned char*>(kMachineIdPurpose), sizeof kMachineIdPurpose - 1, digest,
           &length) == nullptr) {
    return "";
  }
  // The digest has 32 bytes; the first 16 give the same length as a device id.
  return UpperHex(digest, kIdBytes);
}
