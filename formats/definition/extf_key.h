// The byte permutation of the packed body of binary definition files ("EXTF"). The
// format leaves its values to the system, so this one header is the only place they
// are defined: the runtime's reader and every writer of such files use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace exfile {

namespace extf_key_detail {

// An affine map with an odd multiplier, then a rotation and an XOR: each step is a
// bijection on the byte values, so the whole is a permutation.
inline constexpr uint32_t kMultiplier = 0x5B;
inline constexpr uint32_t kAddend = 0xC1;
inline constexpr uint32_t kRotation = 3;
inline constexpr uint32_t kMask = 0x96;

constexpr std::array<uint8_t, 256> MakeScramble() {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t affine = (b * kMultiplier + kAddend) & 0xFF;
    const uint32_t rotated = ((affine << kRotation) | (affine >> (8 - kRotation))) & 0xFF;
    table[b] = static_cast<uint8_t>(rotated ^ kMask);
  }
  return table;
}

constexpr std::array<uint8_t, 256> Invert(const std::array<uint8_t, 256>& forward) {
  std::array<uint8_t, 256> inverse{};
  for (uint32_t b = 0; b < 256; ++b) inverse[forward[b]] = static_cast<uint8_t>(b);
  return inverse;
}

}  // namespace extf_key_detail

// Zlib byte -> stored byte (writers).
inline constexpr std::array<uint8_t, 256> kEXTFScramble = extf_key_detail::MakeScramble();
// Stored byte -> zlib byte (the reader's descrambler).
inline constexpr std::array<uint8_t, 256> kEXTFDescramble = extf_key_detail::Invert(kEXTFScramble);

static_assert(kEXTFDescramble[kEXTFScramble[0x00]] == 0x00 &&
              kEXTFDescramble[kEXTFScramble[0x78]] == 0x78 &&
              kEXTFDescramble[kEXTFScramble[0xFF]] == 0xFF);

inline void ApplyEXTFTable(const std::array<uint8_t, 256>& table, uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace exfile
