#include "platform/crypto_provider.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto_errors.h"
#include "platform/linux/crypto_provider_internal.h"
#include "platform/system_error.h"
#include "testsupport/small_disk.h"
#include "testsupport/temp_folder.h"

namespace {

const char kContainer[] = "Test_Container{1234-ABCD}";
using Bytes = std::vector<uint8_t>;

// Runs an OpenSSL cipher from the layer's own context (a zero IV for the CBC ones).
Bytes OpenSslCipher(const char* name, const Bytes& key, const Bytes& data, bool encrypt, bool pad = true) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(CryptoLibContext(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const uint8_t iv[8] = {};
  Bytes out(data.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr));
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  EXPECT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv, encrypt, nullptr));
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())));
  EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n1, &n2));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes Md5(const std::string& text) {
  Bytes digest(16);
  unsigned int length = 0;
  EVP_MD* md5 = EVP_MD_fetch(CryptoLibContext(), "MD5", nullptr);
  EVP_Digest(text.data(), text.size(), digest.data(), &length, md5, nullptr);
  EVP_MD_free(md5);
  return digest;
}

Bytes RandomBytes(size_t n) {
  Bytes out(n);
  RAND_bytes(out.data(), static_cast<int>(n));
  return out;
}

class CryptoProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("keys"));
  }
  void TearDown() override {
    for (HCRYPTKEY key : keys_) CryptDestroyKey(key);
    for (HCRYPTPROV prov : provs_) CryptReleaseContext(prov, 0);
  }

  std::string ContainerFile() const { return folder_.File("keys") + "/" + kContainer + ".keyset"; }

  // The context, or null with the last error in code.
  HCRYPTPROV Acquire(uint32_t flags, uint32_t* code = nullptr) {
    HCRYPTPROV prov = nullptr;
    const bool ok = CryptAcquireContext(&prov, kContainer, nullptr, PROV_RSA_FULL, flags);
    if (code) *code = ok ? 0 : GetLastCryptError();
    if (prov) provs_.push_back(prov);
    return prov;
  }
  HCRYPTKEY Track(HCRYPTKEY key) {
    if (key) keys_.push_back(key);
    return key;
  }
  HCRYPTPROV ContainerWithKey() {
    HCRYPTPROV prov = Acquire(CRYPT_NEWKEYSET);
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &key));
    Track(key);
    return prov;
  }
  Bytes PublicBlob(HCRYPTPROV prov) {
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptGetUserKey(prov, AT_KEYEXCHANGE, &key));
    Track(key);
    uint32_t length = 0;
    EXPECT_TRUE(CryptExportKey(key, nullptr, PUBLICKEYBLOB, 0, nullptr, &length));
    Bytes blob(length);
    EXPECT_TRUE(CryptExportKey(key, nullptr, PUBLICKEYBLOB, 0, blob.data(), &length));
    return blob;
  }
  // A SIMPLEBLOB for the container's exchange key, as a CryptoAPI client writes it.
  Bytes SimpleBlob(HCRYPTPROV prov, ALG_ID algid, const Bytes& sessionKey, ALG_ID wrapAlg = CALG_RSA_KEYX) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(CryptoLibContext(), prov->exchangeKey.get(), nullptr);
    size_t length = 0;
    EXPECT_EQ(1, EVP_PKEY_encrypt_init(ctx));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
    EXPECT_EQ(1, EVP_PKEY_encrypt(ctx, nullptr, &length, sessionKey.data(), sessionKey.size()));
    Bytes wrapped(length);
    EXPECT_EQ(1, EVP_PKEY_encrypt(ctx, wrapped.data(), &length, sessionKey.data(), sessionKey.size()));
    EVP_PKEY_CTX_free(ctx);
    std::reverse(wrapped.begin(), wrapped.end());
    Bytes blob = {SIMPLEBLOB, 2, 0, 0};
    for (ALG_ID value : {algid, wrapAlg})
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(value >> (8 * i)));
    blob.insert(blob.end(), wrapped.begin(), wrapped.end());
    return blob;
  }
  // The session key imported from its SIMPLEBLOB (null when the import failed); not tracked.
  HCRYPTKEY ImportSessionKey(HCRYPTPROV prov, ALG_ID algid, const Bytes& sessionKey) {
    const Bytes blob = SimpleBlob(prov, algid, sessionKey);
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptImportKey(prov, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0, &key));
    return key;
  }
  HCRYPTKEY DerivedRc4(HCRYPTPROV prov, const std::string& password) {
    HCRYPTHASH hash = nullptr;
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, nullptr, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const uint8_t*>(password.data()),
                              static_cast<uint32_t>(password.size()), 0));
    EXPECT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, 0x00800000, &key));
    CryptDestroyHash(hash);
    return Track(key);
  }

  testsupport::TempFolder folder_;
  std::vector<HCRYPTPROV> provs_;
  std::vector<HCRYPTKEY> keys_;
};

