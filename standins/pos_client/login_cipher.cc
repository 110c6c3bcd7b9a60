/*
 * Picks the settings prefix of login key 1 or 2 and leaves the enciphering to the shared session
 * cipher helper.
 */
#include "standins/pos_client/login_cipher.h"

#include "testsupport/session_cipher.h"

namespace posclient {
namespace {

const char* Prefix(bool secondCipher) { return secondCipher ? "crypto.login_key2" : "crypto.login_key1"; }

}  // namespace

std::string LoginEncipher(bool secondCipher, const std::string& bytes) {
  return testsupport::SessionEncipher(Prefix(secondCipher), bytes);
}

}  // namespace posclient
