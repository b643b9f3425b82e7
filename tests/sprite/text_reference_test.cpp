// Text sprites against outside references: FreeType's own one-bit render of the IPA
// Gothic face, a golden sheet of styled text, and bitmap fonts written by the
// fixture writer.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "platform/text.h"
#include "sprite/glyph_cache.h"
#include "tests/sprite/sprite_test_support.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tools/writers/fnl_writer.h"
#include "tools/writers/png_writer.h"

namespace {

using fenno::TextStyle;
using spritetest::Bgra;
using spritetest::GetPixel;
using testsupport::Bytes;

// The exact-match test asserts that this file exists, so a machine without the font fails that
// test rather than skipping it.
constexpr char kIpaGothic[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// Colours stay at TextStyle's defaults, which the exact-match test relies on when it expects white
// pixels.
TextStyle Style(int32_t type, int32_t size, float bold = 0, float edge = 0) {
  TextStyle style;
  style.type = type;
  style.size = size;
  style.boldWeight = bold;
  style.edgeWeight = edge;
  return style;
}

// The glyph as FreeType renders it alone: em 4 x size, one bit per pixel, its
// origin at x = 0 on the baseline round(4 size ascender / (ascender - descender)),
// then every 4 x 4 block averaged.
std::vector<int> FreeTypeAlpha(char32_t code, int32_t size, int32_t cellWidth) {
  // The result is row by row, size x cellWidth values from 0 to 255. On any FreeType error it
  // stays empty, which the caller notices by checking its length.
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<int> alpha;
  if (FT_Init_FreeType(&library) != 0) return alpha;
  // The chain stops at the first call that fails, and control then falls through to the clean-up
  // below with alpha still empty.
  if (FT_New_Face(library, kIpaGothic, 0, &face) == 0 &&
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(4 * size)) == 0 &&
      FT_Load_Char(face, code, FT_LOAD_TARGET_MONO) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
    const int32_t w4 = 4 * cellWidth, h4 = 4 * size;
    // FreeType's descender is negative below the baseline, so subtracting it adds its depth. With
    // ascender 880, descender -120 and size 16, for example, 64 x 880 / 1000 = 56.32 puts the
    // baseline at row 56.
    const auto baseline = static_cast<int32_t>(std::lround(
        4.0 * size * face->ascender / (static_cast<double>(face->ascender) - face->descender)));
    std::vector<uint8_t> canvas(static_cast<size_t>(w4 * h4), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    for (int32_t r = 0; r < static_cast<int32_t>(bitmap.rows); ++r) {
      for (int32_t c = 0; c < static_cast<int32_t>(bitmap.width); ++c) {
        // bitmap_top counts upwards from the baseline while canvas rows count downwards, hence the
        // subtraction.
        const int32_t x = face->glyph->bitmap_left + c, y = baseline - face->glyph->bitmap_top + r;
        // Mono bitmaps pack eight pixels to a byte, leftmost in the high bit, and pitch is the
        // byte step between rows. Column 10 is byte 1, mask 0x20.
        const bool set = bitmap.buffer[r * bitmap.pitch + (c >> 3)] & (0x80 >> (c & 7));
        // Ink outside the cell is dropped. Without the x test it would wrap into a neighbouring
        // row.
        if (set && x >= 0 && x < w4 && y >= 0 && y < h4)
          canvas[static_cast<size_t>(y * w4 + x)] = 255;
      }
    }
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < cellWidth; ++x) {
        int sum = 0;
        // i / 4 walks the rows of the block and i % 4 its columns.
        for (int32_t i = 0; i < 16; ++i)
          sum += canvas[static_cast<size_t>((4 * y + i / 4) * w4 + 4 * x + i % 4)];
        // Sixteen samples of 0 or 255 are averaged by truncation: 8 set gives 2040 >> 4 = 127, and
        // all 16 give exactly 255.
        alpha.push_back(sum >> 4);
      }
    }
  }
  // The face belongs to the library, so it has to go first. It is still null when the font could
  // not be opened.
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return alpha;
}

class TextReferenceTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(graph_->Init());
    cache_.SetInterfaces(factory_, graph_);
  }
  // cache_ is a fixture member and outlives TearDown, so it must let go of its glyphs and renderer
  // state while the factory and graph it was given still exist.
  void TearDown() override {
    cache_.Clear();
    cache_.Renderer().ResetRenderer();
    SpriteTest::TearDown();
  }

  fenno::CGlyphCache cache_;
};

