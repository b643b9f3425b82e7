// The byte permutation of KZT text tables. The format leaves its values to the
// system, so this one header is the only place they are defined: the runtime's
// reader and every writer of such files use it.
#pragma once

#include <array>
#include <cstdint>

namespace kzt {

namespace key_detail {

// An affine map with an odd multiplier is a bijection on the byte values.
inline constexpr uint32_t kMultiplier = 0xA7;
inline constexpr uint32_t kAddend = 0x3D;

constexpr std::array<uint8_t, 256> MakeScramble() {
  std::array<uint8_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b)
    table[b] = static_cast<uint8_t>((b * kMultiplier + kAddend) & 0xFF);
  return table;
}

constexpr std::array<uint8_t, 256> Invert(const std::array<uint8_t, 256>& forward) {
  std::array<uint8_t, 256> inverse{};
  for (uint32_t b = 0; b < 256; ++b) inverse[forward[b]] = static_cast<uint8_t>(b);
  return inverse;
}

}  // namespace key_detail

// Plain text byte -> stored byte.
inline constexpr std::array<uint8_t, 256> kScramble = key_detail::MakeScramble();
// Stored byte -> plain text byte.
inline constexpr std::array<uint8_t, 256> kDescramble = key_detail::Invert(kScramble);

static_assert(kDescramble[kScramble[0x00]] == 0x00 && kDescramble[kScramble[0xFF]] == 0xFF);

}  // namespace kzt
