/*
 * Computes DES on 64-bit integers whose most significant bit is bit 1 of the standard, and builds
 * two-key triple DES and CBC decryption on top. A key is first expanded into 16 round keys; a
 * block then passes through the initial permutation, 16 Feistel rounds and the final permutation.
 * Decryption is the same path with the round keys taken in reverse. S-boxes and round permutation
 * are merged into one lookup table at compile time, and no state is kept between calls, so a
 * schedule can be reused for many blocks.
 */
#include "foundation/des.h"

namespace {

// Tables of FIPS 46-3; bit 1 is the most significant bit of the input.
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of kInitialPermutation: the first entry takes bit 40, which is where the initial
// permutation put input bit 1.
constexpr uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                      2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16 and so on up to 64, the parity bits, do not appear, which is why parity has no effect
// on the schedule. The first 28 entries form one half and the last 28 the other.
constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries draw on bits 1 to 28 and the last 24 on bits 29 to 56, so each key half
// feeds its own four S-boxes.
constexpr uint8_t kPermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                          23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                          41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                          44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The counts add up to 28, so after 16 rounds both halves are back where they started.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7, 12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15, 13, 8, 11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5, 3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6, 4,  2,  1,  11, 10, 13, 7,  8,  15, 9, 12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9, 7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1, 4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit i of the result (from the most significant, width of the table) is bit table[i] of the
// input (1 = most significant of inputBits).
template <size_t N>
uint64_t Permute(uint64_t input, unsigned inputBits, const uint8_t (&table)[N]) {
  // Each table entry must lie between 1 and inputBits, and a narrower input must be right-aligned.
  // With 64 input bits, entry 58 shifts right by 6 and so takes the seventh bit from the bottom.
  uint64_t out = 0;
  for (size_t i = 0; i < N; ++i) out = (out << 1) | ((input >> (inputBits - table[i])) & 1u);
  return out;
}

// Big-endian: the first byte ends up in the top 8 bits, as the permutation tables expect.
uint64_t Load(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < kDesBlockSize; ++i) value = (value << 8) | bytes[i];
  return value;
}

DesBlock Store(uint64_t value) {
  DesBlock block;
  // Fills from the last byte backwards; testing before the decrement ends the loop at index 0
  // without wrapping the unsigned counter into the body.
  for (size_t i = kDesBlockSize; i-- > 0; value >>= 8) block[i] = static_cast<uint8_t>(value);
  return block;
}

// The value must fit in 28 bits. The mask drops what the left shift pushes past bit 28, as the
// right shift has already brought it round: 0x8000001 rotated by 1 gives 0x0000003.
uint32_t RotateLeft28(uint32_t half, unsigned count) { return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFFu; }

// kSpBoxes[box][six] is the S-box output for those six bits already through P, so a round is
// eight lookups instead of two bit-by-bit permutations.
using SpBoxes = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpBoxes MakeSpBoxes() {
  SpBoxes boxes{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned six = 0; six < 64; ++six) {
      // The outer two bits choose the row and the middle four the column. For six = 27 (011011)
      // that is row 1, column 13, where the first box holds 5.
      const unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
      const unsigned column = (six >> 1) & 0x0Fu;
      // Box 0 fills the top four bits and box 7 the bottom four, the order in which the
      // permutation numbers its input.
      const uint32_t placed = static_cast<uint32_t>(kSBoxes[box][row * 16 + column]) << (28 - 4 * box);
      uint32_t permuted = 0;
      // The same bit selection as Permute, written out here because Permute is not constexpr.
      for (uint8_t from : kPermutation) permuted = (permuted << 1) | ((placed >> (32 - from)) & 1u);
      boxes[box][six] = permuted;
    }
  }
  return boxes;
}

constexpr SpBoxes kSpBoxes = MakeSpBoxes();

// The count must be 1 to 31, as a count of 0 would shift a 32-bit value by 32, which is undefined.
// Feistel passes 27 down to 3, and 31.
uint32_t RotateRight(uint32_t value, unsigned count) { return (value >> count) | (value << (32 - count)); }

