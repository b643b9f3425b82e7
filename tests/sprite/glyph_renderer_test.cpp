#include "sprite/glyph_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/surface/surface_factory.h"
#include "tests/sprite/sprite_test_support.h"
#include "tests/support/test_support.h"

namespace {

using fenno::CSurface8bpp;
using fenno::TextStyle;
using spritetest::Bgra;
using spritetest::GetPixel;
using testsupport::Bytes;

constexpr float kGlyphNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const std::string kA = "A";
const std::string kHiraganaA = Bytes({0x82, 0xA0});  // あ
const std::string kKan = Bytes({0x8A, 0xBF});        // 漢

TextStyle GlyphStyle(int32_t size, float bold, float edge) {
  TextStyle style;
  style.size = size;
  style.boldWeight = bold;
  style.edgeWeight = edge;
  style.color[0] = 250, style.color[1] = 128, style.color[2] = 3;
  style.edgeColor[0] = 7, style.edgeColor[1] = 60, style.edgeColor[2] = 200;
  return style;
}

// The layer as the text describes it: the d x d disc mask ORed in at every inked
// canvas pixel, one pixel at a time.
std::vector<uint8_t> StampedLayer(CSurface8bpp& canvas, float x, int32_t r) {
  const int32_t m = static_cast<int32_t>(std::ceil(x));
  const int32_t d = 2 * m * 4 + 1;
  std::vector<uint8_t> mask(static_cast<size_t>(d * d));
  for (int32_t i = 0; i < d; ++i) {
    for (int32_t j = 0; j < d; ++j) {
      const double di = i - 4 * m, dj = j - 4 * m;
      mask[static_cast<size_t>(i * d + j)] = std::sqrt(di * di + dj * dj) <= 4.0 * x ? 0xFF : 0;
    }
  }
  const int32_t width = canvas.usedWidth + 8 * r;
  std::vector<uint8_t> layer(static_cast<size_t>(width * (canvas.usedHeight + 8 * r)), 0);
  for (int32_t cy = 0; cy < canvas.usedHeight; ++cy) {
    for (int32_t cx = 0; cx < canvas.usedWidth; ++cx) {
      if (canvas.Row(cy)[cx] == 0) continue;
      for (int32_t i = 0; i < d; ++i) {
        for (int32_t j = 0; j < d; ++j) {
          layer[static_cast<size_t>((cy + i) * width + cx + j)] |=
              mask[static_cast<size_t>(i * d + j)];
        }
      }
    }
  }
  return layer;
}

std::vector<uint8_t> UsedArea(CSurface8bpp& layer) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < layer.usedHeight; ++y) {
    bytes.insert(bytes.end(), layer.Row(y), layer.Row(y) + layer.usedWidth);
  }
  return bytes;
}

// Alpha of output pixel (x, y): the 4 x 4 block's sum shifted right by 4.
int Average(const std::vector<uint8_t>& layer, int32_t width, int32_t x, int32_t y) {
  int sum = 0;
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c)
      sum += layer[static_cast<size_t>((4 * y + r) * width + 4 * x + c)];
  }
  return sum >> 4;
}

class GlyphRendererTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    ASSERT_TRUE(graph_->Init());
    renderer_.SetInterfaces(factory_, graph_);
  }
  void TearDown() override {
    renderer_.ResetRenderer();
    SpriteTest::TearDown();
  }

  // The size of what RenderGlyph gives; 0 x 0 for null.
  std::pair<int32_t, int32_t> Size(const TextStyle& style, const std::string& text) {
    ISurface* s = renderer_.RenderGlyph(style, text);
    if (s == nullptr) return {0, 0};
    const std::pair<int32_t, int32_t> size{s->GetWidth(), s->GetHeight()};
    s->Release();
    return size;
  }

  fenno::CTextGlyphRenderer renderer_;
};