TEST_F(TextReferenceTest, IpaGothicGlyphsAreFreeTypesMonoRenderReduced) {
  ASSERT_TRUE(std::filesystem::exists(kIpaGothic));
  struct Case {
    // The same character twice: Shift_JIS bytes for the cache, a Unicode code point for FreeType.
    std::string sjis;
    char32_t code;
  };
  // Two-byte and one-byte codes are both covered, so full and half width cells are too.
  const Case cases[] = {
      {Bytes({0x82, 0xA0}), U'あ'},
      {Bytes({0x8A, 0xBF}), U'漢'},
      {"A", U'A'},
      {Bytes({0xB1}), U'ｱ'},
  };
  for (const Case& c : cases) {
    for (int32_t size : {12, 16, 24, 33}) {
      SCOPED_TRACE(testing::PrintToString(c.sjis) + " size " + std::to_string(size));
      ISurface* out = cache_.GetGlyph(Style(0, size), c.sjis);
      ASSERT_NE(out, nullptr);
      const int32_t cellWidth = fenno::CellWidth(c.sjis, size);
      ASSERT_EQ(out->GetWidth(), cellWidth);
      ASSERT_EQ(out->GetHeight(), size);
      const std::vector<int> expected = FreeTypeAlpha(c.code, size, cellWidth);
      // Catches a failed FreeType render before the loops index into the empty vector.
      ASSERT_EQ(expected.size(), static_cast<size_t>(cellWidth * size));
      int inked = 0;
      for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < cellWidth; ++x) {
          const Bgra p = GetPixel(out, x, y);
          ASSERT_EQ(p.a, expected[static_cast<size_t>(y * cellWidth + x)]) << x << "," << y;
          // Colour must be white even where alpha is 0; coverage lives in alpha alone.
          ASSERT_EQ(p, (Bgra{255, 255, 255, p.a}));
          inked += p.a != 0;
        }
      }
      // Two blank images would also match pixel for pixel, so a minimum amount of ink is demanded:
      // more than 16 pixels at size 16.
      EXPECT_GT(inked, size);
      out->Release();
    }
  }
}

