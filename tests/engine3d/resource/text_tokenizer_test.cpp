/*
 * Runs the tokenizer over tables of short texts and checks the tokens, the converted values and
 * where the cursor stops. Tokens() calls NextToken until it returns false, so each expected list
 * ends with the end marker or an error. The cursor is the state that all reads share, and each
 * table row starts with a fresh tokenizer. What a failure does to the cursor depends on the call:
 * Expect goes back, while ReadInt and ReadFloat leave the refused token consumed.
 */
#include "engine3d/resource/text_tokenizer.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using harroengine::CTextTokenizer;
using harroengine::TokenKind;

constexpr TokenKind kError = TokenKind::kError;
constexpr TokenKind kEnd = TokenKind::kEnd;
constexpr TokenKind kInt = TokenKind::kInteger;
constexpr TokenKind kReal = TokenKind::kReal;
constexpr TokenKind kId = TokenKind::kIdentifier;
constexpr TokenKind kStr = TokenKind::kString;
constexpr TokenKind kPunct = TokenKind::kPunctuation;

using Token = std::pair<TokenKind, std::string>;

// Every token up to the first failure, that failure (with no text) last, and the
// cursor's final place.
std::vector<Token> Tokens(std::string_view text, size_t* position = nullptr) {
  CTextTokenizer tokenizer(text);
  std::vector<Token> tokens;
  std::string token;
  TokenKind kind;
  for (;;) {
    const bool read = tokenizer.NextToken(token, kind);
    // Stored before the result is tested, so the failing call leaves its kind as the last entry.
    // The same string serves every call, and the tables expect an empty text after a failure, so
    // NextToken has to clear what the token before left there.
    tokens.emplace_back(kind, token);
    if (!read) break;
  }
  if (position != nullptr) *position = tokenizer.Position();
  return tokens;
}

// 表 (0x95 0x5C) and 示 (0x8E 0xA6); 0x81 0x22 and 0x81 0x0A are pairs whose
// second byte looks like a quote and a line feed.
const std::string kHyou = "\x95\x5c";
const std::string kJi = "\x8e\xa6";

// One text with its full token list. For an error the position matters as much as the tokens,
// since it shows whether the bad token was stepped over.
struct Case {
  const char* name;
  std::string text;
  std::vector<Token> tokens;
  size_t position;  // where the cursor ends
};

