#include "platform/text.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;

struct RoundTrip {
  std::string sjis;
  std::string utf8;
};

TEST(TextTest, RoundTrips) {
  const RoundTrip cases[] = {
      {"", ""},
      {"ABC def", "ABC def"},
      {"\\", "\\"},
      {Bytes({0x95, 0x5C}), "\xE8\xA1\xA8"},                          // 表: trail byte 0x5C
      {Bytes({0x82, 0xA0, 0x82, 0xA2}), "\xE3\x81\x82\xE3\x81\x84"},  // あい
      {Bytes({0xB1}), "\xEF\xBD\xB1"},                                // half-width ｱ
      {Bytes({0x81, 0x60}), "\xEF\xBD\x9E"},                          // ～ (CP932 mapping)
      {Bytes({0x87, 0x40}), "\xE2\x91\xA0"},                          // ① (NEC row 13)
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    std::string utf8, sjis;
    EXPECT_TRUE(platform::SjisToUtf8(c.sjis, utf8));
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_TRUE(platform::Utf8ToSjis(c.utf8, sjis));
    EXPECT_EQ(sjis, c.sjis);
    EXPECT_EQ(platform::SjisToUtf8Lossy(c.sjis), c.utf8);
    EXPECT_EQ(platform::Utf8ToSjisLossy(c.utf8), c.sjis);
  }
}

struct Bad {
  std::string in;
  std::string lossy;
};

TEST(TextTest, InvalidShiftJis) {
  const Bad cases[] = {
      {Bytes({0x81}), "?"},                          // truncated two-byte character
      {Bytes({'a', 0x81, 0x20, 'b'}), "a? b"},       // bad trail byte
      {Bytes({'a', 0x85, 0x40, 'b'}), "a?@b"},       // unassigned row
      {Bytes({0xA0, 0x95, 0x5C}), "?\xE8\xA1\xA8"},  // bad byte, then a good one
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(platform::SjisToUtf8(c.in, out));
    EXPECT_EQ(platform::SjisToUtf8Lossy(c.in), c.lossy);
    // For the desktop's widgets the same, with the replacement character.
    std::string marked;
    for (const char ch : c.lossy)
      marked += ch == '?' ? std::string("\xEF\xBF\xBD") : std::string(1, ch);
    EXPECT_EQ(platform::SjisToUtf8Marked(c.in), marked);
  }
}

TEST(TextTest, UnrepresentableUtf8) {
  const Bad cases[] = {
      {"\xF0\x9F\x98\x80", "?"},  // emoji: one character, one "?"
      {"a\xFF"
       "b",
       "a?b"},                                                  // not UTF-8
      {"x\xC3\xA9y", "x?y"},                                    // é is not in CP932
      {"\xE8\xA1\xA8\xE3\x81", Bytes({0x95, 0x5C, '?', '?'})},  // cut-off sequence
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(platform::Utf8ToSjis(c.in, out));
    EXPECT_EQ(platform::Utf8ToSjisLossy(c.in), c.lossy);
  }
}

// Every control character shows as "\xNN": each C0 byte and DEL, in both line
// modes (only LF and tab survive kKeep), C1 only where UTF-8 can carry it.
TEST(TextTest, TerminalTextEscapesEveryControlCharacter) {
  using platform::TerminalLines;
  for (int b = 0; b < 0x80; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    const std::string in = std::string("a") + static_cast<char>(b) + "b";
    const std::string escaped = std::string("a") + hex + "b";
    const bool kept = b == '\n' || b == '\t';
    SCOPED_TRACE(b);
    EXPECT_EQ(platform::TerminalText(in), escaped);
    EXPECT_EQ(platform::TerminalText(in, TerminalLines::kKeep), kept ? in : escaped);
    EXPECT_EQ(platform::TerminalTextUtf8(in), escaped);
    EXPECT_EQ(platform::TerminalTextUtf8(in, TerminalLines::kKeep), kept ? in : escaped);
  }
  for (int b = 0x80; b < 0xA0; ++b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    const std::string c1 = {'\xC2', static_cast<char>(b)};
    EXPECT_EQ(platform::TerminalTextUtf8("a" + c1 + "b", TerminalLines::kKeep),
              std::string("a") + hex + "b");
  }
  const struct {
    std::string in;
    std::string oneLine;
    std::string lines;
  } cases[] = {
      // ESC [ 31 m (colour), ESC ] 0 ; t BEL (window title), backspace.
      {"\x1b[31mred\x1b]0;t\x07\x08", "\\x1B[31mred\\x1B]0;t\\x07\\x08",
       "\\x1B[31mred\\x1B]0;t\\x07\\x08"},
      // An engine line ends in CR LF: the terminal gets the LF; a lone CR stays escaped.
      {"one\r\ntwo\rthree\r", "one\\x0D\\x0Atwo\\x0Dthree\\x0D", "one\ntwo\\x0Dthree\\x0D"},
      // The trail byte 0x5C of "表" and a lone backslash stay as they are.
      {Bytes({0x95, 0x5C, '\\'}), "\xE8\xA1\xA8\\", "\xE8\xA1\xA8\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::TerminalText(c.in), c.oneLine);
    EXPECT_EQ(platform::TerminalText(c.in, TerminalLines::kKeep), c.lines);
  }
  // A U+00A0 (0xC2 0xA0) and a cut-off 0xC2 are not controls.
  EXPECT_EQ(platform::TerminalTextUtf8("\xC2\xA0\xC2"), "\xC2\xA0\xC2");
}

}  // namespace
