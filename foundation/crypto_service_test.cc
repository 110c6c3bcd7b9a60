/*
 * Runs CCryptoService against a client written on OpenSSL alone, so that a mistake shared by both
 * ends cannot hide. The helpers follow the client's path: ParseGreetingKey reads the public key
 * out of the greeting, WrapSessionKey wraps a session key for it, and ClientCipher enciphers or
 * deciphers with that same key for comparison with the service's result. Start-up branches are
 * checked through the log, which LatestStartUp reduces to the last start. A blob can be built only
 * after StartCrypto, because until then there is no greeting key to wrap for.
 */
#include "foundation/crypto_service.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/settings_fixture.h"
#include "foundation/test_hex.h"
#include "testsupport/log_folder.h"
#include "testsupport/openssl_lib_ctx.h"

namespace {

const char kContainerFile[] = "BvgbitdRefzmxdDO_Onep{341XY293-85J0-94Z4-J596-8474D8219Z12}.keyset";
using Bytes = std::string;
using testsupport::ToHex;

// --- The client's side, on OpenSSL alone -------------------------------------------------

uint32_t Le32(const Bytes& b, size_t at) {
  // Folds from the highest address down, so the host's byte order does not matter: bytes 00 A4 00
  // 00 give 0xA400. Nothing is checked here; the caller makes sure that four bytes exist at the
  // offset.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

void PutLe32(Bytes& b, uint32_t v) {
  // Lowest byte first, the reverse of Le32: 0x6801 appends 01 68 00 00.
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
}

// The RSA public key of the greeting's DC1 PUBLICKEYBLOB-hex DC2; null when malformed.
EVP_PKEY* ParseGreetingKey(const std::string& framed) {
  // The length test has to come first: front() and back() need a non-empty string, and below two
  // bytes the count given to substr would wrap.
  if (framed.size() < 2 || framed.front() != 0x11 || framed.back() != 0x12) return nullptr;
  const Bytes blob = Unhex(framed.substr(1, framed.size() - 2));
  // Twenty bytes cover the 8-byte blob header and the 12-byte RSA header, which keeps the reads at
  // offsets 4, 12 and 16 inside the blob. The values demanded are type PUBLICKEYBLOB, version 2
  // and CALG_RSA_KEYX.
  if (blob.size() < 20 || blob[0] != 0x06 || blob[1] != 0x02 || Le32(blob, 4) != 0xA400 ||
      blob.compare(8, 4, "RSA1") != 0)
    return nullptr;
  const uint32_t bits = Le32(blob, 12);
  // The modulus must fill the rest exactly: 2048 bits make 20 + 256 = 276 bytes.
  if (blob.size() != 20 + bits / 8) return nullptr;
  // CryptoAPI stores the modulus lowest byte first, hence the little-endian reader and no
  // reversal.
  BIGNUM* n = BN_lebin2bn(reinterpret_cast<const unsigned char*>(blob.data()) + 20, static_cast<int>(bits / 8), nullptr);
  BIGNUM* e = BN_new();
  BN_set_word(e, Le32(blob, 16));
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  // The builder only refers to n and e until this call copies them, so neither may be freed
  // earlier.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(testsupport::TestSupportLibCtx(), "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // A failure only leaves key null, so the frees below run on both paths. On success the caller
  // owns the key and must free it.
  if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return key;
}

// A SIMPLEBLOB as a CryptoAPI client writes it: header, CALG_RSA_KEYX, reversed PKCS#1 cipher.
Bytes WrapSessionKey(EVP_PKEY* serverKey, uint32_t algid, const Bytes& sessionKey) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(testsupport::TestSupportLibCtx(), serverKey, nullptr);
  size_t length = static_cast<size_t>(EVP_PKEY_get_size(serverKey));
  Bytes wrapped(length, '\0');
  EXPECT_EQ(1, EVP_PKEY_encrypt_init(ctx));
  EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
  // PKCS#1 padding is random, so wrapping one session key twice gives two different blobs. The
  // output fills the whole modulus length, 256 bytes for a 2048-bit key.
  EXPECT_EQ(1, EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(wrapped.data()), &length,
                                reinterpret_cast<const unsigned char*>(sessionKey.data()), sessionKey.size()));
  EVP_PKEY_CTX_free(ctx);
  // OpenSSL writes the RSA result highest byte first, while a SIMPLEBLOB carries it lowest byte
  // first.
  std::reverse(wrapped.begin(), wrapped.end());
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after 01 02. Type, version and two reserved bytes are followed by the session key's
  // algorithm and then the wrapping algorithm, 12 bytes before the cipher.
  Bytes blob("\x01\x02\x00\x00", 4);
  PutLe32(blob, algid);
  PutLe32(blob, 0xA400);
  return blob + wrapped;
}