TEST_F(GlyphRendererTest, CellsAndMargins) {
  struct Case {
    std::string text;
    int32_t size;
    float bold, edge;
    int32_t width, height;
  };
  const Case cases[] = {
      {kA, 16, 0, 0, 8, 16},
      {kHiraganaA, 16, 0, 0, 16, 16},
      {Bytes({0xB1}), 16, 0, 0, 8, 16},     // half-width ｱ
      {kA, 15, 0, 0, 8, 15},                // (size + 1) / 2
      {kHiraganaA + kA, 16, 0, 0, 16, 16},  // the first character's cell only
      {kHiraganaA, 16, 1.5f, 3.0f, 22, 22},
      {kHiraganaA, 16, 2.0f, 2.0f, 20, 20},
      {kHiraganaA, 16, 0.25f, 0, 18, 18},
      {kA, 16, 0, 40, 40, 48},  // the edge stops at the size
      {kHiraganaA, 16, 0, kInfinity, 48, 48},
      {kHiraganaA, 1, 0, 0, 1, 1},
      {kHiraganaA, 512, 0, 0, 512, 512},
      // NaN and negative weights count as none.
      {kHiraganaA, 16, kGlyphNaN, -3.0f, 16, 16},
      {kHiraganaA, 16, -0.0f, kGlyphNaN, 16, 16},
      // Nothing to draw, or a size outside 1 to 512.
      {"", 16, 0, 0, 0, 0},
      {"", 16, 2, 0, 0, 0},
      {kA, 0, 0, 0, 0, 0},
      {kA, -16, 0, 0, 0, 0},
      {kA, 513, 0, 0, 0, 0},
      {kA, std::numeric_limits<int32_t>::max(), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (int32_t type : {0, 1, 7, -1}) {
      TextStyle style = GlyphStyle(c.size, c.bold, c.edge);
      style.type = type;
      EXPECT_EQ(Size(style, c.text), std::make_pair(c.width, c.height))
          << testing::PrintToString(c.text) << " size " << c.size << " bold " << c.bold << " edge "
          << c.edge << " type " << type;
    }
  }
}

TEST_F(GlyphRendererTest, FaceNamesAndCellWidths) {
  EXPECT_EQ(fenno::FaceName(0), "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
  EXPECT_EQ(fenno::FaceName(1), "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9");
  EXPECT_EQ(fenno::FaceName(2), fenno::FaceName(0));
  EXPECT_EQ(fenno::FaceName(-1), fenno::FaceName(0));
  EXPECT_EQ(fenno::CellWidth("", 16), 0);
  EXPECT_EQ(fenno::CellWidth("A", 16), 8);
  EXPECT_EQ(fenno::CellWidth("A", 17), 9);
  EXPECT_EQ(fenno::CellWidth(Bytes({0x81}), 16), 16);
  EXPECT_EQ(fenno::CellWidth(Bytes({0x9F, 0x40}), 16), 16);
  EXPECT_EQ(fenno::CellWidth(Bytes({0xA0}), 16), 8);
  EXPECT_EQ(fenno::CellWidth(Bytes({0xDF}), 16), 8);
  EXPECT_EQ(fenno::CellWidth(Bytes({0xE0}), 16), 16);
  EXPECT_EQ(fenno::CellWidth(Bytes({0xFF}), 16), 16);
}

// Every layer equals the disc stamped pixel by pixel, and the output's alpha and
// colours come from the layers as the text composes them: with an edge wider than
// the bold, the edge layer's alpha over the edge colour with the text colour
// blended in through the bold layer at (M - B, M - B); otherwise the text colour
// with the alpha of the bold layer (or the canvas).
TEST_F(GlyphRendererTest, LayersAreTheStampedDiscAndComposeAsStated) {
  struct Case {
    std::string text;
    int32_t size;
    float bold, edge;
  };
  const Case cases[] = {
      {kKan, 16, 0, 0},          {kKan, 16, 1.5f, 3.0f}, {kKan, 16, 2.0f, 2.0f},
      {kKan, 16, 0.3f, 0},       {kA, 24, 2.7f, 1.0f},   {kHiraganaA, 16, 0, 1.2f},
      {kHiraganaA, 12, 3, 3.5f}, {kA, 16, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " bold " + std::to_string(c.bold) + " edge " +
                 std::to_string(c.edge));
    const TextStyle style = GlyphStyle(c.size, c.bold, c.edge);
    ISurface* out = renderer_.RenderGlyph(style, c.text);
    ASSERT_NE(out, nullptr);
    const int32_t b = fenno::TextMargin(c.bold, c.size);
    const int32_t e = fenno::TextMargin(c.edge, c.size);
    const int32_t m = std::max(b, e);
    CSurface8bpp& canvas = renderer_.Canvas();
    std::vector<uint8_t> bold, edge;
    if (b >= 1) {
      bold = StampedLayer(canvas, std::min(c.bold, float(b)), b);
      ASSERT_EQ(UsedArea(renderer_.BoldLayer()), bold);
    }
    if (e >= 1) {
      edge = StampedLayer(canvas, std::min(c.edge, float(e)), e);
      ASSERT_EQ(UsedArea(renderer_.EdgeLayer()), edge);
    }
    const std::vector<uint8_t> inner = b >= 1 ? bold : UsedArea(canvas);
    const int32_t innerWidth = b >= 1 ? renderer_.BoldLayer().usedWidth : canvas.usedWidth;
    const Bgra text{style.color[2], style.color[1], style.color[0], 0};
    const Bgra edgeColour{style.edgeColor[2], style.edgeColor[1], style.edgeColor[0], 0};
    int textPixels = 0, edgePixels = 0;
    for (int32_t y = 0; y < out->GetHeight(); ++y) {
      for (int32_t x = 0; x < out->GetWidth(); ++x) {
        Bgra p = GetPixel(out, x, y);
        if (e >= 1 && e > b) {
          ASSERT_EQ(p.a, Average(edge, out->GetWidth() * 4, x, y)) << x << "," << y;
          p.a = 0;
          const int32_t mx = x - (m - b), my = y - (m - b);
          const bool inside = mx >= 0 && my >= 0 && mx < innerWidth / 4 &&
                              my < static_cast<int32_t>(inner.size()) / innerWidth / 4;
          const int mapAlpha = inside ? Average(inner, innerWidth, mx, my) : 0;
          if (mapAlpha == 0) {
            EXPECT_EQ(p, edgeColour) << x << "," << y;
          } else if (mapAlpha == 255) {
            EXPECT_EQ(p, text) << x << "," << y;
          }
          textPixels += mapAlpha == 255;
          edgePixels += mapAlpha == 0 && Average(edge, out->GetWidth() * 4, x, y) > 0;
        } else {
          ASSERT_EQ(p.a, Average(inner, innerWidth, x, y)) << x << "," << y;
          p.a = 0;
          EXPECT_EQ(p, text) << x << "," << y;
        }
      }
    }
    if (e >= 1 && e > b) {
      EXPECT_GT(textPixels, 0);
      EXPECT_GT(edgePixels, 0);
    }
    out->Release();
  }
}

// Edge 2 with bold 2: the edge is not wider, so no pixel takes the edge colour.
TEST_F(GlyphRendererTest, AnEdgeNoWiderThanTheBoldShowsNoEdgeColour) {
  ISurface* out = renderer_.RenderGlyph(GlyphStyle(16, 2, 2), kKan);
  ASSERT_NE(out, nullptr);
  int inked = 0;
  for (int32_t y = 0; y < out->GetHeight(); ++y) {
    for (int32_t x = 0; x < out->GetWidth(); ++x) {
      const Bgra p = GetPixel(out, x, y);
      EXPECT_EQ(p.r, 250);
      EXPECT_EQ(p.g, 128);
      EXPECT_EQ(p.b, 3);
      inked += p.a != 0;
    }
  }
  EXPECT_GT(inked, 100);
  out->Release();
}

// The bar: thickness H / 12 (at least 1) rows from (H - t) / 2, inset H / 16 at
// either end, in the 4x canvas of the inner area; then reduced like a glyph.
TEST_F(GlyphRendererTest, DashBars) {
  struct Case {
    int32_t width, height;
    float bold, edge;
  };
  const Case cases[] = {{100, 20, 0, 0},   {7, 1, 0, 0},   {40, 3, 0, 0},
                        {64, 16, 1.5f, 0}, {64, 16, 0, 2}, {30, 12, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TextStyle style = GlyphStyle(16, c.bold, c.edge);
    ISurface* out = renderer_.RenderDashSurface(c.width, c.height, style);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetWidth(), c.width);
    ASSERT_EQ(out->GetHeight(), c.height);
    const auto b = static_cast<int32_t>(std::ceil(c.bold));
    const auto e = static_cast<int32_t>(std::ceil(c.edge));
    const int32_t m = std::max(b, e);
    const int32_t w = 4 * (c.width - 2 * m), h = 4 * (c.height - 2 * m);
    const int32_t t = std::max(h / 12, 1), x0 = h / 16, first = (h - t) / 2;
    std::vector<uint8_t> bar(static_cast<size_t>(w * h), 0);
    for (int32_t y = first; y < first + t; ++y) {
      for (int32_t x = x0; x < w - x0; ++x) bar[static_cast<size_t>(y * w + x)] = 0xFF;
    }
    ASSERT_EQ(UsedArea(renderer_.Canvas()), bar);
    // The layer that gives the alpha, as stamped from that bar.
    const int32_t r = e >= 1 && e > b ? e : b;
    const std::vector<uint8_t> layer =
        r >= 1 ? StampedLayer(renderer_.Canvas(), r == e && e > b ? c.edge : c.bold, r) : bar;
    int inked = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(GetPixel(out, x, y).a, Average(layer, 4 * c.width, x, y)) << x << "," << y;
        inked += GetPixel(out, x, y).a != 0;
      }
    }
    EXPECT_GT(inked, 0);
    out->Release();
  }
  // 100 x 20 without margins: rows 37-42 of the canvas from column 5; output row 9
  // holds 3 inked canvas rows of each block, and its first block 3 columns.
  ISurface* out = renderer_.RenderDashSurface(100, 20, GlyphStyle(16, 0, 0));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(GetPixel(out, 1, 9).a, (9 * 255) >> 4);
  EXPECT_EQ(GetPixel(out, 50, 9).a, (12 * 255) >> 4);
  EXPECT_EQ(GetPixel(out, 50, 10).a, (12 * 255) >> 4);
  EXPECT_EQ(GetPixel(out, 50, 8).a, 0);
  EXPECT_EQ(GetPixel(out, 50, 11).a, 0);
  EXPECT_EQ(GetPixel(out, 0, 9).a, 0);
  out->Release();
}