// A sheet of text sprites in several styles over grey, looked at once and kept:
// tests/data/text/glyph_sheet.png. ZORNA_WRITE_GOLDEN=DIR writes the sheet there
// instead of comparing. A small tolerance leaves room for FreeType's rounding.
TEST_F(TextReferenceTest, GoldenSheetOfStyledText) {
  struct Line {
    TextStyle style;
    std::string utf8;
  };
  auto styled = [](int32_t type, int32_t size, float bold, float edge, Bgra colour,
                   Bgra edgeColour) {
    TextStyle s = Style(type, size, bold, edge);
    // Style colours are stored red first, whereas Bgra initialisers list blue first, so red{40,
    // 40, 230, 0} becomes 230, 40, 40. The alpha of these constants is not used.
    s.color[0] = colour.r, s.color[1] = colour.g, s.color[2] = colour.b;
    s.edgeColor[0] = edgeColour.r, s.edgeColor[1] = edgeColour.g, s.edgeColor[2] = edgeColour.b;
    return s;
  };
  const Bgra white{255, 255, 255, 0}, black{0, 0, 0, 0}, red{40, 40, 230, 0}, blue{200, 60, 20, 0},
      yellow{40, 230, 250, 0};
  // Bold and edge appear alone and together, over two types and three sizes. Changing any line, or
  // the layout below, means writing the golden picture again.
  const Line lines[] = {
      {styled(0, 24, 0, 0, white, black), "日本語の文字スプライト"},
      {styled(0, 24, 1.5f, 0, yellow, black), "太字１．５：かなカナ漢字"},
      {styled(0, 24, 0, 3, white, red), "縁取り３：あいうえおＡｂｃ"},
      {styled(0, 24, 1.5f, 3, white, blue), "太字と縁：吾輩は猫である"},
      {styled(1, 32, 1, 2.5f, black, yellow), "明朝体：春はあけぼの"},
      {styled(0, 16, 2, 2, red, white), "縁２太字２：縁の色なし"},
  };
  const int32_t width = 420, height = 300;
  // Three bytes per pixel in blue, green, red order, starting as mid-dark grey so that both light
  // and dark text show.
  std::vector<uint8_t> sheet(static_cast<size_t>(width * height * 3), 96);
  int32_t top = 4;
  for (const Line& line : lines) {
    std::string sjis;
    ASSERT_TRUE(platform::Utf8ToSjis(line.utf8, sjis));
    int32_t left = 4, tallest = 0;
    // Steps by whole characters, since a two-byte code must reach the cache in one piece.
    for (size_t at = 0; at < sjis.size(); at += platform::sjis::CharLength(sjis, at)) {
      const std::string ch = sjis.substr(at, platform::sjis::CharLength(sjis, at));
      ISurface* glyph = cache_.GetGlyph(line.style, ch);
      ASSERT_NE(glyph, nullptr);
      int32_t advance = 0;
      ASSERT_TRUE(cache_.GetFontWidth(line.style, ch, &advance));
      // The reported advance must equal the surface width, bold and edge included, so neighbouring
      // glyphs sit side by side without overlap.
      ASSERT_EQ(advance, glyph->GetWidth());
      for (int32_t y = 0; y < glyph->GetHeight() && top + y < height; ++y) {
        for (int32_t x = 0; x < glyph->GetWidth() && left + x < width; ++x) {
          const Bgra p = GetPixel(glyph, x, y);
          uint8_t* d = &sheet[static_cast<size_t>(((top + y) * width + left + x) * 3)];
          const uint8_t s[3] = {p.b, p.g, p.r};
          // Plain alpha blending over what is already there: white at alpha 127 over 96 gives (255
          // x 127 + 96 x 128) / 255 = 175.
          for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>((s[c] * p.a + d[c] * (255 - p.a)) / 255);
        }
      }
      left += advance;
      tallest = std::max(tallest, glyph->GetHeight());
      glyph->Release();
    }
    top += tallest + 6;
  }
  const std::filesystem::path golden =
      std::filesystem::path(ZORNA_SOURCE_DIR) / "tests/data/text/glyph_sheet.png";
  if (const char* dir = std::getenv("ZORNA_WRITE_GOLDEN")) {
    ASSERT_TRUE(tools::WritePngFile((std::filesystem::path(dir) / "glyph_sheet.png").string(),
                                    width, height, sheet.data(), false));
    // Skipping keeps a writing run from counting as a passed comparison.
    GTEST_SKIP() << "written, not compared";
  }
  testsupport::Picture picture;
  ASSERT_TRUE(testsupport::ReadPng(golden, picture)) << golden;
  // The sizes must agree before the loop below uses one index for both buffers.
  ASSERT_EQ(picture.width, width);
  ASSERT_EQ(picture.height, height);
  int off = 0, worst = 0;
  for (size_t i = 0; i < sheet.size(); ++i) {
    const int difference = std::abs(int{sheet[i]} - int{picture.bgr[i]});
    worst = std::max(worst, difference);
    off += difference > 8;
  }
  // The sheet has 420 x 300 x 3 = 378000 channel values, so up to 1890 may differ by more than 8.
  // The worst difference is only reported, not limited.
  EXPECT_LE(off, static_cast<int>(sheet.size() / 200)) << "worst " << worst;
}

// Bitmap fonts as the writer makes them: ink 1, bottom row first in the file.
class BitmapTextTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(graph::GetGraph()->Init());
    cache_.SetInterfaces(surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid),
                         graph::GetGraph());
  }
  // Same order as in the other fixture: the cache is emptied before the graph and factories go.
  void TearDown() override {
    cache_.Clear();
    cache_.Renderer().ResetRenderer();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
    GameFolderTest::TearDown();
  }

  void WriteFont(const tools::FnlFont& font) {
    const std::vector<uint8_t> bytes = tools::WriteFnl(font);
    ASSERT_FALSE(bytes.empty());
    // Building the string from an iterator range keeps zero bytes inside the font data.
    game_.Write("Font.fnl", std::string(bytes.begin(), bytes.end()));
    cache_.SetFontPath("Font.fnl");
  }

  fenno::CGlyphCache cache_;
};