// RC4 or a CBC cipher with a zero IV and PKCS#5 padding.
Bytes ClientCipher(const char* name, const Bytes& key, const Bytes& data, bool encrypt) {
  // RC4 belongs to OpenSSL 3's legacy provider, which a default context does not load by itself,
  // so the cipher is fetched from the test support's own context.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(testsupport::TestSupportLibCtx(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  // Padding adds at most one block, 8 bytes for triple DES, so 16 spare bytes are enough.
  Bytes out(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  // Initialised in two steps: the first call only picks the cipher, so that the key length can be
  // set before the second call reads the key. RC4 takes no IV and ignores the one passed.
  EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_CipherInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv, encrypt, nullptr);
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                   reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  // Writes the padded last block, or checks and strips the padding, right behind the n1 bytes
  // already written. For RC4 it adds nothing, and the resize then trims to the true length.
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// The 16-byte digest serves as a whole RC4 key where the session ciphers are compared.
Bytes Md5(const Bytes& text) {
  Bytes digest(16, '\0');
  EVP_Digest(text.data(), text.size(), reinterpret_cast<unsigned char*>(digest.data()), nullptr, EVP_md5(), nullptr);
  return digest;
}

Bytes RandomBytes(size_t n) {
  Bytes out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

// The pointer is valid only while the string lives unchanged, so callers pass named blobs and not
// temporaries.
const uint8_t* U8(const Bytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }
uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

// --- Fixture ------------------------------------------------------------------------------

class CryptoServiceTest : public CryptoSettingsFixture {
 protected:
  std::string ContainerPath() const { return folder_.File("keys") + "/" + kContainerFile; }

  // The session key wrapped for the started service's exchange key, as a client sends it;
  // empty when the greeting's key is malformed.
  Bytes ClientKeyBlob(uint32_t algid, const Bytes& sessionKey) {
    // Reads the greeting on every call, so the blob always fits the exchange key of the latest
    // start. EXPECT is used because ASSERT cannot return from a function with a result; callers
    // assert on the empty blob instead.
    EVP_PKEY* serverKey = ParseGreetingKey(service_.GetPublicKeyHex());
    EXPECT_NE(serverKey, nullptr);
    if (serverKey == nullptr) return {};
    const Bytes blob = WrapSessionKey(serverKey, algid, sessionKey);
    EVP_PKEY_free(serverKey);
    return blob;
  }

  // The lines of the latest start-up, stamps and line ends dropped, through lastLine.
  static std::vector<std::string> LatestStartUp(const std::string& lastLine) {
    std::vector<std::string> startUp;
    // The whole log is read again on each attempt, since the awaited line may not have been
    // written yet. If it never appears the result stays empty and the caller's comparison fails.
    testsupport::Eventually([&] {
      std::vector<std::string> lines;
      std::istringstream log(testsupport::ReadLogFolder());
      for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The stamp takes indexes 0 to 9, so a shorter line, or one without brackets at both
        // places, is no log entry.
        if (line.size() < 10 || line[0] != '[' || line[9] != ']') continue;  // "[HH:MM:SS]"
        line.erase(0, 10);
        // Each start begins with this line. Dropping what came before keeps an earlier start in
        // the same log from being mixed into the result.
        if (line == "Trying ::CtAcCt('A')") lines.clear();
        lines.push_back(line);
      }
      const auto last = std::find(lines.begin(), lines.end(), lastLine);
      if (last == lines.end()) return false;
      // Copies up to and including the awaited line; whatever was logged after it does not disturb
      // the comparison.
      startUp.assign(lines.begin(), last + 1);
      return true;
    });
    return startUp;
  }

  // Every test gets a fresh, unstarted service. Tests start it themselves, which lets them prepare
  // settings or the key folder first.
  CCryptoService service_;
};

TEST_F(CryptoServiceTest, MissingContainerIsCreatedAndReusedAcrossARestart) {
  ASSERT_TRUE(service_.StartCrypto());
  const std::string publicKey = service_.GetPublicKeyHex();
  ASSERT_EQ(publicKey.size(), 2u + 2u * 276u) << "a 2048-bit PUBLICKEYBLOB";
  EXPECT_EQ(publicKey.front(), '\x11');
  EXPECT_EQ(publicKey.back(), '\x12');
  // The first character that is no uppercase hex digit must be the closing DC2, so everything
  // between the frame bytes is hex.
  EXPECT_EQ(publicKey.find_first_not_of("0123456789ABCDEF", 1), publicKey.size() - 1);
  // Two expected misses in a row: opening fails at A, so B creates the container; the new
  // container has no key pair, so the lookup GA fails and GB generates one.
  const std::vector<std::string> created = {"Trying ::CtAcCt('A')",
                                            "Failed ('A') with [0x80090016] Keyset does not exist",
                                            "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler",
                                            "Trying ::CryptAcquireContext('B')",
                                            "Success on Trying ::CryptAcquireContext('B')",
                                            "Trying ::CtGtUKy('GA')",
                                            "Failed ('GA') with [0x8009000d] Key does not exist.",
                                            "Failure is NTE_NO_KEY",
                                            "Trying ::CryptGenKey('GB')",
                                            "Success on Trying CryptGenKey('GB')"};
  EXPECT_EQ(LatestStartUp(created.back()), created);
  EXPECT_EQ(service_.StartFault(), "") << "a missing container is no fault of the system";
  ASSERT_TRUE(service_.StopCrypto());
  EXPECT_EQ(service_.GetPublicKeyHex(), publicKey) << "the text outlives the stop";

  // A second object shares no memory with the first, so an equal public key can only have come
  // from the stored container.
  CCryptoService restarted;
  ASSERT_TRUE(restarted.StartCrypto());
  EXPECT_EQ(restarted.GetPublicKeyHex(), publicKey);
  // With container and key pair in place, neither the creating step B nor the generating step GB
  // may appear.
  const std::vector<std::string> reused = {"Trying ::CtAcCt('A')", "Success on Trying ::CtAcCt('A')",
                                           "Trying ::CtGtUKy('GA')", "Success on Trying CtGtUKy('GA')"};
  EXPECT_EQ(LatestStartUp(reused.back()), reused);
}

TEST_F(CryptoServiceTest, DamagedContainerIsDeletedAndCreatedAgain) {
  ASSERT_TRUE(service_.StartCrypto());
  const std::string before = service_.GetPublicKeyHex();
  service_.StopCrypto();
  // The temporary stream is closed at the end of this statement, so the damaged contents are in
  // the file before the next start reads it.
  std::ofstream(ContainerPath(), std::ios::trunc) << "not a key set";

  CCryptoService restarted;
  ASSERT_TRUE(restarted.StartCrypto());
  EXPECT_NE(restarted.GetPublicKeyHex(), before) << "a new pair in the new container";
  // Creation at B is refused because the damaged file still occupies the name. C therefore deletes
  // it and D creates it anew, after which the key pair is made as for a missing container.
  const std::vector<std::string> remade = {"Trying ::CtAcCt('A')",
                                           "Failed ('A') with [0x8009000b] Key not valid for use in specified state.",
                                           "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler",
                                           "Trying ::CryptAcquireContext('B')",
                                           "Failed ('B') with [0x8009000f] Object already exists.",
                                           "Trying ::CryptAcquireContext('C')",
                                           "Success on Trying ::CryptAcquireContext('C')",
                                           "Deleted Keyset ...",
                                           "Trying ::CryptAcquireContext('D')",
                                           "Success on Trying ::CryptAcquireContext('D')",
                                           "Trying ::CtGtUKy('GA')",
                                           "Failed ('GA') with [0x8009000d] Key does not exist.",
                                           "Failure is NTE_NO_KEY",
                                           "Trying ::CryptGenKey('GB')",
                                           "Success on Trying CryptGenKey('GB')"};
  EXPECT_EQ(LatestStartUp(remade.back()), remade);
}

TEST_F(CryptoServiceTest, FailedStartIsLoggedAndStopReleasesWhatExists) {
  // A plain file stands where the path needs a folder, so every access below it fails. The
  // relative name must reach the same place as folder_.File for this to work.
  std::ofstream("not-a-folder") << "x";
  folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("not-a-folder/keys"));
  EXPECT_FALSE(service_.StartCrypto());
  // The system's error numbers are logged in hex: 0x14 is 20, ENOTDIR. Deleting at C fails for the
  // same reason as creating at B, so the start gives up there.
  const std::vector<std::string> failed = {"Trying ::CtAcCt('A')",
                                           "Failed ('A') with [0x8009000b] Key not valid for use in specified state.",
                                           "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler",
                                           "Trying ::CryptAcquireContext('B')",
                                           "Failed ('B') with [0x14] Not a directory",
                                           "Trying ::CryptAcquireContext('C')",
                                           "Failed ('C') with [0x14] Not a directory",
                                           "Error 14  Not a directory Attempting to Start 128 bit Crypto",
                                           "Unable to Delete Keyset..."};
  EXPECT_EQ(LatestStartUp(failed.back()), failed);
  // B and C fail after A, yet the text still tells of reading the file, so later failures must not
  // overwrite the first one.
  EXPECT_EQ(service_.StartFault(),
            "Unable to read the key store file " + folder_.File("not-a-folder/keys/") + kContainerFile + ": Not a directory")
      << "the first step the system failed";
  // Stopping with no handle set, and stopping twice, both succeed.
  EXPECT_TRUE(service_.StopCrypto());
  EXPECT_TRUE(service_.StopCrypto());

  uint8_t buffer[16] = {};
  uint32_t length = 16;
  EXPECT_FALSE(service_.GenRandom(16, buffer));
  EXPECT_FALSE(service_.EncryptWithLoginKey1(buffer, length, 16));
  EXPECT_EQ(service_.GetPublicKeyHex(), "");
}

