#include "sprite/glyph_cache.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/sprite/sprite_test_support.h"
#include "tests/support/test_support.h"

namespace {

using fenno::CGlyphCache;
using fenno::TextStyle;
using testsupport::Bytes;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TextStyle Style(int32_t size, float bold = 0, float edge = 0) {
  TextStyle style;
  style.size = size;
  style.boldWeight = bold;
  style.edgeWeight = edge;
  return style;
}

class GlyphCacheTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(graph_->Init());
    cache_.SetInterfaces(factory_, graph_);
  }
  void TearDown() override {
    for (ISurface* s : held_) s->Release();
    cache_.Clear();
    cache_.Renderer().ResetRenderer();  // before the factories go
    SpriteTest::TearDown();
  }

  // GetGlyph, its reference kept to the end of the test, so that no later surface
  // can take a released one's address.
  ISurface* Get(const TextStyle& style, const std::string& text) {
    ISurface* s = cache_.GetGlyph(style, text);
    if (s != nullptr) held_.push_back(s);
    return s;
  }

  CGlyphCache cache_;
  std::vector<ISurface*> held_;
};

// The key is the whole style and the text, with NaN and negative weights as 0.
TEST_F(GlyphCacheTest, KeysAreTheWholeStyleAndText) {
  const std::string a = Bytes({0x82, 0xA0});
  ISurface* plain = Get(Style(16), a);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Get(Style(16), a), plain);
  EXPECT_EQ(Get(Style(16, kNaN, -1), a), plain);
  EXPECT_EQ(Get(Style(16, -0.0f, kNaN), a), plain);
  EXPECT_EQ(cache_.Count(), 1u);
  EXPECT_EQ(cache_.Total(), 16 * 16 * 4);

  TextStyle edgeColour = Style(16);
  edgeColour.edgeColor[2] = 1;  // only the edge colour, with no edge
  ISurface* other = Get(edgeColour, a);
  EXPECT_NE(other, plain);
  ISurface* bold1 = Get(Style(16, 1.0f), a);
  ISurface* bold05 = Get(Style(16, 0.5f), a);  // the same margin, another key
  EXPECT_NE(bold1, bold05);
  EXPECT_EQ(bold1->GetWidth(), bold05->GetWidth());
  TextStyle mincho = Style(16);
  mincho.type = 1;
  EXPECT_NE(Get(mincho, a), plain);
  EXPECT_NE(Get(Style(16), a + "A"), plain);  // the whole text, though one cell renders
  EXPECT_EQ(cache_.Count(), 6u);

  // Nothing renders: nothing is kept.
  EXPECT_EQ(Get(Style(0), a), nullptr);
  EXPECT_EQ(Get(Style(513), a), nullptr);
  EXPECT_EQ(Get(Style(16), ""), nullptr);
  EXPECT_EQ(cache_.Count(), 6u);

  // The cache's own reference plus ours.
  plain->AddRef();
  EXPECT_EQ(plain->Release(), 5);
  cache_.Clear();
  EXPECT_EQ(cache_.Count(), 0u);
  EXPECT_EQ(cache_.Total(), 0);
  plain->AddRef();
  EXPECT_EQ(plain->Release(), 4);
}

// 16 entries of 1 MiB (512 x 512 cells) reach the high water; the next GetGlyph
// first lets the nine least recently used go, leaving 7 MiB. A hit counts as a use.
TEST_F(GlyphCacheTest, PurgeLetsTheLeastRecentlyUsedGo) {
  std::vector<std::string> texts;
  for (int i = 0; i < 17; ++i) texts.push_back(Bytes({0x82, 0xA0 + 2 * i}));  // あいう...
  std::vector<ISurface*> first;
  for (int i = 0; i < 16; ++i) {
    first.push_back(Get(Style(512), texts[static_cast<size_t>(i)]));
    ASSERT_NE(first.back(), nullptr);
    if (i == 14) {
      EXPECT_EQ(Get(Style(512), texts[0]), first[0]);  // 0 is now recent
    }
  }
  EXPECT_EQ(cache_.Count(), 16u);
  EXPECT_EQ(cache_.Total(), CGlyphCache::kHighWater);
  ASSERT_NE(Get(Style(512), texts[16]), nullptr);
  EXPECT_EQ(cache_.Count(), 8u);
  EXPECT_EQ(cache_.Total(), 8 * 0x100000);
  // Kept: 0 and 10 to 15 (hits); gone: 1 to 9 (rendered anew).
  EXPECT_EQ(Get(Style(512), texts[0]), first[0]);
  for (size_t i = 10; i < 16; ++i) EXPECT_EQ(Get(Style(512), texts[i]), first[i]) << i;
  for (size_t i = 1; i < 10; ++i) EXPECT_NE(Get(Style(512), texts[i]), first[i]) << i;
}

TEST_F(GlyphCacheTest, FontQueriesOfTheSystemFaces) {
  struct Case {
    std::string text;
    float bold, edge;
    int32_t width;
  };
  const Case cases[] = {
      {"A", 0, 0, 8}, {"A", 0, 1.2f, 12}, {"A", 1.5f, 3, 14}, {Bytes({0x82, 0xA0}), 0, 0, 16},
      {"", 0, 0, 0},  {"A", 0, 40, 40},   {"A", kNaN, -2, 8},
  };
  for (const Case& c : cases) {
    int32_t width = -1;
    EXPECT_TRUE(cache_.GetFontWidth(Style(16, c.bold, c.edge), c.text, &width));
    EXPECT_EQ(width, c.width) << c.text << " " << c.bold << " " << c.edge;
  }
  int32_t width = -1;
  EXPECT_FALSE(cache_.GetFontWidth(Style(0), "A", &width));
  EXPECT_EQ(width, 0);
  int32_t descent = -1;
  EXPECT_TRUE(cache_.GetFontDescent(Style(16), &descent));
  EXPECT_EQ(descent, 0);
}

// A bitmap-font style without its font: false, the system face's width still given.
TEST_F(GlyphCacheTest, FontQueriesWithoutTheBitmapFont) {
  cache_.SetFontPath("NoSuchFont.fnl");
  TextStyle style = Style(16, 0, 1.2f);
  style.type = 256;
  int32_t width = -1;
  EXPECT_FALSE(cache_.GetFontWidth(style, "A", &width));
  EXPECT_EQ(width, 12);
  int32_t descent = -1;
  EXPECT_FALSE(cache_.GetFontDescent(style, &descent));
  EXPECT_EQ(descent, -1);
}

}  // namespace