uint32_t Feistel(uint32_t right, uint64_t roundKey) {
  uint32_t out = 0;
  for (unsigned box = 0; box < 8; ++box) {
    // The expansion gives box n the bits 4n..4n+5 of the half (1 = top bit, wrapping around);
    // rotating the last of them to the bottom lines the six up.
    const unsigned shift = box < 7 ? 27 - 4 * box : 31;
    // For box 0 the rotation by 27 leaves bits 32, 1, 2, 3, 4 and 5 at the bottom, to meet the top
    // six of the 48 key bits. The mask comes last and clears the higher bits of both operands.
    const unsigned six = (RotateRight(right, shift) ^ static_cast<unsigned>(roundKey >> (42 - 6 * box))) & 0x3Fu;
    // The permutation sends the four output bits of each box to places of their own, so OR merges
    // them without overlap.
    out |= kSpBoxes[box][six];
  }
  return out;
}

DesBlock Crypt(const DesKeySchedule& schedule, const DesBlock& block, bool decrypt) {
  const uint64_t permuted = Permute(Load(block.data()), 64, kInitialPermutation);
  uint32_t left = static_cast<uint32_t>(permuted >> 32);
  uint32_t right = static_cast<uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    const uint64_t key = schedule.roundKeys[decrypt ? 15 - round : round];
    const uint32_t next = left ^ Feistel(right, key);
    left = right;
    right = next;
  }
  // Because of this swap, running the same rounds with reversed keys undoes them, so one routine
  // serves both directions.
  const uint64_t preOutput = (static_cast<uint64_t>(right) << 32) | left;  // halves swapped
  return Store(Permute(preOutput, 64, kFinalPermutation));
}

}  // namespace

// Reads exactly 8 bytes from key.
DesKeySchedule DesSchedule(const uint8_t key[kDesBlockSize]) {
  const uint64_t chosen = Permute(Load(key), 64, kPermutedChoice1);
  uint32_t c = static_cast<uint32_t>(chosen >> 28) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(chosen) & 0x0FFFFFFFu;
  DesKeySchedule schedule;
  for (int round = 0; round < 16; ++round) {
    // The rotations accumulate: each round key comes from the halves as the previous round left
    // them, so the keys must be made in ascending order.
    c = RotateLeft28(c, kRotations[round]);
    d = RotateLeft28(d, kRotations[round]);
    schedule.roundKeys[round] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPermutedChoice2);
  }
  return schedule;
}

DesBlock DesEncrypt(const DesKeySchedule& schedule, const DesBlock& block) { return Crypt(schedule, block, false); }

DesBlock DesDecrypt(const DesKeySchedule& schedule, const DesBlock& block) { return Crypt(schedule, block, true); }

// The first 8 bytes give k1 and the last 8 give k2.
TdesKeySchedule TdesSchedule(const DoubleKey& key) {
  return {DesSchedule(key.data()), DesSchedule(key.data() + kDesBlockSize)};
}

DesBlock TdesEncrypt(const TdesKeySchedule& schedule, const DesBlock& block) {
  // The middle step decrypts, so with k1 equal to k2 the first two steps cancel and plain single
  // DES remains.
  return DesEncrypt(schedule.k1, DesDecrypt(schedule.k2, DesEncrypt(schedule.k1, block)));
}

DesBlock TdesDecrypt(const TdesKeySchedule& schedule, const DesBlock& block) {
  return DesDecrypt(schedule.k1, DesEncrypt(schedule.k2, DesDecrypt(schedule.k1, block)));
}

void TdesCbcDecrypt(const DoubleKey& key, const DesBlock& iv, uint8_t* data, size_t length) {
  const TdesKeySchedule schedule = TdesSchedule(key);
  DesBlock previous = iv;
  // With 27 bytes the offsets are 0, 8 and 16 and the last 3 bytes stay untouched; below 8 bytes
  // nothing is done.
  for (size_t offset = 0; offset + kDesBlockSize <= length; offset += kDesBlockSize) {
    DesBlock cipher;
    // The ciphertext must be copied before the write below replaces it, since the next block is
    // XORed with it.
    for (size_t i = 0; i < kDesBlockSize; ++i) cipher[i] = data[offset + i];
    const DesBlock plain = TdesDecrypt(schedule, cipher);
    for (size_t i = 0; i < kDesBlockSize; ++i) data[offset + i] = plain[i] ^ previous[i];
    previous = cipher;
  }
}