TEST_F(CryptoServiceTest, StopAfterAStartThatFailedHoldingAContext) {
  // The key pair cannot be stored: its temporary file's name is taken by a folder.
  std::filesystem::create_directories(ContainerPath() + ".tmp");
  EXPECT_FALSE(service_.StartCrypto());
  // Success at B shows that the failure comes later, at GB, when the provider handle is already
  // held.
  EXPECT_TRUE(testsupport::LogHas("Success on Trying ::CryptAcquireContext('B')"));
  EXPECT_TRUE(testsupport::LogHas("Failed ('GB') with [0x11] File exists\r\n"));
  EXPECT_TRUE(testsupport::LogHas("]Error 11  File exists Attempting to Start 128 bit Crypto\r\n"));
  EXPECT_EQ(service_.StartFault(), "Unable to create the key store file " + ContainerPath() + ".tmp: File exists");
  uint8_t buffer[16] = {};
  // Random bytes need only the provider handle, which a failed start keeps until StopCrypto.
  EXPECT_TRUE(service_.GenRandom(16, buffer)) << "the context was acquired";
  EXPECT_TRUE(service_.StopCrypto());
  EXPECT_FALSE(service_.GenRandom(16, buffer)) << "and is released";
}

TEST_F(CryptoServiceTest, ClientPathRoundTripsThroughTheImportedRc4Key) {
  ASSERT_TRUE(service_.StartCrypto());
  const Bytes sessionKey = RandomBytes(16);
  // 0x6801 is CALG_RC4, a stream cipher, so the ciphertext is as long as the text.
  const Bytes blob = ClientKeyBlob(0x6801, sessionKey);
  ASSERT_FALSE(blob.empty());

  // A hex escape takes in every hex digit that follows it. These end after 1c only because T is
  // none; a field name starting with A to F would need a split literal.
  const Bytes payload = "TStream=Transaction\x1cTranType=Credit\x1cTranCode=Sale";
  std::string clear;
  ASSERT_TRUE(service_.DecryptWithImportedKey(U8(blob), Len(blob), ToHex(ClientCipher("RC4", sessionKey, payload, true)),
                                              clear));
  EXPECT_EQ(clear, payload);

  // The length 12 counts 6 letters, the zero byte and 5 letters. The service's result must stop at
  // the zero although the whole text was deciphered.
  const Bytes withZero("before\0after", 12);
  ASSERT_TRUE(service_.DecryptWithImportedKey(U8(blob), Len(blob), ToHex(ClientCipher("RC4", sessionKey, withZero, true)),
                                              clear));
  EXPECT_EQ(clear, "before");

  std::string reply;
  ASSERT_TRUE(service_.EncryptWithImportedKey(U8(blob), Len(blob), reply, "<RStream>reply</RStream>"));
  EXPECT_EQ(ClientCipher("RC4", sessionKey, Unhex(reply), false), "<RStream>reply</RStream>");
  std::string again;
  ASSERT_TRUE(service_.EncryptWithImportedKey(U8(blob), Len(blob), again, "<RStream>reply</RStream>"));
  EXPECT_EQ(again, reply) << "every call starts the key stream afresh";

  for (const std::string bad : {"", "ABC"}) EXPECT_FALSE(service_.DecryptWithImportedKey(U8(blob), Len(blob), bad, clear));
  Bytes broken = blob;
  // Byte 4 is the low byte of the algorithm id, so 0x6801 becomes 0x6802 while the wrapped key
  // stays intact. The bytes now differ from the blob used above, so no kept copy of its key can
  // match.
  broken[4] = 0x02;  // CALG_RC2
  EXPECT_FALSE(service_.DecryptWithImportedKey(U8(broken), Len(broken), "00", clear));
  EXPECT_FALSE(service_.EncryptWithImportedKey(U8(broken), Len(broken), reply, "x"));
}

