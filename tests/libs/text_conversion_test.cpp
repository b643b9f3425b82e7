// HTTPDownloader's UTF8ToSJIS against a character-at-a-time model of it: every
// character converted on its own, a space for one without a Shift-JIS form, and bytes
// that are not UTF-8 failing the whole text. The texts are random: made by SJISToUTF8
// from Shift-JIS of every lead and trail range (the characters whose Shift-JIS comes
// back as another code among them), with characters Shift-JIS lacks at every density,
// with bytes that are not UTF-8, at lengths that cross the conversion's pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "libs/http_downloader.h"
#include "platform/text.h"

namespace text_conversion_test {
namespace {

// The length of the well-formed UTF-8 character at `text[at]`; 0 for none.
size_t CharacterLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

class Characters {
 public:
  Characters() {
    std::string utf8;
    std::string back;
    const auto add = [&](const std::string& sjis) {
      if (!platform::SjisToUtf8(sjis, utf8) || CharacterLength(utf8, 0) != utf8.size()) return;
      ASSERT_TRUE(platform::Utf8ToSjis(utf8, back)) << testing::PrintToString(sjis);
      sjis_.push_back(sjis);
      shiftJis_[utf8] = back;
      if (back != sjis) otherWay_.push_back(sjis);
    };
    for (int b = 0; b < 0x100; ++b) add(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead >= 0xA0 && lead < 0xE0) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail)
        add(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    }
  }

  // Every Shift-JIS character, one and two bytes.
  const std::vector<std::string>& All() const { return sjis_; }
  // Those whose Shift-JIS comes back as another code.
  const std::vector<std::string>& OtherWay() const { return otherWay_; }

  // The model: UTF8ToSJIS's text, or nothing when the text is not UTF-8.
  std::optional<std::string> ToShiftJis(const std::string& utf8) const {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
      const size_t length = CharacterLength(utf8, at);
      if (length == 0) return std::nullopt;
      const auto found = shiftJis_.find(utf8.substr(at, length));
      out += found != shiftJis_.end() ? found->second : " ";
      at += length;
    }
    return out;
  }

 private:
  std::vector<std::string> sjis_;
  std::vector<std::string> otherWay_;
  std::map<std::string, std::string> shiftJis_;  // a character's UTF-8 to its Shift-JIS
};

const Characters& Table() {
  static const Characters table;
  return table;
}

// Characters Shift-JIS lacks: Latin, Hangul, a private-use one past CP932's, a
// noncharacter, emoji.
const char* const kLacking[] = {"\xC3\xA9",     "\xEA\xB0\x80",     "\xEF\xA3\xBF",
                                "\xEF\xBF\xBE", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
// Bytes that are not UTF-8: a lone trail, a lead cut short, an overlong form, a
// surrogate, a byte no character begins with.
const char* const kNotUtf8[] = {"\x80", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xFF"};

TEST(TextConversion, UTF8ToSJISConvertsAsACharacterAtATimeWould) {
  const Characters& table = Table();
  ASSERT_GT(table.All().size(), 7000u);
  ASSERT_FALSE(table.OtherWay().empty());
  std::mt19937 random(127);
  // Lengths around the conversion's pieces (16 KiB) and its asks for the end (64 KiB).
  const size_t lengths[] = {0, 1, 2, 3, 7, 100, 16383, 16384, 16385, 40000, 70000};
  for (const size_t length : lengths) {
    for (int density = 0; density < 4; ++density) {
      for (const bool broken : {false, true}) {
        // Shift-JIS of every range, every character that comes back as another among
        // it, made UTF-8 by SJISToUTF8.
        std::string sjis;
        for (size_t i = 0; sjis.size() < length; ++i) {
          const auto& from = random() % 8 == 0 ? table.OtherWay() : table.All();
          sjis += i < table.OtherWay().size() && length > 20000 ? table.OtherWay()[i]
                                                                : from[random() % from.size()];
        }
        std::string text = sjis;
        ASSERT_TRUE(httpdownloader::SJISToUTF8(text));
        // None, a few, many, or every other character lacking a Shift-JIS form.
        const size_t lacking[] = {0, 3, text.size() / 50 + 1, text.size() / 4 + 1};
        for (size_t n = 0; n < lacking[density] && !text.empty(); ++n) {
          size_t at = random() % (text.size() + 1);
          while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
          text.insert(at, kLacking[random() % std::size(kLacking)]);
        }
        if (broken) {
          size_t at = random() % (text.size() + 1);
          while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
          text.insert(at, kNotUtf8[random() % std::size(kNotUtf8)]);
        }
        SCOPED_TRACE(testing::Message() << text.size() << " bytes, density " << density
                                        << (broken ? ", not UTF-8" : ""));
        const std::optional<std::string> expected = table.ToShiftJis(text);
        std::string converted = text;
        ASSERT_EQ(httpdownloader::UTF8ToSJIS(converted), expected.has_value());
        ASSERT_EQ(converted, expected.value_or(text));  // as it was when refused
      }
    }
  }
}

// The texts a script gets from SJISToUTF8 convert back whole, every character, the
// ones that come back as another code included, to what each converts to alone.
TEST(TextConversion, WhatSJISToUTF8MadeConvertsBackWhole) {
  const Characters& table = Table();
  std::string sjis;
  for (const std::string& c : table.All()) sjis += c;
  std::string text = sjis;
  ASSERT_TRUE(httpdownloader::SJISToUTF8(text));
  const std::optional<std::string> expected = table.ToShiftJis(text);
  ASSERT_TRUE(expected.has_value());
  std::string whole;
  ASSERT_TRUE(platform::Utf8ToSjis(text, whole));
  ASSERT_TRUE(httpdownloader::UTF8ToSJIS(text));
  EXPECT_EQ(text, *expected);
  EXPECT_EQ(whole, *expected);
}

}  // namespace
}  // namespace text_conversion_test
