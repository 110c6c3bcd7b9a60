/*
 * Builds passwords and reader keys from pairs of settings, a stored text and a mask that tells
 * which of its characters to drop. Picked does this for both paths: SessionKeyPassword then shifts
 * the characters by position, while ReaderBaseDerivationKey folds two hex components into one key
 * with XOR. Temporary copies are wiped on the way; the returned values are the caller's to wipe.
 */
#include "foundation/key_material.h"

#include <cstdlib>

#include "foundation/hex_codec.h"
#include "foundation/vocabulary.h"
#include "platform/settings.h"

namespace {

struct StoredSecret {
  const char* text;
  const char* mask;
};

// Mgmt leaves the switch and shares the final return with values outside the enum.
StoredSecret SessionKeySetting(SessionKeyId id) {
  switch (id) {
    case SessionKeyId::Login1:
      return {"crypto.login_key1.text", "crypto.login_key1.mask"};
    case SessionKeyId::Login2:
      return {"crypto.login_key2.text", "crypto.login_key2.mask"};
    case SessionKeyId::Mgmt:
      break;
  }
  return {"crypto.mgmt_key.text", "crypto.mgmt_key.mask"};
}

// A text with no leading number gives 0, which leaves the characters it applies to unshifted.
int AmountSetting(const char* key) {
  const std::string text = GetSetting(key);
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

std::string Picked(const StoredSecret& secret) {
  std::string stored = GetSetting(secret.text);
  std::string picked = PickMaskedChars(stored, GetSetting(secret.mask));
  WipeText(stored);
  return picked;
}

void XorComponent(DoubleKey& key, const StoredSecret& component) {
  std::string hex = Picked(component);
  // Pads with '0' or cuts to two digits per key byte, so the loop below can index every pair
  // whatever length was picked.
  hex.resize(2 * key.size(), '0');
  for (size_t i = 0; i < key.size(); ++i) key[i] ^= CHexCodec::HexPairToByte(hex[2 * i], hex[2 * i + 1]);
  WipeText(hex);
}

}  // namespace

void WipeText(std::string& text) {
  // The volatile pointer keeps the compiler from dropping writes to memory that is not read again.
  // The loop must run before clear, which sets the size to 0.
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

std::string PickMaskedChars(const std::string& stored, const std::string& mask) {
  std::string picked;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (i >= mask.size() || mask[i] != '1') picked += stored[i];
  }
  return picked;
}

std::string SessionKeyPassword(SessionKeyId id) {
  const int even = AmountSetting("crypto.password.even_amount");
  const int odd = AmountSetting("crypto.password.odd_amount");
  std::string password = Picked(SessionKeySetting(id));
  for (size_t i = 0; i < password.size(); ++i) {
    // The sum is cut to one byte: 122 plus 134 is 256, which becomes 0 and is then stored as 1.
    const auto raised = static_cast<unsigned char>(static_cast<unsigned char>(password[i]) + (i % 2 == 0 ? even : odd));
    password[i] = static_cast<char>(raised == 0 ? 1 : raised);
  }
  return password;
}

DoubleKey ReaderBaseDerivationKey(const std::string& readerKind) {
  const bool infinite = readerKind == ENCFORMAT_INFINITE;
  const StoredSecret part1 = infinite ? StoredSecret{"reader.bdk_infinite.part1.text", "reader.bdk_infinite.part1.mask"}
                                      : StoredSecret{"reader.bdk_other.part1.text", "reader.bdk_other.part1.mask"};
  const StoredSecret part2 = infinite ? StoredSecret{"reader.bdk_infinite.part2.text", "reader.bdk_infinite.part2.mask"}
                                      : StoredSecret{"reader.bdk_other.part2.text", "reader.bdk_other.part2.mask"};
  // Starts at zero, so the first XOR copies part1 in and the second combines part2 with it.
  DoubleKey key{};
  XorComponent(key, part1);
  XorComponent(key, part2);
  return key;
}