// No inner area, weights past any int, or a canvas too large: null, no overrun.
TEST_F(GlyphRendererTest, DashBarsWithoutRoom) {
  struct Case {
    int32_t width, height;
    float bold, edge;
  };
  constexpr int32_t kSide = surfacefactory::kMaxRequestedSide;
  // The last four: a side past the surface limits, then 4x layers past the canvas
  // limit by the inner bar or by its margins.
  const Case cases[] = {
      {4, 20, 2, 0},           {20, 4, 0, 2},         {5, 20, 0, 2.5f},      {0, 10, 0, 0},
      {10, 0, 0, 0},           {-10, 10, 0, 0},       {10, -1, 0, 0},        {100, 20, 1e30f, 0},
      {100, 20, 0, kInfinity}, {20000, 20000, 0, 0},  {16384, 1100, 0, 0},   {kSide + 1, 8, 0, 0},
      {2048, 2049, 0, 0},      {8001, 8001, 0, 4000}, {4001, 4001, 2000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderer_.RenderDashSurface(c.width, c.height, GlyphStyle(16, c.bold, c.edge)),
              nullptr)
        << c.width << "x" << c.height << " bold " << c.bold << " edge " << c.edge;
  }
  // NaN and negative weights count as none.
  ISurface* out = renderer_.RenderDashSurface(10, 10, GlyphStyle(16, kGlyphNaN, -4));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetWidth(), 10);
  out->Release();
  // A bar whose 4x layers are exactly at the canvas limit.
  ISurface* largest = renderer_.RenderDashSurface(2048, 2048, GlyphStyle(16, 0, 0));
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(largest->GetHeight(), 2048);
  largest->Release();
}

