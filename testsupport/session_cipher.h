// The peer side of the session ciphers (POS login, management service), built from the
// installation's key-material settings the way a peer holds them, independently of the
// server's code. Safe to call from any thread.
#pragma once

#include <string>

namespace testsupport {

// The 16-byte RC4 key of the cipher whose settings start with the prefix
// ("crypto.login_key1", "crypto.login_key2", "crypto.mgmt_key").
std::string SessionCipherKey(const std::string& settingPrefix);

// RC4 of the bytes under that key, from the start of the key stream.
std::string SessionEncipher(const std::string& settingPrefix, const std::string& bytes);

}  // namespace testsupport
