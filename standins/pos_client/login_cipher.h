// The POS side of the two login ciphers, built from the installation's key-material settings
// the way a POS program holds them, independently of the server's code.
#pragma once

#include <string>

namespace posclient {

// RC4 of the bytes under the key of login cipher 1, or of login cipher 2 (kind "M"), from the
// start of the key stream.
std::string LoginEncipher(bool secondCipher, const std::string& bytes);

}  // namespace posclient
