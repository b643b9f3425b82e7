#include "platform/font/font_rasterizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testsupport::Bytes;

// The Debian alternatives may name them through links.
TEST(FontRasterizerTest, FindsTheIpaFaces) {
  EXPECT_EQ(std::filesystem::canonical(platform::FindFaceFile(platform::kGothicFace)).filename(),
            "ipag.ttf");
  EXPECT_EQ(std::filesystem::canonical(platform::FindFaceFile(platform::kMinchoFace)).filename(),
            "ipam.ttf");
  // Any other number is the gothic face.
  EXPECT_EQ(platform::FindFaceFile(7), platform::FindFaceFile(platform::kGothicFace));
}

TEST(FontRasterizerTest, RefusesWhatCannotBeOpened) {
  platform::CFontRasterizer font;
  EXPECT_FALSE(font.Open(platform::kGothicFace, 0));
  EXPECT_FALSE(font.Open(platform::kGothicFace, 8193));
  EXPECT_FALSE(font.OpenFile("/nonexistent/font.ttf", 16));
  EXPECT_FALSE(font.IsOpen());
  uint8_t canvas[4] = {};
  EXPECT_EQ(font.DrawText("A", canvas, 4, 4, 1), 0);
  EXPECT_EQ(font.Advance("A"), 0);
  ASSERT_TRUE(font.Open(platform::kMinchoFace, 64));
  EXPECT_EQ(font.Pixels(), 64);
  EXPECT_GT(font.Baseline(), 32);
  EXPECT_LT(font.Baseline(), 64);
}

// The fixed-pitch faces: half-width characters advance half the em, full-width ones
// the whole em; bytes CP932 does not define are skipped.
TEST(FontRasterizerTest, AdvancesCharacterByCharacter) {
  struct Case {
    std::string text;
    int32_t advance;
    bool hasGlyphs;
  };
  const Case cases[] = {
      {"A", 32, true},
      {"AB", 64, true},
      {Bytes({0x82, 0xA0}), 64, true},        // あ
      {Bytes({0xB1}), 32, true},              // half-width ｱ
      {Bytes({0x82, 0xA0, 0x41}), 96, true},  // あA
      {Bytes({0x80, 0x41}), 32, true},        // 0x80 is no character
      {Bytes({0x41, 0x82}), 32, true},        // a lead byte without its trail
      {"", 0, false},
  };
  platform::CFontRasterizer font;
  ASSERT_TRUE(font.Open(platform::kGothicFace, 64));
  for (const Case& c : cases) {
    EXPECT_EQ(font.Advance(c.text), c.advance) << testing::PrintToString(c.text);
    EXPECT_EQ(font.HasGlyphs(c.text), c.hasGlyphs) << testing::PrintToString(c.text);
  }
}

// Ink is 0xFF, the rest of the canvas keeps its bytes, and nothing lands outside the
// given width and height even for text far wider than the canvas. The pen answered is
// where it passed the canvas's right edge.
TEST(FontRasterizerTest, DrawsInsideTheCanvasOnly) {
  platform::CFontRasterizer font;
  ASSERT_TRUE(font.Open(platform::kGothicFace, 64));
  const int32_t width = 40, height = 50, pitch = 48;
  std::vector<uint8_t> canvas(static_cast<size_t>(pitch) * (height + 1), 0x11);
  const std::string text = Bytes({0x8A, 0xBF, 0x8E, 0x9A, 0x82, 0xA0});  // 漢字あ
  EXPECT_EQ(font.DrawText(text, canvas.data(), pitch, width, height), 64);
  int inked = 0;
  for (int32_t y = 0; y <= height; ++y) {
    for (int32_t x = 0; x < pitch; ++x) {
      const uint8_t v = canvas[static_cast<size_t>(y) * pitch + x];
      if (x >= width || y >= height) {
        ASSERT_EQ(v, 0x11) << x << "," << y;
      } else {
        ASSERT_TRUE(v == 0x11 || v == 0xFF) << x << "," << y;
        inked += v == 0xFF;
      }
    }
  }
  EXPECT_GT(inked, 100);
}

// Drawing stops where the pen passes the canvas: a text of a million characters
// draws what its first characters draw (the second one cut at the edge), and the pen
// stops there, however many characters follow.
TEST(FontRasterizerTest, DrawsNoFurtherThanTheCanvas) {
  platform::CFontRasterizer font;
  ASSERT_TRUE(font.Open(platform::kGothicFace, 64));
  const int32_t width = 100, height = 64;
  auto draw = [&](const std::string& text, int32_t& pen) {
    std::vector<uint8_t> canvas(static_cast<size_t>(width) * height, 0);
    pen = font.DrawText(text, canvas.data(), width, width, height);
    return canvas;
  };
  const std::string two = Bytes({0x8A, 0xBF, 0x8E, 0x9A});  // 漢字
  std::string many = two;
  for (int k = 0; k < 1000000; ++k) many += Bytes({0x82, 0xA0});  // あ
  int32_t penTwo = 0, penMany = 0;
  const std::vector<uint8_t> expected = draw(two, penTwo);
  EXPECT_EQ(draw(many, penMany), expected);
  EXPECT_EQ(penTwo, 128);
  EXPECT_EQ(penMany, 128);
  EXPECT_EQ(font.Advance(two + Bytes({0x82, 0xA0})), 192);
}

}  // namespace