// A bad character or a broken identifier leaves the cursor at the token's start: "x_y" stops at 1.
// An unclosed string or a semicolon comment without a line feed runs to the end of the text before
// it fails, so "\"abc" stops at 4. A // comment may end with the text, without an error.
TEST(TextTokenizer, TokensBlanksAndComments) {
  // Texts with a NUL inside are built with an explicit length, because a plain literal would stop
  // at it. In "// \x81\n=\n+" the first line feed is the second half of a pair, so the comment
  // swallows the equals sign and only the plus is read.
  const Case cases[] = {
      {"empty", "", {{kEnd, ""}}, 0},
      {"blanks only", std::string(" \t\r\n\x7f\x01\0 ", 8), {{kEnd, ""}}, 8},
      {"NUL is a blank", std::string("a\0b", 3), {{kId, "a"}, {kId, "b"}, {kEnd, ""}}, 3},
      {"// runs to the end", "a // note", {{kId, "a"}, {kEnd, ""}}, 9},
      {"// ends at a line feed", "a//b\nc", {{kId, "a"}, {kId, "c"}, {kEnd, ""}}, 6},
      {"; ends at a line feed", "; note\r\n=", {{kPunct, "="}, {kEnd, ""}}, 9},
      {"; at the end is an error", "a ; note", {{kId, "a"}, {kError, ""}}, 8},
      {"; with no text after it", ";", {{kError, ""}}, 1},
      {"comments step over pairs", "// \x81\n=\n+", {{kPunct, "+"}, {kEnd, ""}}, 8},
      {"; steps over pairs too", "; \x81\n", {{kError, ""}}, 4},
      {"lone slash", "a/", {{kId, "a"}, {kPunct, "/"}, {kEnd, ""}}, 2},
      {"every punctuation mark",
       "()*+,/=[]{}",
       {{kPunct, "("},
        {kPunct, ")"},
        {kPunct, "*"},
        {kPunct, "+"},
        {kPunct, ","},
        {kPunct, "/"},
        {kPunct, "="},
        {kPunct, "["},
        {kPunct, "]"},
        {kPunct, "{"},
        {kPunct, "}"},
        {kEnd, ""}},
       11},
      {"two-byte identifier with digits",
       kHyou + kJi + "12 x",
       {{kId, kHyou + kJi + "12"}, {kId, "x"}, {kEnd, ""}},
       8},
      {"letters and digits", "a1B2 1a", {{kId, "a1B2"}, {kInt, "1"}, {kId, "a"}, {kEnd, ""}}, 7},
      {"pair taken unseen", "\x81\x20z", {{kId, "\x81\x20z"}, {kEnd, ""}}, 3},
      {"underscore ends an identifier", "x_y", {{kId, "x"}, {kError, ""}}, 1},
      {"real", "-5.25", {{kReal, "-5.25"}, {kEnd, ""}}, 5},
      {"lone minus", "--5", {{kInt, "-"}, {kInt, "-5"}, {kEnd, ""}}, 3},
      {"second point", "1.2.3", {{kReal, "1.2"}, {kError, ""}}, 3},
      {"digit then point", "5. -.5", {{kReal, "5."}, {kReal, "-.5"}, {kEnd, ""}}, 6},
      {"number then letters", "12ab", {{kInt, "12"}, {kId, "ab"}, {kEnd, ""}}, 4},
      {"string", "\"a b\nc\" =", {{kStr, "a b\nc"}, {kPunct, "="}, {kEnd, ""}}, 9},
      {"empty string", "\"\"", {{kStr, ""}, {kEnd, ""}}, 2},
      {"trail byte 0x22 in a string", "\"\x81\"\"", {{kStr, "\x81\""}, {kEnd, ""}}, 4},
      {"string to the end", "\"abc", {{kError, ""}}, 4},
      {"point", " .5", {{kError, ""}}, 1},
      {"colon", ":", {{kError, ""}}, 0},
      {"angle bracket", "<", {{kError, ""}}, 0},
      {"exclamation mark", "!", {{kError, ""}}, 0},
      {"number sign", "#", {{kError, ""}}, 0},
      {"ampersand", "&", {{kError, ""}}, 0},
      {"half-width katakana", "\xa6", {{kError, ""}}, 0},
      {"byte 0x80", "\x80", {{kError, ""}}, 0},
      {"byte 0xA0", "\xa0", {{kError, ""}}, 0},
      // Half a character as the last byte: nothing past the text is read.
      {"identifier ending in a lead byte", "x ab\x95", {{kId, "x"}, {kError, ""}}, 2},
      {"lone lead byte", "\xe0", {{kError, ""}}, 0},
      {"string ending in a lead byte", "\"ab\x95", {{kError, ""}}, 4},
      {"// ending in a lead byte", "a // \x95", {{kId, "a"}, {kEnd, ""}}, 6},
      {"; ending in a lead byte", "a ; \x95", {{kId, "a"}, {kError, ""}}, 5},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    // Compares the whole list, so a surplus token after the expected ones fails as well.
    EXPECT_EQ(Tokens(c.text, &position), c.tokens) << c.name;
    EXPECT_EQ(position, c.position) << c.name;
  }
}

// The limit applies to the token's own text: a quoted string may hold kLimit bytes between its
// quotes, although it takes two more in the source.
TEST(TextTokenizer, TokensHoldAtMostTheLimit) {
  constexpr size_t kLimit = CTextTokenizer::kTokenLimit;
  std::string pairs;
  // The limit is odd, so the halved count leaves one byte free: 16382 bytes of pairs plus "z" fill
  // it exactly, and one more pair passes it by a single byte, in the middle of a character.
  for (size_t i = 0; i < kLimit / 2; ++i) pairs += kHyou;  // 16382 bytes
  struct LongCase {
    const char* name;
    std::string token;  // as written in the text
    TokenKind kind;
    std::string text;  // the token's text
  };
  const std::string letters(kLimit, 'a');
  const std::string digits(kLimit, '7');
  const LongCase cases[] = {
      {"letters", letters, kId, letters},
      {"pairs and a letter", pairs + "z", kId, pairs + "z"},
      {"digits", digits, kInt, digits},
      {"string", "\"" + letters + "\"", kStr, letters},
  };
  for (const LongCase& c : cases) {
    // The equals sign after the token shows that reading goes on normally behind one of full
    // length.
    EXPECT_EQ(Tokens(" " + c.token + " ="),
              (std::vector<Token>{{c.kind, c.text}, {kPunct, "="}, {kEnd, ""}}))
        << c.name;
  }
  // One byte more is an error that leaves the cursor at the token.
  const std::string over[] = {letters + "a", pairs + kHyou, digits + "7", "\"" + letters + "a\""};
  for (const std::string& token : over) {
    size_t position = 0;
    EXPECT_EQ(Tokens(" " + token + " =", &position), (std::vector<Token>{{kError, ""}}))
        << token.size();
    // Past the leading blank but not into the token. This holds for the overlong string too,
    // unlike an unclosed one, which takes the cursor to the end.
    EXPECT_EQ(position, 1u);
  }
}

