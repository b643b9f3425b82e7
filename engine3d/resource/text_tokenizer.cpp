/*
 * Scans bytes into tokens by moving one cursor, current_, towards end_. NextToken clears the
 * caller's string and calls Scan, which skips blanks and comments, picks a scanner by the first
 * byte and returns the kind. The scanners advance a local pointer and move the cursor once the
 * token is accepted, which is how an error can leave it at the token's first byte. Expect, ReadInt
 * and ReadFloat build on NextToken, and of these Expect alone moves the cursor back, to
 * tokenStart_.
 */
#include "engine3d/resource/text_tokenizer.h"

#include <charconv>
#include <system_error>

#include "platform/sjis.h"

namespace harroengine {
namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(unsigned char c) {
  return c <= 0x20 || c == 0x7F;
}

bool IsPunctuation(unsigned char c) {
  return std::string_view("()*+,/=[]{}").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

CTextTokenizer::CTextTokenizer(std::string_view text)
    : begin_(reinterpret_cast<const unsigned char*>(text.data())),
      current_(begin_),
      tokenStart_(begin_),
      end_(begin_ + text.size()) {}

size_t CTextTokenizer::CharWidth(const unsigned char* p) const {
  if (!platform::sjis::IsLeadByte(*p)) return 1;
  // 0 means a lead byte is the last byte of the text. A loop that adds the width must stop on it,
  // or it would never advance.
  return end_ - p >= 2 ? 2 : 0;
}

bool CTextTokenizer::SkipLine() {
  while (current_ < end_) {
    const size_t width = CharWidth(current_);
    if (width == 0) break;
    if (*current_ == '\n') {
      ++current_;
      return true;
    }
    current_ += width;
  }
  // Reached at the end of the text or at half a character. The cursor goes to the end in both
  // cases, so nothing after the comment is read as a token.
  current_ = end_;
  return false;
}

TokenKind CTextTokenizer::ScanIdentifier(std::string& text) {
  const unsigned char* p = current_;
  while (p < end_) {
    if (IsLetter(*p) || IsDigit(*p)) {
      ++p;
    } else if (platform::sjis::IsLeadByte(*p)) {
      // Half a character at the end: taking its pair would read past the text.
      if (CharWidth(p) == 0) return TokenKind::kError;
      p += 2;
    } else {
      break;
    }
  }
  // 16383 bytes pass and 16384 are refused, before the text or the cursor is touched.
  if (static_cast<size_t>(p - current_) > kTokenLimit) return TokenKind::kError;
  text.assign(reinterpret_cast<const char*>(current_), p - current_);
  current_ = p;
  return TokenKind::kIdentifier;
}

TokenKind CTextTokenizer::ScanNumber(std::string& text) {
  // Scan has checked that the first byte is a digit or "-", so it is taken untested. "1.2.3" gives
  // the real "1.2" and leaves the cursor on the second ".", where the next read fails.
  const unsigned char* p = current_ + 1;
  bool point = false;
  while (p < end_ && (IsDigit(*p) || (*p == '.' && !point))) {
    point = point || *p == '.';
    ++p;
  }
  if (static_cast<size_t>(p - current_) > kTokenLimit) return TokenKind::kError;
  text.assign(reinterpret_cast<const char*>(current_), p - current_);
  current_ = p;
  return point ? TokenKind::kReal : TokenKind::kInteger;
}

TokenKind CTextTokenizer::ScanString(std::string& text) {
  const unsigned char* first = current_ + 1;
  const unsigned char* p = first;
  // Pairs are stepped over whole, so a trail byte 0x22 does not close the string.
  while (p < end_ && *p != '"') {
    const size_t width = CharWidth(p);
    if (width == 0) break;
    p += width;
  }
  // The loop can also stop on a lead byte that ends the text, so p < end_ alone does not prove
  // that a closing quote was found.
  if (p >= end_ || *p != '"') {
    current_ = end_;
    return TokenKind::kError;
  }
  if (static_cast<size_t>(p - first) > kTokenLimit) return TokenKind::kError;
  text.assign(reinterpret_cast<const char*>(first), p - first);
  current_ = p + 1;
  return TokenKind::kString;
}

TokenKind CTextTokenizer::Scan(std::string& text) {
  tokenStart_ = current_;
  // Goes round again after a ";" comment, as blanks and further comments may follow it.
  for (;;) {
    while (current_ < end_) {
      if (IsBlank(*current_)) {
        ++current_;
      } else if (*current_ == '/' && end_ - current_ >= 2 && current_[1] == '/') {
        SkipLine();
      } else {
        break;
      }
    }
    if (current_ == end_) return TokenKind::kEnd;
    if (*current_ != ';') break;
    // A ";" comment must end in a line feed; content is made against that.
    if (!SkipLine()) return TokenKind::kError;
    // Expect goes back to tokenStart_, so after a mismatch the ";" comments already passed are not
    // read again, while blanks and "//" comments behind them are.
    tokenStart_ = current_;
  }

  // A "/" that gets this far does not begin a comment and ends up as punctuation.
  const unsigned char c = *current_;
  if (IsLetter(c) || platform::sjis::IsLeadByte(c)) return ScanIdentifier(text);
  if (IsDigit(c) || c == '-') return ScanNumber(text);
  if (c == '"') return ScanString(text);
  if (IsPunctuation(c)) {
    text.assign(1, static_cast<char>(c));
    ++current_;
    return TokenKind::kPunctuation;
  }
  return TokenKind::kError;
}

bool CTextTokenizer::NextToken(std::string& text, TokenKind& kind) {
  text.clear();
  kind = Scan(text);
  return kind != TokenKind::kError && kind != TokenKind::kEnd;
}

bool CTextTokenizer::Expect(std::string_view text) {
  std::string token;
  TokenKind kind;
  if (NextToken(token, kind) && token == text) return true;
  current_ = tokenStart_;
  return false;
}

bool CTextTokenizer::ReadInt(int32_t& value) {
  std::string token;
  TokenKind kind;
  if (!NextToken(token, kind) || kind != TokenKind::kInteger) return false;
  return ParseInt(token, value);
}

bool CTextTokenizer::ReadFloat(float& value) {
  std::string token;
  TokenKind kind;
  if (!NextToken(token, kind)) return false;
  // An integer token must fit int32_t even here: "3000000000" is refused, while "3000000000.0" is
  // a real token and converts.
  if (kind == TokenKind::kInteger) {
    int32_t integer;
    if (!ParseInt(token, integer)) return false;
    value = static_cast<float>(integer);
    return true;
  }
  return kind == TokenKind::kReal && ParseFloat(token, value);
}

bool CTextTokenizer::ParseInt(std::string_view text, int32_t& value) {
  int32_t parsed;
  // from_chars works on a pointer range, so no NUL is needed. A lone "-" has no digits and gives
  // an error, which is why ReadInt can fail on a token of kind kInteger.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc()) return false;
  value = parsed;
  return true;
}

bool CTextTokenizer::ParseFloat(std::string_view text, float& value) {
  // The result goes into a local first, so a refused text leaves the caller's value as it was.
  float parsed;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (result.ec != std::errc()) return false;
  value = parsed;
  return true;
}

}  // namespace harroengine