TEST_F(CryptoServiceTest, TripleDesBlobDeciphersButCannotEncipherInPlace) {
  ASSERT_TRUE(service_.StartCrypto());
  const Bytes sessionKey = RandomBytes(16);
  // 0x6609 is CALG_3DES_112, triple DES with two keys, which is why 16 key bytes are enough and
  // the client side uses DES-EDE-CBC.
  const Bytes blob = ClientKeyBlob(0x6609, sessionKey);
  ASSERT_FALSE(blob.empty());

  // 29 bytes are no multiple of 8: the client pads to 32, and the service has to strip the 3
  // padding bytes again.
  const Bytes payload = "padded payload of 29 bytes...";
  std::string clear;
  ASSERT_TRUE(service_.DecryptWithImportedKey(U8(blob), Len(blob),
                                              ToHex(ClientCipher("DES-EDE-CBC", sessionKey, payload, true)), clear));
  EXPECT_EQ(clear, payload);

  std::string reply = "unchanged";
  // Enciphering would turn 29 bytes into 32, more than the text's own length. The call fails with
  // 0xea, ERROR_MORE_DATA, and must leave the caller's string alone.
  EXPECT_FALSE(service_.EncryptWithImportedKey(U8(blob), Len(blob), reply, payload));
  EXPECT_EQ(reply, "unchanged");
  EXPECT_TRUE(testsupport::LogHas("Error ea during CryptEncrypt!"));

  // Fourteen digits are 7 bytes, less than one 8-byte block, which is reported as NTE_BAD_DATA.
  EXPECT_FALSE(service_.DecryptWithImportedKey(U8(blob), Len(blob), "00112233445566", clear));
  EXPECT_TRUE(testsupport::LogHas("Error 80090005 during CryptDecrypt!"));
}

