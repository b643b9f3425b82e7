#include "platform/text.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// Texts of every Shift-JIS character and of bytes that convert to nothing, at lengths
// that cross the conversions' pieces and asks for a stop, against a model that reads a
// character at a time: what it cannot read becomes one mark for one byte of Shift-JIS,
// or for one whole character of UTF-8 (one byte where no character begins). The strict
// conversions succeed exactly where nothing is marked.
struct CharacterModel {
  std::map<std::string, std::string> toUtf8;  // a Shift-JIS character's UTF-8
  std::map<std::string, std::string> toSjis;  // a UTF-8 character's Shift-JIS
  std::vector<std::string> sjis;

  CharacterModel() {
    const auto add = [this](const std::string& code) {
      std::string utf8, back;
      if (!platform::SjisToUtf8(code, utf8) || !platform::Utf8ToSjis(utf8, back)) return;
      toUtf8[code] = utf8;
      toSjis.emplace(utf8, back);
      sjis.push_back(code);
    };
    for (int b = 0; b < 0x100; ++b) add(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFC; ++lead)
      for (int trail = 0x40; trail <= 0xFC; ++trail)
        if ((lead < 0xA0 || lead >= 0xE0) && trail != 0x7F)
          add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
  }

  // The text and the number of marks.
  std::pair<std::string, size_t> FromSjis(const std::string& in, const std::string& mark) const {
    std::string out;
    size_t marks = 0;
    for (size_t at = 0; at < in.size();) {
      auto found = at + 1 < in.size() ? toUtf8.find(in.substr(at, 2)) : toUtf8.end();
      if (found == toUtf8.end()) found = toUtf8.find(in.substr(at, 1));
      if (found == toUtf8.end()) {
        out += mark;
        ++marks;
        ++at;
        continue;
      }
      out += found->second;
      at += found->first.size();
    }
    return {out, marks};
  }

  std::pair<std::string, size_t> FromUtf8(const std::string& in) const {
    std::string out;
    size_t marks = 0;
    for (size_t at = 0; at < in.size();) {
      const auto lead = static_cast<unsigned char>(in[at]);
      size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // Well formed: its trail bytes, no overlong form, no surrogate, up to U+10FFFF.
      if (lead >= 0xF5 || at + length > in.size()) length = 0;
      for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(in[at + i]) & 0xC0) != 0x80) length = 0;
      if (length >= 3) {
        const auto second = static_cast<unsigned char>(in[at + 1]);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
          length = 0;
      }
      const auto found = length > 0 ? toSjis.find(in.substr(at, length)) : toSjis.end();
      if (found == toSjis.end()) {
        out += "?";
        ++marks;
        at += length > 0 ? length : 1;
        continue;
      }
      out += found->second;
      at += length;
    }
    return {out, marks};
  }
};

TEST(TextTest, ConversionsReadAsACharacterAtATime) {
  const CharacterModel model;
  ASSERT_GT(model.sjis.size(), 7000u);
  // Bytes no Shift-JIS character begins with, lone lead bytes, a lead before a byte no
  // character ends with; UTF-8 of characters Shift-JIS lacks and bytes that are not UTF-8.
  const std::vector<std::string> badSjis = {"\x80", "\xA0",     "\xFD",     "\xFF",
                                            "\x81", "\x9F\x20", "\xE0\x7F", "\x85\x40"};
  const std::vector<std::string> badUtf8 = {"\xC3\xA9",        "\xF0\x9F\x98\x80", "\x80",
                                            "\xE3\x81",        "\xC0\xAF",         "\xED\xA0\x80",
                                            "\xF4\x90\x80\x80"};
  std::mt19937 random(932);
  for (const size_t length : {size_t{0}, size_t{5}, size_t{16383}, size_t{16385}, size_t{70001}}) {
    for (const size_t everyBad : {size_t{0}, size_t{5000}, size_t{40}, size_t{2}}) {
      SCOPED_TRACE(testing::Message() << length << " bytes, one bad in " << everyBad);
      std::string sjis;
      std::string utf8;
      while (sjis.size() < length) {
        const bool bad = everyBad != 0 && random() % everyBad == 0;
        const std::string& code = model.sjis[random() % model.sjis.size()];
        sjis += bad ? badSjis[random() % badSjis.size()] : code;
        utf8 += bad ? badUtf8[random() % badUtf8.size()] : model.toUtf8.at(code);
      }
      const auto [fromSjis, sjisMarks] = model.FromSjis(sjis, "?");
      EXPECT_EQ(platform::SjisToUtf8Lossy(sjis), fromSjis);
      EXPECT_EQ(platform::SjisToUtf8Marked(sjis), model.FromSjis(sjis, "\xEF\xBF\xBD").first);
      std::string strict;
      EXPECT_EQ(platform::SjisToUtf8(sjis, strict), sjisMarks == 0);
      if (sjisMarks == 0) {
        EXPECT_EQ(strict, fromSjis);
      }
      const auto [fromUtf8, utf8Marks] = model.FromUtf8(utf8);
      EXPECT_EQ(platform::Utf8ToSjisLossy(utf8), fromUtf8);
      EXPECT_EQ(platform::Utf8ToSjis(utf8, strict), utf8Marks == 0);
      if (utf8Marks == 0) {
        EXPECT_EQ(strict, fromUtf8);
      }
    }
  }
}

// A stop is asked before the first piece and then as the conversion goes on: a long
// text's conversion gives up once it answers true, saying so.
TEST(TextTest, ConversionsGiveUpWhenTheirStopSaysSo) {
  const std::string sjis(300000, 'a');
  for (const int answerAt : {1, 2, 4}) {
    int asked = 0;
    const auto stop = [&] { return ++asked >= answerAt; };
    std::string out;
    bool stopped = false;
    EXPECT_FALSE(platform::SjisToUtf8(sjis, out, stop, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(asked, answerAt);
    asked = 0;
    stopped = false;
    EXPECT_FALSE(platform::Utf8ToSjisMarked(sjis, out, " ", stop, &stopped));
    EXPECT_TRUE(stopped);
  }
  int asked = 0;
  std::string out;
  bool stopped = true;
  EXPECT_TRUE(platform::Utf8ToSjis(
      sjis, out, [&] { return ++asked > 100; }, &stopped));
  EXPECT_FALSE(stopped);
  EXPECT_GE(asked, 2);
  EXPECT_EQ(out, sjis);
}

}  // namespace
