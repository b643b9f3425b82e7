// Shift-JIS byte classes and character stepping, for every layer that walks engine
// text byte by byte. The engine takes 0x81-0x9F and 0xE0-0xFF as lead bytes, so a
// trail byte 0x5C is never a "\" and a trail byte 0x2E never a ".".
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::sjis {

// A byte that starts a two-byte character as the engine walks text. 0xFD-0xFF
// count too, though code page 932 defines no character there.
inline bool IsLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || c >= 0xE0;
}

// A lead byte of a character code page 932 defines (0x81-0x9F, 0xE0-0xFC): for
// checking text, where IsLeadByte is for walking it.
inline bool IsCodePageLeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A byte that may follow a lead byte in code page 932.
inline bool IsTrailByte(unsigned char c) {
  return c >= 0x40 && c <= 0xFC && c != 0x7F;
}

// The byte count of the character at `at` (inside `text`): 2 for a lead byte
// followed by another byte, else 1, so a lone lead byte at the end is one character.
inline size_t CharLength(std::string_view text, size_t at) {
  return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

}  // namespace platform::sjis