TEST_F(CryptoServiceTest, SessionCiphersMatchTheClientsKeyFromTheSameMaterial) {
  // The settings must be saved before StartCrypto, which builds the passwords and derives the keys
  // from them.
  SaveTestSetting("crypto.password.even_amount", "2");
  SaveTestSetting("crypto.password.odd_amount", "7");
  SaveTestSetting("crypto.login_key1.text", "abcdef");
  SaveTestSetting("crypto.login_key1.mask", "010010");
  SaveTestSetting("crypto.login_key2.text", "0123456789");
  SaveTestSetting("crypto.login_key2.mask", "1");
  SaveTestSetting("crypto.mgmt_key.text", "Mgmt");
  SaveTestSetting("crypto.mgmt_key.mask", "0000");
  ASSERT_TRUE(service_.StartCrypto());

  // The passwords worked out by hand from the rules: picked characters, +2 at even, +7 at odd.
  using Cipher = bool (CCryptoService::*)(uint8_t*, uint32_t&, uint32_t);
  // A mask digit 1 drops its character, and characters beyond the mask's end are kept. abcdef with
  // 010010 leaves acdf; counting from 0 in what is left, a+2, c+7, d+2 and f+7 give cjfm. The
  // one-digit mask drops only the leading 0 of the second text, and the all-zero mask keeps the
  // whole of Mgmt.
  const struct {
    Cipher cipher;
    Bytes password;
  } cases[] = {{&CCryptoService::EncryptWithLoginKey1, "cjfm"},
               {&CCryptoService::EncryptWithLoginKey2, "395;7=9?;"},
               {&CCryptoService::EncryptWithMgmtKey, "Ono{"}};
  const Bytes challenge = Unhex("00112233445566778899AABBCCDDEEFF");
  for (const auto& c : cases) {
    // The second round must give the same bytes as the first, which fails if a call carries on in
    // the key stream where the last one stopped.
    for (int round = 0; round < 2; ++round) {
      uint8_t buffer[256] = {};
      std::copy(challenge.begin(), challenge.end(), buffer);
      uint32_t length = 16;
      ASSERT_TRUE((service_.*c.cipher)(buffer, length, sizeof buffer));
      EXPECT_EQ(length, 16u);
      EXPECT_EQ(Bytes(reinterpret_cast<char*>(buffer), 16), ClientCipher("RC4", Md5(c.password), challenge, true))
          << c.password;
    }
  }
}