TEST_F(CryptoProviderTest, LegacyProviderIsLoadedIntoTheLayersOwnContext) {
  OSSL_LIB_CTX* ctx = CryptoLibContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(OSSL_PROVIDER_available(ctx, "legacy"));
  EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy")) << "the process-wide context stays untouched";
  for (const char* name : {"RC4", "DES-CBC", "DES-EDE-CBC", "DES-EDE3-CBC"}) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(ctx, name, nullptr);
    EXPECT_NE(cipher, nullptr) << name;
    EVP_CIPHER_free(cipher);
  }
}

TEST_F(CryptoProviderTest, ContainerIsCreatedOpenedAndDeletedWithTheOldCodes) {
  uint32_t code = 0;
  EXPECT_EQ(Acquire(0, &code), nullptr);
  EXPECT_EQ(code, NTE_BAD_KEYSET);

  HCRYPTPROV created = Acquire(CRYPT_NEWKEYSET, &code);
  ASSERT_NE(created, nullptr);
  struct stat info {};
  ASSERT_EQ(0, stat(ContainerFile().c_str(), &info));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(0, stat((folder_.File("keys")).c_str(), &info));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(Acquire(CRYPT_NEWKEYSET, &code), nullptr);
  EXPECT_EQ(code, NTE_EXISTS);

  HCRYPTKEY key = nullptr;
  EXPECT_FALSE(CryptGetUserKey(Acquire(0), AT_KEYEXCHANGE, &key));
  EXPECT_EQ(GetLastCryptError(), NTE_NO_KEY);
  ASSERT_TRUE(CryptGenKey(created, AT_KEYEXCHANGE, 0, &key));
  Track(key);
  EXPECT_EQ(PublicBlob(Acquire(0)), PublicBlob(created)) << "the pair is stored in the container";
  ASSERT_EQ(0, stat(ContainerFile().c_str(), &info));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  HCRYPTPROV none = reinterpret_cast<HCRYPTPROV>(1);
  EXPECT_TRUE(CryptAcquireContext(&none, kContainer, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Acquire(0, &code), nullptr);
  EXPECT_EQ(code, NTE_BAD_KEYSET);
  EXPECT_EQ(Acquire(CRYPT_DELETEKEYSET, &code), nullptr);
  EXPECT_EQ(code, NTE_BAD_KEYSET);
}

TEST_F(CryptoProviderTest, DamagedContainerGivesBadKeyState) {
  ASSERT_NE(Acquire(CRYPT_NEWKEYSET), nullptr);
  const std::string damages[] = {
      "garbage\n",
      "QRV-KEYSET 1\n-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n",
  };
  for (const std::string& content : damages) {
    std::ofstream(ContainerFile(), std::ios::trunc) << content;
    uint32_t code = 0;
    EXPECT_EQ(Acquire(0, &code), nullptr) << content;
    EXPECT_EQ(code, NTE_BAD_KEY_STATE) << content;
  }
  // Unreadable: the name is taken by a folder.
  ASSERT_EQ(0, remove(ContainerFile().c_str()));
  ASSERT_EQ(0, mkdir(ContainerFile().c_str(), 0700));
  uint32_t code = 0;
  EXPECT_EQ(Acquire(0, &code), nullptr);
  EXPECT_EQ(code, NTE_BAD_KEY_STATE);
}

// Pass-phrase prompts that OpenSSL's default callback would put on the terminal.
int g_passPhrasePrompts = 0;

// A full or read-only disk is the system's fault, not an internal error: the code is the
// system's number and the fault names the file and the reason. Nothing half-written is left.
TEST_F(CryptoProviderTest, FullOrReadOnlyDiskGivesTheSystemsReasonAndTheFile) {
  testsupport::SmallDisk disk(folder_.File("disk"), 64);
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs: " << disk.Error();
  folder_.SetEnv("QRV_KEYSTORE_DIR", folder_.File("disk"));
  const std::string container = folder_.File("disk/") + kContainer + ".keyset";

  // Room for the container's header, none for the key pair: the header stays, the key is not kept.
  HCRYPTPROV prov = Acquire(CRYPT_NEWKEYSET);
  ASSERT_NE(prov, nullptr);
  disk.Fill();
  HCRYPTKEY key = nullptr;
  EXPECT_FALSE(CryptGenKey(prov, AT_KEYEXCHANGE, 0, &key));
  EXPECT_EQ(GetLastCryptError(), static_cast<uint32_t>(ENOSPC));
  EXPECT_EQ(GetSystemErrorText(GetLastCryptError()), "No space left on device");
  EXPECT_EQ(GetLastCryptFault(), "Unable to write the key store file " + container + ": No space left on device");
  EXPECT_FALSE(std::filesystem::exists(container + ".tmp"));
  HCRYPTPROV reopened = Acquire(0);
  ASSERT_NE(reopened, nullptr);
  EXPECT_FALSE(CryptGetUserKey(reopened, AT_KEYEXCHANGE, &key));
  EXPECT_EQ(GetLastCryptError(), NTE_NO_KEY);

  uint32_t code = 0;
  ASSERT_TRUE(CryptAcquireContext(&prov, kContainer, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  disk.Fill();
  EXPECT_EQ(Acquire(CRYPT_NEWKEYSET, &code), nullptr);
  EXPECT_EQ(code, static_cast<uint32_t>(ENOSPC));
  EXPECT_EQ(GetLastCryptFault(), "Unable to write the key store file " + container + ": No space left on device");
  EXPECT_FALSE(std::filesystem::exists(container));

  ASSERT_TRUE(disk.MakeReadOnly());
  EXPECT_EQ(Acquire(CRYPT_NEWKEYSET, &code), nullptr);
  EXPECT_EQ(code, static_cast<uint32_t>(EROFS));
  EXPECT_EQ(GetLastCryptFault(), "Unable to create the key store file " + container + ": Read-only file system");
}

TEST_F(CryptoProviderTest, PassPhraseProtectedKeyFileIsDamagedAndNothingPrompts) {
  HCRYPTPROV prov = ContainerWithKey();
  BIO* bio = BIO_new(BIO_s_mem());
  const char phrase[] = "phrase";
  ASSERT_EQ(1, PEM_write_bio_PrivateKey(bio, prov->exchangeKey.get(), EVP_aes_128_cbc(),
                                        reinterpret_cast<const unsigned char*>(phrase), 6, nullptr, nullptr));
  char* pem = nullptr;
  const long length = BIO_get_mem_data(bio, &pem);
  std::ofstream(ContainerFile(), std::ios::trunc) << "QRV-KEYSET 1\n" << std::string(pem, static_cast<size_t>(length));
  BIO_free(bio);

  UI_METHOD* counting = UI_create_method("counting");
  UI_method_set_reader(counting, [](UI*, UI_STRING*) {
    ++g_passPhrasePrompts;
    return -1;
  });
  const UI_METHOD* previous = UI_get_default_method();
  UI_set_default_method(counting);
  uint32_t code = 0;
  EXPECT_EQ(Acquire(0, &code), nullptr);
  UI_set_default_method(previous);
  UI_destroy_method(counting);
  EXPECT_EQ(code, NTE_BAD_KEY_STATE);
  EXPECT_EQ(g_passPhrasePrompts, 0) << "start-up must never wait on a terminal";
}

TEST_F(CryptoProviderTest, ContainerNamesCannotLeaveTheKeyStore) {
  for (const char* name : {"../escape", "a/b", "..", ""}) {
    HCRYPTPROV prov = nullptr;
    EXPECT_FALSE(CryptAcquireContext(&prov, name, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)) << name;
    EXPECT_EQ(GetLastCryptError(), NTE_BAD_KEYSET_PARAM);
  }
}

TEST_F(CryptoProviderTest, PublicKeyBlobIsLaidOutAsACryptoApiPeerReadsIt) {
  HCRYPTPROV prov = ContainerWithKey();
  HCRYPTKEY key = nullptr;
  ASSERT_TRUE(CryptGetUserKey(prov, AT_KEYEXCHANGE, &key));
  Track(key);
  uint32_t length = 10;
  uint8_t small[10];
  EXPECT_FALSE(CryptExportKey(key, nullptr, PUBLICKEYBLOB, 0, small, &length));
  EXPECT_EQ(GetLastCryptError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 8u + 12u + 256u);
  EXPECT_FALSE(CryptExportKey(key, nullptr, 0x7 /* PRIVATEKEYBLOB */, 0, nullptr, &length));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_KEY_STATE);

  const Bytes blob = PublicBlob(prov);
  ASSERT_EQ(blob.size(), 276u);
  const Bytes header = {0x06, 0x02, 0x00, 0x00, 0x00, 0xA4, 0x00, 0x00, 'R', 'S', 'A', '1',
                        0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20), header);
  BIGNUM* n = nullptr;
  ASSERT_EQ(1, EVP_PKEY_get_bn_param(prov->exchangeKey.get(), OSSL_PKEY_PARAM_RSA_N, &n));
  Bytes modulus(256);
  BN_bn2bin(n, modulus.data());
  BN_free(n);
  std::reverse(modulus.begin(), modulus.end());
  EXPECT_EQ(Bytes(blob.begin() + 20, blob.end()), modulus) << "modulus little-endian";
}

struct SessionCase {
  ALG_ID algid;
  size_t keyLength;
  const char* openSslName;
};

TEST_F(CryptoProviderTest, SimpleBlobsOfEverySessionAlgorithmCipherAsTheirPeers) {
  HCRYPTPROV prov = ContainerWithKey();
  const SessionCase cases[] = {{CALG_RC4, 16, "RC4"},
                               {CALG_RC4, 5, "RC4"},
                               {CALG_DES, 8, "DES-CBC"},
                               {CALG_3DES_112, 16, "DES-EDE-CBC"},
                               {CALG_3DES, 24, "DES-EDE3-CBC"}};
  const std::string text = "FS-separated request text, 45 bytes long ....";
  const Bytes plain(text.begin(), text.end());
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.openSslName);
    const Bytes sessionKey = RandomBytes(c.keyLength);
    const Bytes blob = SimpleBlob(prov, c.algid, sessionKey);
    HCRYPTKEY key = nullptr;
    ASSERT_TRUE(CryptImportKey(prov, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0, &key));
    Track(key);

    Bytes data = OpenSslCipher(c.openSslName, sessionKey, plain, true);
    uint32_t length = static_cast<uint32_t>(data.size());
    ASSERT_TRUE(CryptDecrypt(key, nullptr, true, 0, data.data(), &length));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + length), plain);

    Bytes buffer = plain;
    buffer.resize(plain.size() + 8);
    length = static_cast<uint32_t>(plain.size());
    ASSERT_TRUE(CryptEncrypt(key, nullptr, true, 0, buffer.data(), &length, static_cast<uint32_t>(buffer.size())));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), OpenSslCipher(c.openSslName, sessionKey, plain, true));
  }
}

