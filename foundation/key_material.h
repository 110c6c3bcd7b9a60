// The key material of the session ciphers and of the reader keys, built at run time from the
// installation's secret settings (platform/settings_keys.cc lists them); never held whole in the
// program or its settings. Safe to call from any thread.
#pragma once

#include <string>

#include "foundation/des.h"

// The characters of stored whose mask character is not '1' (positions past the mask are kept).
std::string PickMaskedChars(const std::string& stored, const std::string& mask);

enum class SessionKeyId { Login1, Login2, Mgmt };

// The password hashed into a session key: the picked characters, each raised by the even or odd
// amount by its position (from 0) in the password, a byte that becomes 0 set to 1.
std::string SessionKeyPassword(SessionKeyId id);

// The base derivation key for an encrypting reader's kind: "InfiniteQrv" selects its own key,
// any other kind the other one. Each is the XOR of two components whose hex texts are picked
// from their stored texts (HexPairToByte rules).
DoubleKey ReaderBaseDerivationKey(const std::string& readerKind);

// Overwrites a text that held key material before it is released.
void WipeText(std::string& text);
