#include "sprite/bitmap_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fenno::CharCode;
using fenno::GlyphIndex;

TEST(GlyphIndexTest, CharacterSetTable) {
  struct Case {
    int32_t code;
    int32_t index;
  };
  const Case cases[] = {
      {0x20, 0},      {0x41, 33},     {0x7E, 94},    {0xA1, 95},    {0xB1, 111},   {0xDF, 157},
      {0x8140, 158},  {0x817E, 220},  {0x8180, 221}, {0x81FC, 345}, {0x8240, 346}, {0x9FFC, 5985},
      {0xE040, 5986}, {0xEFFC, 8993}, {0x0, -1},     {0x1F, -1},    {0x7F, -1},    {0x80, -1},
      {0xA0, -1},     {0xE0, -1},     {0xFF, -1},    {0x813F, -1},  {0x817F, -1},  {0x81FD, -1},
      {0x8040, -1},   {0xA040, -1},   {0xF040, -1},  {0xFC40, -1},  {-1, -1},      {0x18140, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphIndex(c.code), c.index) << std::hex << c.code;
}

TEST(GlyphIndexTest, EveryIndexHasExactlyOneCode) {
  std::vector<int> hits(fenno::CBitmapFont::kGlyphSetSize, 0);
  for (int32_t code = 0; code <= 0xFFFF; ++code) {
    const int32_t index = GlyphIndex(code);
    if (index < 0) continue;
    ASSERT_LT(index, fenno::CBitmapFont::kGlyphSetSize) << std::hex << code;
    ++hits[static_cast<size_t>(index)];
  }
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], 1) << i;
}

TEST(CharCodeTest, OneCharacterOfOneOrTwoBytes) {
  struct Case {
    std::string text;
    int32_t code;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 0x41},
      {"\xB1", 0xB1},
      {"\x82\xA0", 0x82A0},
      {"\xFF", 0xFF},
      {"AB", 0x4142},
      {"ABC", 0},
      {"\x8A\xBF\x8E\x9A", 0},
      {std::string(1, '\0'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CharCode(c.text), c.code) << c.text;
  // A text of three bytes or more has no glyph.
  EXPECT_EQ(GlyphIndex(CharCode("ABC")), -1);
}

}  // namespace
