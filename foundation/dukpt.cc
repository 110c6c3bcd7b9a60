#include "foundation/dukpt.h"

namespace {

constexpr uint32_t kCounterMask = 0x1FFFFF;  // 21 bits
constexpr uint32_t kCounterTopBit = 0x100000;
constexpr uint8_t kKeyVariant[2 * kDesBlockSize] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                                    0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};
constexpr size_t kDataVariantByte = 5;  // 0000000000FF0000 in each half

DoubleKey XorVariant(DoubleKey key) {
  for (size_t i = 0; i < key.size(); ++i) key[i] ^= kKeyVariant[i];
  return key;
}

DesBlock Half(const DoubleKey& key, size_t half) {
  DesBlock block;
  for (size_t i = 0; i < kDesBlockSize; ++i) block[i] = key[half * kDesBlockSize + i];
  return block;
}

DoubleKey Join(const DesBlock& left, const DesBlock& right) {
  DoubleKey key;
  for (size_t i = 0; i < kDesBlockSize; ++i) {
    key[i] = left[i];
    key[kDesBlockSize + i] = right[i];
  }
  return key;
}

// One step of the non-reversible key generation: single DES under the left half, whitened
// with the right half.
DesBlock NonReversibleHalf(const DoubleKey& key, const DesBlock& data) {
  const DesBlock right = Half(key, 1);
  DesBlock input;
  for (size_t i = 0; i < kDesBlockSize; ++i) input[i] = data[i] ^ right[i];
  DesBlock output = DesEncrypt(DesSchedule(key.data()), input);
  for (size_t i = 0; i < kDesBlockSize; ++i) output[i] ^= right[i];
  return output;
}

DoubleKey NonReversibleKey(const DoubleKey& key, const DesBlock& data) {
  return Join(NonReversibleHalf(XorVariant(key), data), NonReversibleHalf(key, data));
}

}  // namespace

uint32_t KsnCounter(const Ksn& ksn) {
  return ((static_cast<uint32_t>(ksn[7]) << 16) | (static_cast<uint32_t>(ksn[8]) << 8) | ksn[9]) & kCounterMask;
}

DoubleKey DukptInitialKey(const DoubleKey& baseDerivationKey, const Ksn& ksn) {
  DesBlock serial;
  for (size_t i = 0; i < kDesBlockSize; ++i) serial[i] = ksn[i];
  serial[7] &= 0xE0;  // the counter's top 5 bits; its other 16 lie past the first 8 bytes
  return Join(TdesEncrypt(TdesSchedule(baseDerivationKey), serial),
              TdesEncrypt(TdesSchedule(XorVariant(baseDerivationKey)), serial));
}

DoubleKey DukptTransactionKey(const DoubleKey& initialKey, const Ksn& ksn) {
  const uint32_t counter = KsnCounter(ksn);
  // The right-most 8 bytes of the KSN with the counter cleared; counter bits are set into it
  // from the top one down as the key is walked.
  uint64_t shiftRegister = 0;
  for (size_t i = kKsnSize - kDesBlockSize; i < kKsnSize; ++i) shiftRegister = (shiftRegister << 8) | ksn[i];
  shiftRegister &= ~static_cast<uint64_t>(kCounterMask);

  DoubleKey key = initialKey;
  for (uint32_t bit = kCounterTopBit; bit != 0; bit >>= 1) {
    if ((counter & bit) == 0) continue;
    shiftRegister |= bit;
    DesBlock data;
    for (size_t i = 0; i < kDesBlockSize; ++i) data[i] = static_cast<uint8_t>(shiftRegister >> (56 - 8 * i));
    key = NonReversibleKey(key, data);
  }
  return key;
}

DoubleKey DukptDataKey(const DoubleKey& transactionKey) {
  DoubleKey variant = transactionKey;
  variant[kDataVariantByte] ^= 0xFF;
  variant[kDesBlockSize + kDataVariantByte] ^= 0xFF;
  const TdesKeySchedule schedule = TdesSchedule(variant);
  return Join(TdesEncrypt(schedule, Half(variant, 0)), TdesEncrypt(schedule, Half(variant, 1)));
}