// Without the factory and IGraph (before start-up, after a reset) nothing renders.
TEST_F(GlyphRendererTest, NothingWithoutItsInterfaces) {
  renderer_.ResetRenderer();
  EXPECT_EQ(renderer_.RenderGlyph(GlyphStyle(16, 0, 0), kA), nullptr);
  EXPECT_EQ(renderer_.RenderDashSurface(10, 10, GlyphStyle(16, 0, 0)), nullptr);
  renderer_.SetInterfaces(factory_, graph_);
  ISurface* out = renderer_.RenderGlyph(GlyphStyle(16, 0, 0), kA);
  ASSERT_NE(out, nullptr);
  out->Release();
}

// A bitmap-font style whose font cannot be had gives a blank cell of the system
// face's size.
TEST_F(GlyphRendererTest, AMissingBitmapFontGivesATransparentCell) {
  renderer_.SetFontPath("NoSuchFont.fnl");
  for (const std::string& text : {kA, kHiraganaA}) {
    TextStyle style = GlyphStyle(16, 1, 0);
    style.type = 256;
    ISurface* out = renderer_.RenderGlyph(style, text);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetWidth(), fenno::CellWidth(text, 16) + 2);
    EXPECT_EQ(out->GetHeight(), 18);
    for (int32_t y = 0; y < out->GetHeight(); ++y) {
      for (int32_t x = 0; x < out->GetWidth(); ++x) ASSERT_EQ(GetPixel(out, x, y).a, 0);
    }
    out->Release();
  }
}

}  // namespace
