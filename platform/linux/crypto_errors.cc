/*
 * Maps a crypto error code to fixed English text through one switch, with no state and no lookup
 * in the system; a code without a case gives an empty string.
 */
#include "platform/crypto_errors.h"

#include "platform/crypto_provider.h"

std::string CryptoErrorText(uint32_t code) {
  switch (code) {
    case NTE_BAD_UID: return "Bad UID.";
    case NTE_BAD_HASH: return "Bad Hash.";
    case NTE_BAD_KEY: return "Bad Key.";
    case NTE_BAD_DATA: return "Bad Data.";
    case NTE_BAD_VER: return "Bad Version of provider.";
    case NTE_BAD_ALGID: return "Invalid algorithm specified.";
    case NTE_BAD_FLAGS: return "Invalid flags specified.";
    case NTE_BAD_TYPE: return "Invalid type specified.";
    case NTE_BAD_KEY_STATE: return "Key not valid for use in specified state.";
    case NTE_NO_KEY: return "Key does not exist.";
    case NTE_NO_MEMORY: return "Insufficient memory available for the operation.";
    case NTE_EXISTS: return "Object already exists.";
    case NTE_PERM: return "Access denied.";
    case NTE_BAD_PUBLIC_KEY: return "Provider's public key is invalid.";
    case NTE_BAD_KEYSET: return "Keyset does not exist";
    case NTE_PROV_TYPE_NOT_DEF: return "Provider type not defined.";
    case NTE_PROVIDER_DLL_FAIL: return "Provider DLL failed to initialize correctly.";
    case NTE_BAD_KEYSET_PARAM: return "The keyset parameter is invalid.";
    case NTE_FAIL: return "An internal error occurred.";
    case ERROR_MORE_DATA: return "More data is available.";
    // Plain errno values end up here too: the key store passes on ENOSPC, for example, as its own
    // number. The reason for such a code is in the fault text kept beside it, which
    // GetLastCryptFault returns.
    default: return {};
  }
}
