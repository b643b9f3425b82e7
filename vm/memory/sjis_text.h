// Character positions in Shift-JIS text, found 64 bytes at a time. Where a byte
// is a trail depends on every byte before it, so each walk carries that across
// blocks; results are the same as stepping with platform::sjis::CharLength (a
// lone lead byte at the end is one character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trov3vm::sjis_text {

// The character count of `text`.
size_t CountChars(std::string_view text);

// Walks `text` forward only: every query names a position at or after the last one.
class CForwardWalk {
 public:
  explicit CForwardWalk(std::string_view text);

  // The character index of byte `offset` (< size), or -1 when it is a trail byte.
  int64_t IndexAtOffset(size_t offset);
  // The byte offset of character `index`, or npos when the text is shorter.
  size_t OffsetOfIndex(uint64_t index);

 private:
  std::string_view text_;
  size_t blockStart_ = 0;
  uint64_t charsBefore_ = 0;  // characters that start before blockStart_
  uint64_t starts_ = 0;       // bit i: a character starts at blockStart_ + i
  bool carry_ = false;        // the next block opens with a trail byte
};

}  // namespace trov3vm::sjis_text