// A glyph of width w at key 64 whose ink is a pattern no flip or shift preserves.
tools::FnlGlyph Pattern(int32_t width) {
  tools::FnlGlyph glyph;
  glyph.width = width;
  // The five solid rows at the top exist only at one end, so an upside-down glyph cannot match.
  // Below them, at y = 5, x = 0 gives 25 % 7 = 4, blank, and x = 1 gives 28 % 7 = 0, ink.
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < width; ++x)
      glyph.pixels.push_back((x * 3 + y * y) % 7 < 3 || y < 5 ? 1 : 0);
  }
  return glyph;
}

TEST_F(BitmapTextTest, GlyphsMissingCodesAndQueries) {
  tools::FnlFont font;
  tools::FnlEntry entry;
  // Key 64 is what a style of size 16 finds: bitmaps are kept at four times the drawn size.
  entry.key = 64;
  entry.descent = 10;
  // The table ends exactly at 0x82A0. Slots that are not filled below keep a default, empty glyph.
  entry.glyphs.resize(static_cast<size_t>(fenno::GlyphIndex(0x82A0) + 1));
  entry.glyphs[static_cast<size_t>(fenno::GlyphIndex('A'))] = Pattern(30);
  entry.glyphs[static_cast<size_t>(fenno::GlyphIndex(0x82A0))] = Pattern(64);
  font.groups.push_back(tools::FnlGroup{{entry}, {}});
  WriteFont(font);

  // "B" is inside the table with an empty glyph: its width (0) is found, but it has
  // no bitmap to render. "い" lies past the table's end.
  struct Case {
    std::string text;
    int32_t glyphWidth;  // 0: no bitmap
    bool found;
    int32_t width;  // GetFontWidth with edge 1.2
  };
  // Widths are the reduced glyph plus 4 for the edge: 30 rounds up to 8, 64 gives 16. The code
  // past the table reports failure yet still yields its cell width.
  const Case cases[] = {{"A", 30, true, 8 + 4},
                        {Bytes({0x82, 0xA0}), 64, true, 16 + 4},
                        {"B", 0, true, 0 + 4},
                        {Bytes({0x82, 0xA2}), 0, false, 16 + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ISurface* out = cache_.GetGlyph(Style(256, 16), c.text);
    ASSERT_NE(out, nullptr);
    // Rounds up so a partial last block keeps its column: (30 + 3) / 4 = 8.
    const int32_t cellWidth =
        c.glyphWidth > 0 ? (c.glyphWidth + 3) / 4 : fenno::CellWidth(c.text, 16);
    ASSERT_EQ(out->GetWidth(), cellWidth);
    ASSERT_EQ(out->GetHeight(), 16);
    const tools::FnlGlyph glyph = Pattern(std::max(c.glyphWidth, 1));
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < cellWidth; ++x) {
        int sum = 0;
        for (int32_t i = 0; i < 16; ++i) {
          const int32_t gx = 4 * x + i % 4, gy = 4 * y + i / 4;
          // Columns past the glyph's width count as blank but still divide the average. For width
          // 30, the last cell of the solid top rows has 8 of 16 samples set, giving 127.
          if (c.glyphWidth > 0 && gx < c.glyphWidth)
            sum += glyph.pixels[static_cast<size_t>(gy * c.glyphWidth + gx)] ? 255 : 0;
        }
        ASSERT_EQ(GetPixel(out, x, y).a, sum >> 4) << x << "," << y;
      }
    }
    out->Release();

    // Starting from -1 shows that the width is written even when the call returns false.
    int32_t width = -1;
    EXPECT_EQ(cache_.GetFontWidth(Style(256, 16, 0, 1.2f), c.text, &width), c.found);
    EXPECT_EQ(width, c.width);
  }
  int32_t descent = -1;
  EXPECT_TRUE(cache_.GetFontDescent(Style(256, 16), &descent));
  // The stored descent is at four times scale too: 10 becomes 2, the half dropped.
  EXPECT_EQ(descent, 2);
  // Another size or group has no entry.
  EXPECT_FALSE(cache_.GetFontDescent(Style(256, 24), &descent));
  EXPECT_FALSE(cache_.GetFontDescent(Style(257, 16), &descent));
  // Failed queries leave the caller's value alone.
  EXPECT_EQ(descent, 2);
}

}  // namespace
