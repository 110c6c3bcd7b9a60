// Crypto provider: the key containers, exchange key pair, session keys, hashing and random bytes
// that the server expects of a CryptoAPI provider (PROV_RSA_FULL kind), over the platform's
// libraries. Blobs are byte for byte what a CryptoAPI peer writes and reads.
//
// Containers live in a per-user key store (folder 0700, one file per container, 0600); the
// folder is $QRV_KEYSTORE_DIR when set, else "keys" in the per-user data folder (platform/paths.h).
//
// Every call is safe from any thread; one handle must not be used by two threads at once (the
// caller's lock serialises), except that CryptImportKey may run on one context from several
// threads at once while no thread changes or releases that context. A failing call returns false and sets the calling thread's last
// crypto error (GetLastCryptError) to one of the codes below, or to the system's own error
// number when the system failed the key store (its text: GetSystemErrorText).
#pragma once

#include <cstdint>
#include <string>

struct CryptContext;
struct CryptKeyObject;
struct CryptHashObject;
using HCRYPTPROV = CryptContext*;
using HCRYPTKEY = CryptKeyObject*;
using HCRYPTHASH = CryptHashObject*;
using ALG_ID = uint32_t;

constexpr uint32_t PROV_RSA_FULL = 1;

// Acquire flags.
constexpr uint32_t CRYPT_NEWKEYSET = 0x8;
constexpr uint32_t CRYPT_DELETEKEYSET = 0x10;

// Key specs, blob types, algorithms.
constexpr uint32_t AT_KEYEXCHANGE = 1;
constexpr uint8_t SIMPLEBLOB = 0x1;
constexpr uint8_t PUBLICKEYBLOB = 0x6;
constexpr uint8_t CUR_BLOB_VERSION = 0x2;
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_RC4 = 0x6801;
constexpr ALG_ID CALG_DES = 0x6601;
constexpr ALG_ID CALG_3DES_112 = 0x6609;
constexpr ALG_ID CALG_3DES = 0x6603;
constexpr ALG_ID CALG_RSA_KEYX = 0xA400;
constexpr uint32_t kRsaPub1Magic = 0x31415352;  // "RSA1"
// Exchange keys are generated at this length (the old default of 1024 bits is too short today).
constexpr uint32_t kExchangeKeyBits = 2048;

// Error codes (texts: CryptoErrorText in platform/crypto_errors.h).
constexpr uint32_t NTE_BAD_UID = 0x80090001;  // not a valid context
constexpr uint32_t NTE_BAD_HASH = 0x80090002;
constexpr uint32_t NTE_BAD_KEY = 0x80090003;
constexpr uint32_t NTE_BAD_DATA = 0x80090005;
constexpr uint32_t NTE_BAD_VER = 0x80090007;
constexpr uint32_t NTE_BAD_ALGID = 0x80090008;
constexpr uint32_t NTE_BAD_FLAGS = 0x80090009;
constexpr uint32_t NTE_BAD_TYPE = 0x8009000A;
constexpr uint32_t NTE_BAD_KEY_STATE = 0x8009000B;
constexpr uint32_t NTE_NO_KEY = 0x8009000D;
constexpr uint32_t NTE_NO_MEMORY = 0x8009000E;
constexpr uint32_t NTE_EXISTS = 0x8009000F;
constexpr uint32_t NTE_PERM = 0x80090010;
constexpr uint32_t NTE_BAD_PUBLIC_KEY = 0x80090015;
constexpr uint32_t NTE_BAD_KEYSET = 0x80090016;
constexpr uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;
constexpr uint32_t NTE_BAD_KEYSET_PARAM = 0x8009001F;
constexpr uint32_t NTE_FAIL = 0x80090020;
constexpr uint32_t NTE_PROVIDER_DLL_FAIL = 0x8009001D;
// A buffer too short for the result (the size needed is returned in the length).
constexpr uint32_t ERROR_MORE_DATA = 234;

uint32_t GetLastCryptError();
// Where and why the system failed the calling thread's last failing call (the key store's file
// or folder and the system's reason: a full disk, a read-only one); empty when the failure was
// not the system's.
std::string GetLastCryptFault();

// flags 0 opens the named container (NTE_BAD_KEYSET when missing, NTE_BAD_KEY_STATE when its
// file is damaged or unreadable); CRYPT_NEWKEYSET creates it (NTE_EXISTS when present);
// CRYPT_DELETEKEYSET deletes it and gives no context (*prov becomes null).
bool CryptAcquireContext(HCRYPTPROV* prov, const char* container, const char* providerName, uint32_t provType,
                         uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV prov, uint32_t flags);

// The container's AT_KEYEXCHANGE pair (NTE_NO_KEY when it holds none).
bool CryptGetUserKey(HCRYPTPROV prov, uint32_t keySpec, HCRYPTKEY* key);
// AT_KEYEXCHANGE: a new RSA pair of kExchangeKeyBits, stored in the container, never exportable
// in private form.
bool CryptGenKey(HCRYPTPROV prov, ALG_ID algid, uint32_t flags, HCRYPTKEY* key);
bool CryptDestroyKey(HCRYPTKEY key);
// An independent copy of the key (reserved must be null, flags 0); a session key's copy starts
// from the beginning of its cipher stream.
bool CryptDuplicateKey(HCRYPTKEY key, uint32_t* reserved, uint32_t flags, HCRYPTKEY* newKey);

// PUBLICKEYBLOB of an RSA key (expKey must be null). A null data asks for the size only; a short
// buffer gives ERROR_MORE_DATA with the size needed in *dataLength.
bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY expKey, uint32_t blobType, uint32_t flags, uint8_t* data,
                    uint32_t* dataLength);
// A SIMPLEBLOB (CALG_RC4, CALG_DES, CALG_3DES_112 or CALG_3DES) unwrapped with the context's
// exchange key when pubKey is null.
bool CryptImportKey(HCRYPTPROV prov, const uint8_t* data, uint32_t dataLength, HCRYPTKEY pubKey, uint32_t flags,
                    HCRYPTKEY* key);

bool CryptCreateHash(HCRYPTPROV prov, ALG_ID algid, HCRYPTKEY key, uint32_t flags, HCRYPTHASH* hash);
bool CryptHashData(HCRYPTHASH hash, const uint8_t* data, uint32_t dataLength, uint32_t flags);
bool CryptDestroyHash(HCRYPTHASH hash);
// CALG_RC4 from an MD5 hash: the key is the 16-byte digest. The key length in bits (flags >> 16)
// must be 128 or 0 (meaning 128); any other length or flag gives NTE_BAD_FLAGS.
bool CryptDeriveKey(HCRYPTPROV prov, ALG_ID algid, HCRYPTHASH baseData, uint32_t flags, HCRYPTKEY* key);

// In place. RC4 starts from the beginning of its key stream whenever final is set; block
// ciphers are CBC with a zero IV and PKCS#5 padding, so encryption needs room for the padding
// (ERROR_MORE_DATA otherwise) and decryption checks and removes it (NTE_BAD_DATA).
bool CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* dataLength,
                  uint32_t bufferLength);
bool CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, bool final, uint32_t flags, uint8_t* data, uint32_t* dataLength);

bool CryptGenRandom(HCRYPTPROV prov, uint32_t length, uint8_t* buffer);
// The same generator without a context (IVs, keys made by the server itself); false when the
// generator fails.
bool RandomBytes(uint8_t* buffer, uint32_t length);
