// Key containers on disk: one file per container in a per-user folder (0700), each file 0600,
// holding a header line and, once generated, the exchange key pair in PEM form.
#include <fcntl.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/crypto_provider_internal.h"
#include "platform/paths.h"

namespace {

const char kHeader[] = "QRV-KEYSET 1\n";

std::string KeyStoreFolder() {
  if (const char* dir = std::getenv("QRV_KEYSTORE_DIR"); dir && *dir) return dir;
  return DataFolder() + "/keys";
}

// The system's own number, so that the log gives its reason (a full disk is not an internal
// error); access and memory have codes of the provider's own.
uint32_t SystemFailureCode(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return NTE_PERM;
    case ENOMEM:
      return NTE_NO_MEMORY;
    default:
      return err > 0 ? static_cast<uint32_t>(err) : NTE_FAIL;
  }
}

StoreStatus SystemFailure(const std::string& what, const std::string& path, int err) {
  return {SystemFailureCode(err), "Unable to " + what + " " + path + ": " + FileErrorText(err)};
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ValidContainerName(const char* name) {
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* c = name; *c; ++c) {
    const bool ok = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                    std::strchr("_-{}.", *c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

uint32_t KeyStorePathFor(const char* container, std::string& path) {
  // The name becomes a file name, so nothing in it may lead out of the folder.
  if (!ValidContainerName(container)) return NTE_BAD_KEYSET_PARAM;
  path = KeyStoreFolder() + "/" + container + ".keyset";
  return 0;
}

StoreStatus KeyStoreOpen(const std::string& path, PkeyPtr& exchangeKey) {
  exchangeKey.reset();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return {NTE_BAD_KEYSET, ""};
  if (fd < 0) return {NTE_BAD_KEY_STATE, SystemFailure("read the key store file", path, errno).fault};
  std::string content;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) content.append(chunk, static_cast<size_t>(n));
  }
  const int readError = errno;
  close(fd);
  if (n < 0) return {NTE_BAD_KEY_STATE, SystemFailure("read the key store file", path, readError).fault};
  if (content.compare(0, sizeof kHeader - 1, kHeader) != 0) return {NTE_BAD_KEY_STATE, ""};
  const std::string pem = content.substr(sizeof kHeader - 1);
  if (pem.empty()) return {};

  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return {NTE_NO_MEMORY, ""};
  // Our keys carry no pass phrase; without this callback OpenSSL would ask for one on the
  // terminal and start-up would hang on a foreign or damaged file.
  pem_password_cb* const noPassPhrase = [](char*, int, int, void*) { return -1; };
  EVP_PKEY* key = PEM_read_bio_PrivateKey_ex(bio, nullptr, noPassPhrase, nullptr, CryptoLibContext(), nullptr);
  BIO_free(bio);
  if (!key) return {NTE_BAD_KEY_STATE, ""};
  exchangeKey.reset(key);
  if (!EVP_PKEY_is_a(key, "RSA")) {
    exchangeKey.reset();
    return {NTE_BAD_KEY_STATE, ""};
  }
  return {};
}

StoreStatus KeyStoreCreate(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  std::string errorText;
  if (!MakePrivateFolder(folder, errorText)) {
    return {SystemFailureCode(errno), "Unable to create the key store folder " + errorText};
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) return {NTE_EXISTS, ""};
  if (fd < 0) return SystemFailure("create the key store file", path, errno);
  const bool written = WriteAll(fd, kHeader) && fsync(fd) == 0;
  const int err = errno;
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return SystemFailure("write the key store file", path, err);
  }
  return {};
}

StoreStatus KeyStoreDelete(const std::string& path) {
  if (unlink(path.c_str()) == 0) return {};
  if (errno == ENOENT) return {NTE_BAD_KEYSET, ""};
  return SystemFailure("delete the key store file", path, errno);
}

StoreStatus KeyStoreSaveKey(const std::string& path, EVP_PKEY* exchangeKey) {
  BIO* bio = BIO_new(BIO_s_secmem());  // cleared when freed
  if (!bio) return {NTE_NO_MEMORY, ""};
  std::string content = kHeader;
  if (PEM_write_bio_PrivateKey(bio, exchangeKey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    return {NTE_FAIL, ""};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  content.append(data, static_cast<size_t>(length));
  BIO_free(bio);

  // Replace the file whole, so a crash never leaves half a key behind.
  const std::string temp = path + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SystemFailure("create the key store file", temp, errno);
  const bool written = WriteAll(fd, content) && fsync(fd) == 0;
  int err = errno;
  close(fd);
  OPENSSL_cleanse(content.data(), content.size());
  if (written && rename(temp.c_str(), path.c_str()) == 0) return {};
  if (written) err = errno;
  unlink(temp.c_str());
  return SystemFailure(written ? "replace the key store file" : "write the key store file", path, err);
}
