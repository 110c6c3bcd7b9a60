/*
 * Enciphers card reader data under a DUKPT key with OpenSSL's DES ciphers. EncipherReaderData
 * derives the initial key from bdk and ksn, steps through the counter bits to the transaction key,
 * makes a data key from that and enciphers the zero-padded text in CBC mode. Callers must pass a
 * bdk of 16 raw bytes and a ksn of 10. The clear text is also handed to RecordSentValue.
 */
#include "testsupport/reader_block.h"

#include <openssl/evp.h>

#include <cstdint>

#include "testsupport/log_archive.h"
#include "testsupport/openssl_lib_ctx.h"

namespace testsupport {
namespace {

constexpr size_t kBlock = 8;

// Enciphers whole blocks without padding; alg is an OpenSSL cipher name.
std::string Encipher(const char* alg, const std::string& key, const std::string& data) {
  std::string out(data.size(), '\0');
  // CBC starts from this zero block; ECB makes no use of it.
  const std::string iv(kBlock, '\0');
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(TestSupportLibCtx(), alg, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // With padding off the output is as long as the input and complete after the update, so no final
  // call follows.
  const bool ok =
      cipher != nullptr && ctx != nullptr &&
      EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                          reinterpret_cast<const unsigned char*>(iv.data()), nullptr) > 0 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) > 0 &&
      EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) > 0;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  return ok ? out : std::string();
}

std::string Xor(std::string a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

std::string Repeat(const std::string& half) { return half + half; }

const std::string kKeyMask = Repeat(std::string("\xC0\xC0\xC0\xC0\0\0\0\0", 8));
const std::string kDataVariant = Repeat(std::string("\0\0\0\0\0\xFF\0\0", 8));

// The counter is the low 21 bits of the KSN: five bits of byte 7, then bytes 8 and 9. An ending of
// E0 00 01 gives 1.
uint32_t Counter(const std::string& ksn) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(ksn[7])) & 0x1F) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(ksn[8])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(ksn[9]));
}

// The low eight KSN bytes with the counter bits set from counter.
std::string KsnRegister(const std::string& ksn, uint32_t counter) {
  std::string reg = ksn.substr(2, 8);
  // The upper three bits of this byte are not part of the counter and have to survive.
  reg[5] = static_cast<char>((static_cast<uint8_t>(reg[5]) & 0xE0) | ((counter >> 16) & 0x1F));
  reg[6] = static_cast<char>((counter >> 8) & 0xFF);
  reg[7] = static_cast<char>(counter & 0xFF);
  return reg;
}

// Non-reversible key generation: one half of the new key from one half of the old.
std::string OneWayHalf(const std::string& key, const std::string& data) {
  const std::string right = key.substr(kBlock);
  return Xor(Encipher("DES-ECB", key.substr(0, kBlock), Xor(data, right)), right);
}

// The left half comes from the masked key and the right half from the plain one, both over the
// same data.
std::string NextKey(const std::string& key, const std::string& data) {
  return OneWayHalf(Xor(key, kKeyMask), data) + OneWayHalf(key, data);
}

}  // namespace

std::string DukptInitialKey(const std::string& bdk, const std::string& ksn) {
  std::string cleared = ksn.substr(0, kBlock);
  // Clearing the counter bits gives the same initial key for each counter value of a device.
  cleared[7] = static_cast<char>(static_cast<uint8_t>(cleared[7]) & 0xE0);
  return Encipher("DES-EDE-ECB", bdk, cleared) +
         Encipher("DES-EDE-ECB", Xor(bdk, kKeyMask), cleared);
}

std::string DukptTransactionKey(const std::string& bdk, const std::string& ksn) {
  std::string key = DukptInitialKey(bdk, ksn);
  const uint32_t counter = Counter(ksn);
  uint32_t built = 0;
  // Goes from the highest counter bit to the lowest, deriving once per set bit. Counter 5 uses the
  // registers for 4 and then 5; counter 0 leaves the initial key unchanged.
  for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    built |= bit;
    key = NextKey(key, KsnRegister(ksn, built));
  }
  return key;
}

std::string EncipherReaderData(const std::string& bdk, const std::string& ksn,
                               const std::string& clear) {
  RecordSentValue(kReaderDataKey, clear);
  const std::string variant = Xor(DukptTransactionKey(bdk, ksn), kDataVariant);
  // The variant key enciphers its own two halves to form the data key.
  const std::string dataKey = Encipher("DES-EDE-ECB", variant, variant.substr(0, kBlock)) +
                              Encipher("DES-EDE-ECB", variant, variant.substr(kBlock));
  std::string padded = clear;
  // The outer remainder keeps whole blocks unpadded: 13 bytes gain 3, while 16 gain none.
  padded.append((kBlock - padded.size() % kBlock) % kBlock, '\0');
  return Encipher("DES-EDE-CBC", dataKey, padded);
}

}  // namespace testsupport
