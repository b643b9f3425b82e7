// The tokenizer of the 3D engine's texts (model property texts, material-animation
// texts, particle-effect texts): a cursor over Shift-JIS bytes in memory, which need
// no terminating NUL, yielding one token at a time.
//
// Blanks (bytes up to 0x20, and 0x7F) and comments ("//" or ";" to the end of the
// line, two-byte characters stepped over whole) are skipped. Tokens: identifiers
// (an ASCII letter or a Shift-JIS lead byte, then letters, digits and two-byte
// characters), numbers (a digit or "-", then digits and at most one "."), quoted
// strings without escapes, and the punctuation ( ) * + , / = [ ] { }.
//
// Errors (kind kError, result false) leave the cursor at the byte that cannot be
// read: an unexpected byte (".", ":", "_", a half-width katakana byte ...), or the
// first byte of a token that would hold more than kTokenLimit bytes or end in half
// a two-byte character at the end of the text. A string or ";" comment that runs
// to the end of the text is an error with the cursor at the end; a "//" comment
// that does simply ends the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace harroengine {

enum class TokenKind : int32_t {
  kError = 0,
  kEnd = 1,
  kInteger = 2,      // as written, such as -12; a lone "-" too
  kReal = 3,         // as written, with exactly one "."
  kIdentifier = 4,   // as written
  kString = 5,       // the bytes between the quotes
  kPunctuation = 6,  // the one character
};

class CTextTokenizer {
 public:
  // The longest token text, in bytes (the engine gathers tokens in 16384 bytes
  // with their NUL).
  static constexpr size_t kTokenLimit = 16383;

  explicit CTextTokenizer(std::string_view text);

  // True for a token (kinds kInteger to kPunctuation); false at the end of the text
  // (kEnd) or on an error (kError), `text` then empty.
  bool NextToken(std::string& text, TokenKind& kind);
  // Reads a token and compares its text byte for byte, whatever its kind; on a
  // mismatch or no token the cursor goes back to where the read began.
  bool Expect(std::string_view text);
  // Read a token; only an integer token (ReadInt), or an integer or real token
  // (ReadFloat), that converts is taken. The token stays consumed either way.
  bool ReadInt(int32_t& value);
  bool ReadFloat(float& value);

  // The conversions of number tokens, as "%d" and "%f" read them, in the C locale:
  // the number at the start of the text. A value its type cannot hold is refused,
  // not wrapped or clamped: an integer beyond int32_t, a real beyond the float
  // range or so small it would round to zero.
  static bool ParseInt(std::string_view text, int32_t& value);
  static bool ParseFloat(std::string_view text, float& value);

  // Offset of the next byte to read.
  size_t Position() const { return static_cast<size_t>(current_ - begin_); }

 private:
  TokenKind Scan(std::string& text);
  TokenKind ScanIdentifier(std::string& text);
  TokenKind ScanNumber(std::string& text);
  TokenKind ScanString(std::string& text);
  // Moves past the next line feed; false when the text ends first.
  bool SkipLine();
  // The byte count of the character at p: 2 for a lead byte, 0 when its pair
  // would reach past the end.
  size_t CharWidth(const unsigned char* p) const;

  const unsigned char* begin_;
  const unsigned char* current_;
  const unsigned char* tokenStart_;
  const unsigned char* end_;
};

}  // namespace harroengine