// Only the text is compared, not the kind, so a quoted "=" matches a bare one. A mismatch also
// gives back the blanks before the token; after a semicolon comment of four bytes, however, the
// cursor returns to 4 and not to 0.
TEST(TextTokenizer, ExpectComparesTextAndRewindsOnAMismatch) {
  struct ExpectCase {
    const char* name;
    std::string text;
    std::string expected;
    bool result;
    size_t position;
  };
  const ExpectCase cases[] = {
      {"match leaves the blank", "= 5", "=", true, 1},
      {"mismatch rewinds", "5 =", "=", false, 0},
      {"rewinds over blanks", "  5", "=", false, 0},
      {"a quoted string matches", " \"=\"", "=", true, 4},
      {"a number matches", "12", "12", true, 2},
      {"an identifier matches", "abc", "abc", true, 3},
      {"no token at the end", "   ", "=", false, 0},
      {"an error rewinds", "  _", "=", false, 0},
      // The read began again after the comment.
      {"rewinds only to after a ; comment", "; c\n x", "y", false, 4},
  };
  for (const ExpectCase& c : cases) {
    CTextTokenizer tokenizer(c.text);
    EXPECT_EQ(tokenizer.Expect(c.expected), c.result) << c.name;
    EXPECT_EQ(tokenizer.Position(), c.position) << c.name;
  }
  // A failed Expect consumes nothing, so a caller can try one reading and then another: the 42 is
  // still there for ReadInt.
  CTextTokenizer tokenizer("42 =");
  EXPECT_FALSE(tokenizer.Expect("="));
  int32_t value = 0;
  EXPECT_TRUE(tokenizer.ReadInt(value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(tokenizer.Expect("="));
}

// A refused number leaves the value at 0 here, yet its token is consumed, so a caller cannot retry
// it as another kind as it can after Expect.
TEST(TextTokenizer, NumbersConvertInTheirOwnRange) {
  struct IntCase {
    std::string text;
    bool result;
    int32_t value;
  };
  // The kind is checked as well as the digits: 1.5 is a real and "7" in quotes a string, so both
  // are refused. The smallest value is written as a subtraction because 2147483648 does not fit an
  // int literal.
  const IntCase ints[] = {
      {"-12", true, -12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  // refused, not wrapped or clamped
      {"-", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"\"7\"", false, 0},
      {"", false, 0},
  };
  for (const IntCase& c : ints) {
    CTextTokenizer tokenizer(c.text);
    int32_t value = 0;
    EXPECT_EQ(tokenizer.ReadInt(value), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // Consumed either way.
    EXPECT_EQ(tokenizer.Position(), c.text.size()) << c.text;
  }

  struct FloatCase {
    std::string text;
    bool result;
    float value;
  };
  // An integer token passes through int32_t first, so 2147483648 is refused although a float could
  // hold it. 16777217 is 2^24 + 1, which a float cannot represent, and becomes 16777216. Forty
  // nines exceed the largest float.
  const FloatCase floats[] = {
      {"3", true, 3.0f},
      {"-5.25", true, -5.25f},
      {"0.1", true, 0.1f},
      {"5.", true, 5.0f},
      {"-.5", true, -0.5f},
      {"16777217", true, 16777216.0f},  // read as an integer, then rounded
      {"-.", false, 0},
      {"-", false, 0},
      {"2147483648", false, 0},  // an integer token beyond int32_t
      {std::string(40, '9') + ".0", false, 0},
      {"0." + std::string(50, '0') + "1", false, 0},  // would round to zero
      {"abc", false, 0},
      {"=", false, 0},
  };
  for (const FloatCase& c : floats) {
    CTextTokenizer tokenizer(c.text);
    float value = 0;
    EXPECT_EQ(tokenizer.ReadFloat(value), c.result) << c.text;
    // An exact comparison: 0.1 has to convert to the very float that the literal 0.1f gives.
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(tokenizer.Position(), c.text.size()) << c.text;
  }
}

}  // namespace