TEST_F(CryptoProviderTest, ImportRefusesWhatThePeerWouldNotWrite) {
  HCRYPTPROV prov = ContainerWithKey();
  const Bytes good = SimpleBlob(prov, CALG_RC4, RandomBytes(16));
  struct Case {
    const char* name;
    Bytes blob;
    uint32_t code;
  };
  std::vector<Case> cases = {
      {"too short", Bytes(good.begin(), good.begin() + 11), NTE_BAD_DATA},
      {"public key blob", good, NTE_BAD_TYPE},
      {"version 1", good, NTE_BAD_VER},
      {"RC2 session key", SimpleBlob(prov, 0x6602, RandomBytes(16)), NTE_BAD_ALGID},
      {"not wrapped for key exchange", SimpleBlob(prov, CALG_RC4, RandomBytes(16), 0x2400), NTE_BAD_ALGID},
      {"truncated cipher", Bytes(good.begin(), good.end() - 1), NTE_BAD_DATA},
      {"corrupted cipher", good, NTE_BAD_DATA},
      {"DES key of 16 bytes", SimpleBlob(prov, CALG_DES, RandomBytes(16)), NTE_BAD_DATA},
      {"RC4 key of 17 bytes", SimpleBlob(prov, CALG_RC4, RandomBytes(17)), NTE_BAD_DATA},
  };
  cases[1].blob[0] = PUBLICKEYBLOB;
  cases[2].blob[1] = 1;
  cases[6].blob[12] ^= 0x55;  // low byte of the RSA cipher: decrypts to junk padding
  for (const Case& c : cases) {
    HCRYPTKEY key = nullptr;
    EXPECT_FALSE(CryptImportKey(prov, c.blob.data(), static_cast<uint32_t>(c.blob.size()), nullptr, 0, &key))
        << c.name;
    EXPECT_EQ(GetLastCryptError(), c.code) << c.name;
    EXPECT_EQ(key, nullptr);
  }

  HCRYPTKEY key = nullptr;
  HCRYPTPROV other = nullptr;
  ASSERT_TRUE(CryptAcquireContext(&other, "Without_Key", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  provs_.push_back(other);
  EXPECT_FALSE(CryptImportKey(other, good.data(), static_cast<uint32_t>(good.size()), nullptr, 0, &key));
  EXPECT_EQ(GetLastCryptError(), NTE_NO_KEY);
}

TEST_F(CryptoProviderTest, DuplicateKeyCiphersAloneAfterTheOriginalIsGone) {
  HCRYPTPROV prov = ContainerWithKey();
  const Bytes sessionKey = RandomBytes(16);
  HCRYPTKEY original = ImportSessionKey(prov, CALG_RC4, sessionKey);
  ASSERT_NE(original, nullptr);
  Bytes half(8, 'a');
  uint32_t length = 8;
  ASSERT_TRUE(CryptEncrypt(original, nullptr, false, 0, half.data(), &length, 8));  // a running stream

  HCRYPTKEY copy = nullptr;
  uint32_t reserved = 0;
  EXPECT_FALSE(CryptDuplicateKey(original, &reserved, 0, &copy));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_FLAGS);
  ASSERT_TRUE(CryptDuplicateKey(original, nullptr, 0, &copy));
  CryptDestroyKey(original);
  Track(copy);
  const Bytes plain = RandomBytes(20);
  Bytes data = plain;
  length = 20;
  ASSERT_TRUE(CryptEncrypt(copy, nullptr, true, 0, data.data(), &length, 20));
  EXPECT_EQ(data, OpenSslCipher("RC4", sessionKey, plain, true)) << "the copy starts its own stream";

  HCRYPTKEY exchange = nullptr, exchangeCopy = nullptr;
  ASSERT_TRUE(CryptGetUserKey(prov, AT_KEYEXCHANGE, &exchange));
  ASSERT_TRUE(CryptDuplicateKey(exchange, nullptr, 0, &exchangeCopy));
  CryptDestroyKey(exchange);
  Track(exchangeCopy);
  uint32_t blobLength = 0;
  EXPECT_TRUE(CryptExportKey(exchangeCopy, nullptr, PUBLICKEYBLOB, 0, nullptr, &blobLength));
  EXPECT_FALSE(CryptDuplicateKey(nullptr, nullptr, 0, &copy));
}

TEST_F(CryptoProviderTest, ImportsRunOnOneContextFromManyThreads) {
  HCRYPTPROV prov = ContainerWithKey();
  constexpr int kThreads = 8;
  std::vector<Bytes> keys, blobs;
  for (int i = 0; i < kThreads; ++i) {
    keys.push_back(RandomBytes(16));
    blobs.push_back(SimpleBlob(prov, CALG_RC4, keys.back()));
  }
  std::vector<int> matches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        HCRYPTKEY key = nullptr;
        if (!CryptImportKey(prov, blobs[i].data(), static_cast<uint32_t>(blobs[i].size()), nullptr, 0, &key)) return;
        Bytes data(16, 'z');
        uint32_t length = 16;
        if (CryptEncrypt(key, nullptr, true, 0, data.data(), &length, 16) &&
            data == OpenSslCipher("RC4", keys[i], Bytes(16, 'z'), true)) {
          ++matches[i];
        }
        CryptDestroyKey(key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(kThreads, 10));
}

TEST_F(CryptoProviderTest, DerivedRc4KeyIsTheMd5DigestAndFinalRestartsTheStream) {
  HCRYPTPROV prov = Acquire(CRYPT_NEWKEYSET);
  HCRYPTKEY key = DerivedRc4(prov, "session password");
  const Bytes plain = RandomBytes(16);
  const Bytes expected = OpenSslCipher("RC4", Md5("session password"), plain, true);

  for (int round = 0; round < 2; ++round) {
    Bytes data = plain;
    uint32_t length = 16;
    ASSERT_TRUE(CryptEncrypt(key, nullptr, true, 0, data.data(), &length, 16));
    EXPECT_EQ(data, expected) << "every final call starts the key stream afresh";
  }
  Bytes data = plain;
  uint32_t half = 8;
  ASSERT_TRUE(CryptEncrypt(key, nullptr, false, 0, data.data(), &half, 16));
  ASSERT_TRUE(CryptEncrypt(key, nullptr, true, 0, data.data() + 8, &half, 8));
  EXPECT_EQ(data, expected) << "a non-final call leaves the stream running";

  HCRYPTHASH hash = nullptr;
  ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, nullptr, 0, &hash));
  HCRYPTKEY shortKey = nullptr;
  EXPECT_FALSE(CryptDeriveKey(prov, CALG_RC4, hash, 0x00280000, &shortKey));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_FLAGS);
  CryptDestroyHash(hash);
  EXPECT_FALSE(CryptCreateHash(prov, 0x8004 /* SHA-1 */, nullptr, 0, &hash));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_ALGID);
}