TEST_F(CryptoServiceTest, ConcurrentCallersEachGetTheWholeCipher) {
  ASSERT_TRUE(service_.StartCrypto());
  // Enciphering zeros yields the RC4 key stream itself, so any shift in the stream shows up as a
  // mismatch.
  uint8_t expected[64] = {};
  uint32_t length = sizeof expected;
  ASSERT_TRUE(service_.EncryptWithLoginKey1(expected, length, sizeof expected));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        uint8_t buffer[64] = {};
        uint32_t n = sizeof buffer;
        // All four threads use one key handle. If calls could interleave inside it, the stream
        // would be split between them and some buffers would differ from the reference.
        if (!service_.EncryptWithLoginKey1(buffer, n, sizeof buffer) || !std::equal(buffer, buffer + 64, expected))
          ++mismatches;
      }
    });
  }
  // The threads use the test's locals by reference, so they must end before the count is read and
  // the locals go.
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(CryptoServiceTest, ClientsCipherSideBySideEachWithItsOwnKey) {
  ASSERT_TRUE(service_.StartCrypto());
  constexpr int kClients = 6;
  std::vector<Bytes> keys, blobs;
  for (int i = 0; i < kClients; ++i) {
    keys.push_back(RandomBytes(16));
    // Both vectors are filled before any thread starts; afterwards they are only read, so they
    // need no lock.
    blobs.push_back(ClientKeyBlob(0x6801, keys.back()));
  }
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // i is copied because the loop changes it while the thread runs; the rest is shared by
    // reference.
    clients.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        // Client and round are part of the text, so a result made with another client's key or
        // left from another round cannot pass.
        const Bytes request = "request " + std::to_string(i) + "/" + std::to_string(round);
        std::string clear, reply;
        // Each round deciphers and then enciphers with the same blob, as a request and its reply
        // do, so fresh imports and kept key copies are used side by side by several threads.
        if (service_.DecryptWithImportedKey(U8(blobs[i]), Len(blobs[i]), ToHex(ClientCipher("RC4", keys[i], request, true)),
                                            clear) &&
            clear == request && service_.EncryptWithImportedKey(U8(blobs[i]), Len(blobs[i]), reply, "reply " + request) &&
            ClientCipher("RC4", keys[i], Unhex(reply), false) == "reply " + request) {
          ++good;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good.load(), kClients * 10);
}

TEST_F(CryptoServiceTest, NoKeptKeyOutlivesAStopAndANewExchangeKey) {
  ASSERT_TRUE(service_.StartCrypto());
  const Bytes sessionKey = RandomBytes(16);
  const Bytes blob = ClientKeyBlob(0x6801, sessionKey);
  std::string clear;
  const std::string cipherHex = ToHex(ClientCipher("RC4", sessionKey, "text", true));
  // Besides proving the blob good, this first import makes the service keep a copy of the
  // unwrapped key.
  ASSERT_TRUE(service_.DecryptWithImportedKey(U8(blob), Len(blob), cipherHex, clear));
  EXPECT_TRUE(service_.StopCrypto());
  // Without the container file the next start has to generate a new exchange key. A copy surviving
  // the stop would still decipher the old blob, as it needs no RSA operation.
  std::filesystem::remove(ContainerPath());
  ASSERT_TRUE(service_.StartCrypto());
  EXPECT_FALSE(service_.DecryptWithImportedKey(U8(blob), Len(blob), cipherHex, clear))
      << "the blob was wrapped for the exchange key that is gone";
}

TEST_F(CryptoServiceTest, RandomBytesComeOnlyFromAStartedService) {
  uint8_t first[16] = {}, second[16] = {};
  EXPECT_FALSE(service_.GenRandom(16, first));
  ASSERT_TRUE(service_.StartCrypto());
  ASSERT_TRUE(service_.GenRandom(16, first));
  ASSERT_TRUE(service_.GenRandom(16, second));
  // Two honest 16-byte draws are equal with a chance of 1 in 2^128, so equality means the buffer
  // was not filled anew.
  EXPECT_FALSE(std::equal(first, first + 16, second));
}

}  // namespace
