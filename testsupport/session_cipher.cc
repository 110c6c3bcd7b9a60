#include "testsupport/session_cipher.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "platform/settings.h"
#include "testsupport/pos_cipher.h"

namespace testsupport {
namespace {

// The password: the stored text without the characters its mask marks '1', each byte raised by
// the even or odd amount by its place, a byte that becomes 0 set to 1.
std::string Password(const std::string& prefix) {
  const std::string text = GetSetting(prefix + ".text");
  const std::string mask = GetSetting(prefix + ".mask");
  const long even = std::strtol(GetSetting("crypto.password.even_amount").c_str(), nullptr, 10);
  const long odd = std::strtol(GetSetting("crypto.password.odd_amount").c_str(), nullptr, 10);
  std::string password;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i < mask.size() && mask[i] == '1') continue;
    const long amount = password.size() % 2 == 0 ? even : odd;
    const auto raised = static_cast<unsigned char>(static_cast<unsigned char>(text[i]) + amount);
    password += static_cast<char>(raised == 0 ? 1 : raised);
  }
  return password;
}

}  // namespace

std::string SessionCipherKey(const std::string& settingPrefix) {
  const std::string password = Password(settingPrefix);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(password.data(), password.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string SessionEncipher(const std::string& settingPrefix, const std::string& bytes) {
  return Rc4(SessionCipherKey(settingPrefix), bytes);
}

}  // namespace testsupport