TEST_F(CryptoProviderTest, BlockCipherPadsOnEncryptAndChecksPaddingOnDecrypt) {
  HCRYPTPROV prov = ContainerWithKey();
  const Bytes sessionKey = RandomBytes(16);
  HCRYPTKEY key = Track(ImportSessionKey(prov, CALG_3DES_112, sessionKey));
  ASSERT_NE(key, nullptr);

  Bytes data(16, 'x');
  uint32_t length = 16;
  EXPECT_FALSE(CryptEncrypt(key, nullptr, true, 0, data.data(), &length, 16)) << "no room for the padding";
  EXPECT_EQ(GetLastCryptError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 24u);

  Bytes badPadding = OpenSslCipher("DES-EDE-CBC", sessionKey, Bytes(16, 'y'), true, false);
  length = 16;
  EXPECT_FALSE(CryptDecrypt(key, nullptr, true, 0, badPadding.data(), &length));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_DATA);
  length = 7;
  EXPECT_FALSE(CryptDecrypt(key, nullptr, true, 0, badPadding.data(), &length));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_DATA);
}

TEST_F(CryptoProviderTest, RandomBytesNeedAContext) {
  HCRYPTPROV prov = Acquire(CRYPT_NEWKEYSET);
  Bytes first(32), second(32);
  ASSERT_TRUE(CryptGenRandom(prov, 32, first.data()));
  ASSERT_TRUE(CryptGenRandom(prov, 32, second.data()));
  EXPECT_NE(first, second);
  EXPECT_FALSE(CryptGenRandom(nullptr, 32, first.data()));
  EXPECT_EQ(GetLastCryptError(), NTE_BAD_UID);
}

TEST(CryptoErrorTextTest, EveryCodeOfTheLayerHasAShortText) {
  for (uint32_t code : {NTE_BAD_UID, NTE_BAD_HASH, NTE_BAD_KEY, NTE_BAD_DATA, NTE_BAD_VER, NTE_BAD_ALGID,
                        NTE_BAD_FLAGS, NTE_BAD_TYPE, NTE_BAD_KEY_STATE, NTE_NO_KEY, NTE_NO_MEMORY, NTE_EXISTS, NTE_PERM,
                        NTE_BAD_PUBLIC_KEY, NTE_BAD_KEYSET, NTE_PROV_TYPE_NOT_DEF, NTE_BAD_KEYSET_PARAM, NTE_FAIL,
                        NTE_PROVIDER_DLL_FAIL, ERROR_MORE_DATA}) {
    EXPECT_FALSE(CryptoErrorText(code).empty()) << std::hex << code;
  }
  EXPECT_EQ(CryptoErrorText(0x80091234u), "");
  EXPECT_EQ(GetSystemErrorText(NTE_BAD_KEYSET), CryptoErrorText(NTE_BAD_KEYSET));
}

}  // namespace
