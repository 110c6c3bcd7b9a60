// DES (FIPS 46-3) and two-key triple-DES EDE (K1, K2, K1), block by block.
// Pure functions on caller-owned schedules; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kDesBlockSize = 8;

using DesBlock = std::array<uint8_t, kDesBlockSize>;
using DoubleKey = std::array<uint8_t, 2 * kDesBlockSize>;

// The 16 round keys of one DES key (48 bits each, right-aligned). Parity bits are ignored.
struct DesKeySchedule {
  std::array<uint64_t, 16> roundKeys{};
};

DesKeySchedule DesSchedule(const uint8_t key[kDesBlockSize]);
DesBlock DesEncrypt(const DesKeySchedule& schedule, const DesBlock& block);
DesBlock DesDecrypt(const DesKeySchedule& schedule, const DesBlock& block);

struct TdesKeySchedule {
  DesKeySchedule k1;
  DesKeySchedule k2;
};

TdesKeySchedule TdesSchedule(const DoubleKey& key);
DesBlock TdesEncrypt(const TdesKeySchedule& schedule, const DesBlock& block);
DesBlock TdesDecrypt(const TdesKeySchedule& schedule, const DesBlock& block);

// Deciphers the whole 8-byte blocks of the data in place, CBC from the IV; bytes past the last
// whole block stay as they are.
void TdesCbcDecrypt(const DoubleKey& key, const DesBlock& iv, uint8_t* data, size_t length);
