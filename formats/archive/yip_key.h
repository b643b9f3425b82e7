// The 16-byte table that the first 64 payload bytes of a YIP file are stored XORed
// with (byte i with entry i mod 16). The runtime's reader and the fixture writer
// share it; a YIP file scrambled with any other table does not read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decodeyip {

inline constexpr size_t kYIPKeySize = 16;
inline constexpr size_t kYIPScrambledBytes = 64;
// No zero byte: every scrambled byte changes.
inline constexpr uint8_t kYIPKey[kYIPKeySize] = {0xC3, 0x59, 0x1E, 0xA7, 0x64, 0x8B, 0x2D, 0xF0,
                                                 0x17, 0x9C, 0x4A, 0xE5, 0x73, 0xA6, 0xBE, 0x31};

// XORs the first bytes of a payload (at most 64) with the table; twice restores them.
inline void ScrambleYIPPayload(uint8_t* payload, size_t size) {
  for (size_t i = 0; i < size && i < kYIPScrambledBytes; ++i)
    payload[i] ^= kYIPKey[i % kYIPKeySize];
}

}  // namespace decodeyip
