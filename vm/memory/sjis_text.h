// Character positions in Shift-JIS text. A byte that is not a lead byte always
// ends a character, so a maximal run of lead bytes starts on a character and
// pairs up from there: a byte is a trail exactly when the run of lead bytes just
// before it has odd length. The walks read 64-byte blocks as lead-byte masks and
// sort their runs by parity with one subtraction; results are the same as stepping with
// platform::sjis::CharLength (a lone lead byte at the end is one character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trov3vm::sjis_text {

// The character count of `text`.
size_t CountChars(std::string_view text);
// The character count of the text before the first NUL of `bytes` (all of them
// when there is none).
size_t CountCharsBeforeNul(std::string_view bytes);

// A start of `text` that ends on a character start and holds no `byte`, and its
// character count; a vector walk answers much of the text in one pass, the
// others may answer none of it.
struct CharsBefore {
  size_t bytes = 0;
  uint64_t chars = 0;
};
CharsBefore SkipCharsWithout(std::string_view text, unsigned char byte);

// Whether byte offsets start a character, asked in increasing order. Each answer
// walks back over the run of lead bytes before the offset, never past the last
// offset asked, so a whole scan reads every byte at most once.
class CCharStarts {
 public:
  explicit CCharStarts(std::string_view text) : text_(text) {}

  bool At(size_t offset);

 private:
  std::string_view text_;
  size_t asked_ = 0;     // the last offset asked
  size_t runStart_ = 0;  // the run of lead bytes that ends before asked_ starts here
};

// Where a walk may copy the bytes from the first index sought on as it reads them
// (a part read once, not again by a copy after it): byte i of the part goes to
// `bytes[i]`, never at or past `capacity`. The walk says in [from, to) which bytes
// of the part it copied (to may lie past the part's end; from == to: none).
struct PartCopy {
  unsigned char* bytes = nullptr;
  size_t capacity = 0;
  size_t from = 0;
  size_t to = 0;
};

// Walks `text` forward only: every query names an index at or after the last one.
class CForwardWalk {
 public:
  explicit CForwardWalk(std::string_view text) : text_(text) {}
  // The text before the first NUL of `bytes` (all of them when there is none),
  // whose end is found as the walk reaches it rather than by a scan first.
  static CForwardWalk BeforeNul(std::string_view bytes) {
    CForwardWalk walk(bytes);
    walk.openEnd_ = true;
    return walk;
  }

  // The byte offset of character `index`, or npos when the text is shorter.
  size_t OffsetOfIndex(uint64_t index);
  // The offsets of characters `index` and, when `gap` is not 0, `index + gap`, the
  // second search going on from the first's place. `begin` is npos when the text
  // is shorter; `end` is npos when the text ends at or before its character, or
  // when `gap` reaches the bytes left after `begin` (no character is shorter than
  // a byte, so the text ends first).
  struct Span {
    size_t begin;
    size_t end;
  };
  // With `copy`, the part from `begin` may be copied as the walk goes.
  Span OffsetsOfIndices(uint64_t index, uint64_t gap, PartCopy* copy = nullptr);
  // The text's size; for BeforeNul, a search for the NUL past what was walked.
  size_t Size();

 private:
  std::string_view text_;
  size_t offset_ = 0;     // a character start or, with trail_, a trail byte; or the size
  uint64_t index_ = 0;    // the index of the first character that starts at or after offset_
  bool openEnd_ = false;  // a NUL past offset_ may still end the text
  bool trail_ = false;    // offset_ holds the trail of a character begun before it
};

}  // namespace trov3vm::sjis_text
