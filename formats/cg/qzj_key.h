// The 16-byte key that the first 16 bytes of each QZJ part are stored XORed with.
// The runtime's reader and the fixture writer share it; a QZJ file scrambled with
// any other key does not read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decodecg {

inline constexpr size_t kQZJKeySize = 16;
// No zero byte: a part's first bytes always change, so a part never keeps the
// signature it had before scrambling.
inline constexpr uint8_t kQZJKey[kQZJKeySize] = {0x5A, 0x6F, 0x72, 0x6E, 0xA3, 0x1C, 0x97, 0x4D,
                                                 0xE2, 0x38, 0xB5, 0x61, 0x0F, 0xC9, 0x86, 0x2B};

// XORs the first bytes of a part (at most 16) with the key; twice restores them.
inline void ScrambleQZJPart(uint8_t* part, size_t size) {
  for (size_t i = 0; i < size && i < kQZJKeySize; ++i) part[i] ^= kQZJKey[i];
}

}  // namespace decodecg
