// Shift-JIS text as the GUI counts it: a byte 0x81 to 0x9F or 0xE0 to 0xFF starts a
// two-byte character, every other byte is a character of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace guiengine {

inline bool IsSJISLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0;
}

// A lead byte at the very end counts as one character.
int32_t CountChars(std::string_view text);
// Keeps the first `maxChars` characters; nothing changes when the text has no more
// bytes than that, and a count of 0 or below empties it. A two-byte character is
// never cut in half.
void TruncateToMaxLength(std::string& text, int32_t maxChars);

}  // namespace guiengine
