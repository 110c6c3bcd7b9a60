// The POS side of the two login ciphers, built from the installation's key-material settings
// the way a POS program holds them, independently of the server's code.
#pragma once

#include <string>

namespace posclient {

// The 16-byte RC4 key of login cipher 1, or of login cipher 2 (kind "M").
std::string LoginCipherKey(bool secondCipher);

// RC4 of the bytes under that key, from the start of the key stream.
std::string LoginEncipher(bool secondCipher, const std::string& bytes);

}  // namespace posclient
