// The construction content: surface drawing and its clipping, each recorded step as
// drawn into a real sprite, the failure log lines, the step list and its saved image.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/string_wrapper.h"
#include "parts/base/surface_drawing.h"
#include "parts/contents/construction_sprite.h"
#include "parts/parts_engine_library.h"
#include "tests/graphics/surface_support.h"
#include "tests/parts/parts_test_support.h"
#include "tests/parts/text_test_support.h"

namespace {

namespace m = messages::parts;
namespace clip = partsengine::SurfaceClip;
using partsengine::CConstructionSprite;
using partsengine::ConstructionStep;
using partsengine::SpriteEngineBridge::GetSpriteSurface;

struct Rect {
  int32_t x, y, w, h;
  bool operator==(const Rect&) const = default;
};

TEST(SurfaceClip, RectanglesAreCutToTheSurfaceWithoutWrapping) {
  struct Case {
    Rect in;
    Rect clipped;
    bool rejected;
  };
  const Case cases[] = {
      {{20, 0, -10, 5}, {10, 0, 10, 5}, false},     // a negative width extends left
      {{-10, -10, 20, 20}, {0, 0, 10, 10}, false},  // the visible corner
      {{32, 0, 5, 5}, {32, 0, 0, 5}, true},         // just past the right edge
      {{-8, 3, 4, 4}, {0, 3, 0, 4}, true},          // left of the surface
      {{0, 0, 32, 16}, {0, 0, 32, 16}, false},
      {{INT32_MAX - 1, 0, 10, 5}, {32, 0, 0, 5}, true},  // x + width past int32
      {{INT32_MIN + 1, 0, -10, 5}, {0, 0, 0, 5}, true},  // and below it
      {{0, 0, INT32_MAX, INT32_MAX}, {0, 0, 32, 16}, false},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    clip::ClipRect(32, 16, r.x, r.y, r.w, r.h);
    EXPECT_EQ(r, c.clipped) << c.in.x << "," << c.in.y << "," << c.in.w << "," << c.in.h;
    EXPECT_EQ(clip::IsRectRejected(32, 16, r.x, r.y, r.w, r.h), c.rejected) << c.in.x;
  }
}

TEST(SurfaceClip, LinesAreCutAtTheEdgesInOrder) {
  struct Case {
    Rect in;  // x1, y1, x2, y2
    bool accepted;
    Rect out;
  };
  const Case cases[] = {
      {{-5, 5, 37, 5}, true, {0, 5, 31, 5}},
      {{0, 0, 32, 16}, true, {0, 0, 31, 15}},    // the far end moved back along the slope
      {{-10, 0, 10, 20}, true, {0, 10, 5, 15}},  // left, then bottom
      {{40, 0, 33, 9}, false, {40, 0, 33, 9}},   // both right of the surface
      {{0, -1, 9, -7}, false, {0, -1, 9, -7}},   // both above
      {{3, 3, 3, 3}, true, {3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    EXPECT_EQ(clip::ClipLine(32, 16, r.x, r.y, r.w, r.h), c.accepted) << c.in.x << "," << c.in.y;
    if (c.accepted) {
      EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y;
    }
  }
  int32_t x = 40, y = -3;
  clip::ClampPoint(32, 16, x, y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(32, 0));  // one past the last column
}

class ConstructionTest : public partstest::PartsTest {
 protected:
  void SetUp() override {
    PartsTest::SetUp();
    factory_ = Factory();
    graph_ = graph::GetGraph();
    common::SetLogViewerSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    partsengine::SetTextGlyphSource(nullptr);
    common::SetLogViewerSink(nullptr);
    for (CConstructionSprite* c : made_) c->Release();
    PartsTest::TearDown();
  }
  CConstructionSprite& Make() {
    made_.push_back(new CConstructionSprite(Context(), &projection_));
    return *made_.back();
  }
  partsengine::SpriteHandleContext Context() { return {&base_, &factory_, &graph_}; }
  std::vector<std::string> Log() { return std::exchange(log_, {}); }
  // Blue, green, red, alpha of the built pixel.
  static std::vector<int> Pixel(CConstructionSprite& c, int32_t x, int32_t y) {
    const uint8_t* p = GetSpriteSurface(c.GetSpriteNumber())->GetPixelAddress(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  static std::vector<int> Red(CConstructionSprite& c, int32_t y, int32_t from, int32_t to) {
    std::vector<int> reds;
    for (int32_t x = from; x <= to; ++x) reds.push_back(Pixel(c, x, y)[2]);
    return reds;
  }

  int32_t base_ = 8000;
  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  partsengine::PartsProjection projection_ = partsengine::MakePartsProjection(64, 48);
  std::vector<std::string> log_;
  std::vector<CConstructionSprite*> made_;
};

TEST_F(ConstructionTest, FillsClampAndClipAndFailuresLogTheirRecordedValues) {
  CConstructionSprite& c = Make();
  c.AddCreate(32, 16);
  c.AddFill(-10, -10, 20, 20, 300, 5, -6);
  c.AddFill(20, 12, -10, 2, 0, 0, 9);  // x 10 to 19
  c.AddFillAMap(0, 15, 32, 1, 7);
  c.AddFillWithAlpha(31, 0, 1, 1, 1, 2, 3, 400);
  c.AddFillAlphaColor(30, 0, 1, 1, 255, 255, 255, 255);
  c.AddFill(32, 0, 5, 5, 1, 2, 3);  // nothing of it on the surface
  c.AddFillAlphaColor(0, 40, 4, 4, 1, 2, 3, 4);
  c.AddFillAMap(-9, 0, 4, 4, 5);
  c.AddFillWithAlpha(0, 16, 1, 1, 1, 2, 3, 4);
  c.AddFill(0, 0, 0, 0, 1, 2, 3);
  c.ClearChanged();
  EXPECT_FALSE(c.Build());  // the later steps still ran
  EXPECT_TRUE(c.IsChanged());
  EXPECT_EQ(Pixel(c, 9, 9), (std::vector<int>{0, 5, 255, 255}));
  EXPECT_EQ(Pixel(c, 10, 10), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(Pixel(c, 10, 12)[0], 9);
  EXPECT_EQ(Pixel(c, 19, 13)[0], 9);
  EXPECT_EQ(Pixel(c, 20, 12)[0], 0);
  EXPECT_EQ(Pixel(c, 5, 15)[3], 7);
  EXPECT_EQ(Pixel(c, 31, 0), (std::vector<int>{3, 2, 1, 255}));
  EXPECT_EQ(Pixel(c, 30, 0), (std::vector<int>{255, 255, 255, 255}));
  const std::vector<std::string> expected = {
      common::FormatString(m::kStepFillFailed, 32, 0, 5, 5, 1, 2, 3),
      common::FormatString(m::kStepFillAlphaColorFailed, 0, 40, 4, 4, 1, 2, 3, 4),
      common::FormatString(m::kStepFillAMapFailed, -9, 0, 4, 4, 5),
      common::FormatString(m::kStepFillWithAlphaFailed, 0, 16, 1, 1, 1, 2, 3, 4),
      common::FormatString(m::kStepFillFailed, 0, 0, 0, 0, 1, 2, 3)};
  EXPECT_EQ(Log(), expected);
  // The catalogue's text, as the debug log shows it.
  EXPECT_EQ(expected[0].substr(0, 12), "\x81\x79\x8d\x5c\x92\x7a\x8e\xe8\x8f\x87\x81\x7a");
}

TEST_F(ConstructionTest, SurfacesThatCannotBeMadeLogAndLeaveTheLaterStepsSilent) {
  struct Case {
    int32_t kind, width, height;
  };
  const Case cases[] = {
      {partsengine::kStepCreate, 0, 5},
      {partsengine::kStepCreatePixelOnly, 5, -1},
      // Refused before anything is allocated.
      {partsengine::kStepCreate, 16385, 2},
      {partsengine::kStepCreatePixelOnly, 2, 1 << 30},
  };
  for (const Case& k : cases) {
    CConstructionSprite& c = Make();
    if (k.kind == partsengine::kStepCreate) {
      c.AddCreate(k.width, k.height);
    } else {
      c.AddCreatePixelOnly(k.width, k.height);
    }
    c.AddFill(0, 0, 1, 1, 1, 2, 3);
    c.AddDrawLine(0, 0, 1, 1, 1, 2, 3, 4);
    EXPECT_FALSE(c.Build()) << k.width;
    EXPECT_FALSE(c.HasContent());
    const std::string line =
        k.kind == partsengine::kStepCreate
            ? common::FormatString(m::kStepCreateFailed, k.width, k.height)
            : common::FormatString(m::kStepCreatePixelOnlyFailed, k.width, k.height);
    EXPECT_EQ(Log(), std::vector<std::string>{line});
  }
  CConstructionSprite& cg = Make();
  cg.AddCreateCG("missing");
  EXPECT_FALSE(cg.Build());
  EXPECT_EQ(Log(),
            std::vector<std::string>{common::FormatString(m::kStepCreateCGFailed, "missing")});
  cg.AddCreateCG("");  // no sprite, and no failure
  EXPECT_TRUE(cg.Build());
  EXPECT_FALSE(cg.HasContent());
  cg.AddCreateCG("a");
  EXPECT_TRUE(cg.Build());
  EXPECT_EQ(cg.GetWidth(), 5);
  EXPECT_EQ(cg.GetHeight(), 7);
  EXPECT_TRUE(Log().empty());
}

// Sizes a script or a saved list gives reach no surface past the requested-surface
// limits: the limits themselves are built, one past fails the step with its log line
// before the factories are asked, and so does a cut CG stretched past them.
TEST_F(ConstructionTest, SurfaceSizesAreHeldToTheRequestedLimits) {
  using partsengine::kStepCopyCutCG;
  using partsengine::kStepCreate;
  using partsengine::kStepCreatePixelOnly;
  constexpr int32_t kSide = surfacefactory::kMaxRequestedSide;
  constexpr auto kRows = static_cast<int32_t>(surfacefactory::kMaxRequestedPixels / kSide);
  constexpr int32_t kSquare = 4096;
  static_assert(int64_t{kSquare} * kSquare == surfacefactory::kMaxRequestedPixels);
  struct Case {
    int32_t kind, width, height;
    bool made;
    int32_t mode = 1;  // cut CGs: the stretch
  };
  const Case cases[] = {
      {kStepCreate, kSide, kRows, true},
      {kStepCreatePixelOnly, kRows, kSide, true},
      {kStepCreate, kSquare, kSquare, true},
      {kStepCreate, kSide + 1, 1, false},
      {kStepCreatePixelOnly, 1, kSide + 1, false},
      {kStepCreate, kSide, kRows + 1, false},
      {kStepCreatePixelOnly, kSquare + 1, kSquare, false},
      {kStepCreate, 16384, 16384, false},  // what a damaged state image asked for
      {kStepCreatePixelOnly, INT32_MAX, INT32_MAX, false},
      {kStepCreate, 0, kSide, false},
      {kStepCreatePixelOnly, kSide, -1, false},
      // "a" (5 x 7) cut whole and stretched onto a 16 x 16 surface.
      {kStepCopyCutCG, kSide, kRows, true},
      {kStepCopyCutCG, kSide + 1, 7, false},
      {kStepCopyCutCG, kSquare, kSquare + 1, false, 2},
      {kStepCopyCutCG, INT32_MAX, 7, false, 2},
  };
  graphtest::LargestSurfaceRequest largest;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.width << "x" << k.height);
    auto* c = new CConstructionSprite(Context(), &projection_);
    std::string line;
    if (k.kind == kStepCreate) {
      c->AddCreate(k.width, k.height);
      line = common::FormatString(m::kStepCreateFailed, k.width, k.height);
    } else if (k.kind == kStepCreatePixelOnly) {
      c->AddCreatePixelOnly(k.width, k.height);
      line = common::FormatString(m::kStepCreatePixelOnlyFailed, k.width, k.height);
    } else {
      c->AddCreate(16, 16);
      c->AddCopyCutCG("a", 0, 0, k.width, k.height, 0, 0, 5, 7, k.mode);
      line = common::FormatString(m::kStepCutCGFailed, 0, 0, 5, 7, 0, 0, k.width, k.height);
    }
    c->AddFill(0, 0, 1, 1, 1, 2, 3);
    EXPECT_EQ(c->Build(), k.made);
    if (k.made) {
      EXPECT_EQ(Log(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(Log(), std::vector<std::string>{line});
    }
    if (k.kind != kStepCopyCutCG) {
      EXPECT_EQ(c->HasContent(), k.made);
      EXPECT_EQ(c->GetWidth(), k.made ? k.width : 0);
      EXPECT_EQ(c->GetHeight(), k.made ? k.height : 0);
    }
    c->Release();
  }
  EXPECT_TRUE(largest.WithinRequestedLimits());
  EXPECT_EQ(largest.Side(), kSide);
  EXPECT_EQ(largest.Pixels(), surfacefactory::kMaxRequestedPixels);
}

TEST_F(ConstructionTest, GradientsOutlinesAndColourFilters) {
  CConstructionSprite& c = Make();
  c.AddCreate(8, 8);
  c.AddFillGradationHorizon(0, 0, 1, 4, 0, 0, 0, 255, 10, -20);
  c.AddDrawRect(3, 1, 1, 5, 255, 255, 255);  // width 1: one column, both sides on it
  c.AddDrawRect(0, 0, 0, 9, 1, 1, 1);        // nothing, no failure
  c.AddFill(5, 0, 1, 1, 10, 200, 30);
  c.AddGrayFilter(5, 0, 1, 1, false);
  c.AddFill(6, 0, 2, 1, 100, 100, 100);
  c.AddAddFilter(6, 0, 1, 1, 200, 5, -5, false);
  c.AddMulFilter(7, 0, 1, 1, 128, 255, 0, false);
  ASSERT_TRUE(c.Build());
  std::vector<int> rows;
  for (int32_t y = 0; y < 4; ++y) rows.push_back(Pixel(c, 0, y)[2]);
  EXPECT_EQ(rows, (std::vector<int>{0, 63, 127, 191}));
  EXPECT_EQ(Pixel(c, 0, 3)[1], 7);  // 10 x 3 / 4
  EXPECT_EQ(Pixel(c, 0, 3)[0], 0);  // -15 clamped
  EXPECT_EQ(Red(c, 3, 2, 4), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(Red(c, 6, 3, 3), (std::vector<int>{0}));  // rows 1 to 5 only
  const int grey = (306 * 10 + 601 * 200 + 117 * 30) >> 10;
  EXPECT_EQ(Pixel(c, 5, 0), (std::vector<int>{grey, grey, grey, 255}));
  EXPECT_EQ(Pixel(c, 6, 0), (std::vector<int>{100, 105, 255, 255}));
  const std::vector<int> multiplied = Pixel(c, 7, 0);
  EXPECT_NEAR(multiplied[2], 50, 1);  // 100 x 128 / 255
  EXPECT_NEAR(multiplied[1], 100, 1);
  EXPECT_EQ(multiplied[0], 0);
  CConstructionSprite& whole = Make();
  whole.AddCreate(4, 4);
  whole.AddAddFilter(0, 7, 0, 0, 1, 2, 3, true);  // the whole surface, its own rectangle ignored
  ASSERT_TRUE(whole.Build());
  EXPECT_EQ(Pixel(whole, 3, 3), (std::vector<int>{3, 2, 1, 255}));
  struct Failure {
    std::function<void(CConstructionSprite&)> add;
    std::string line;
  };
  const Failure failures[] = {
      {[](CConstructionSprite& s) { s.AddFillGradationHorizon(0, 6, 2, 4, 0, 0, 0, 9, 9, 9); },
       common::FormatString(m::kStepGradationFailed, 0, 6, 2, 4)},
      {[](CConstructionSprite& s) { s.AddDrawRect(6, 6, 4, 4, 1, 2, 3); },
       common::FormatString(m::kStepRectFailed, 6, 6, 4, 4)},
      {[](CConstructionSprite& s) { s.AddGrayFilter(9, 9, 2, 2, false); },
       common::FormatString(m::kStepGrayFilterFailed, 9, 9, 2, 2)},
      {[](CConstructionSprite& s) { s.AddAddFilter(0, 0, 0, 3, 1, 2, 3, false); },
       common::FormatString(m::kStepAddFilterFailed, 0, 0, 0, 3, 1, 2, 3)},
      {[](CConstructionSprite& s) { s.AddMulFilter(-4, 0, 4, 3, 1, 2, 3, false); },
       common::FormatString(m::kStepMulFilterFailed, -4, 0, 4, 3, 1, 2, 3)},
  };
  for (const Failure& f : failures) {
    CConstructionSprite& s = Make();
    s.AddCreate(8, 8);
    f.add(s);
    EXPECT_FALSE(s.Build()) << f.line;
    EXPECT_EQ(Log(), std::vector<std::string>{f.line});
  }
  Log();
}

TEST_F(ConstructionTest, LinesKeepTheClampedSlopeAndWriteAlphaApart) {
  CConstructionSprite& c = Make();
  c.AddCreate(32, 16);
  c.AddDrawLine(-5, 5, 37, 5, 255, 0, 0, 9);
  c.AddDrawLine(0, 0, 82, 26, 0, 255, 0, 200);  // drawn as (0, 0) to (31, 15) after the clamp
  c.AddDrawLine(3, 15, 3, 10, 0, 0, 255, 7);
  ASSERT_TRUE(c.Build());
  const std::vector<int> row = Red(c, 5, 0, 31);
  EXPECT_EQ(row.front(), 255);
  EXPECT_EQ(row.back(), 255);
  EXPECT_EQ(Pixel(c, 20, 5)[3], 9);
  // x-major: y = (x x (15 x 256 / 31)) >> 8, so (31, 14) and never (31, 9).
  EXPECT_EQ(Pixel(c, 31, 14)[1], 255);
  EXPECT_EQ(Pixel(c, 31, 14)[3], 200);
  EXPECT_EQ(Pixel(c, 31, 9)[1], 0);
  EXPECT_EQ(Pixel(c, 16, 7)[1], 255);
  for (int32_t y = 10; y <= 15; ++y) EXPECT_EQ(Pixel(c, 3, y)[0], 255) << y;
  EXPECT_EQ(Pixel(c, 3, 9)[0], 0);
  EXPECT_TRUE(Log().empty());

  CConstructionSprite& miss = Make();
  miss.AddCreate(32, 16);
  miss.AddDrawLine(37, 0, 42, 5, 1, 2, 3, 4);
  CConstructionSprite& colourOnly = Make();
  colourOnly.AddCreatePixelOnly(32, 16);
  colourOnly.AddDrawLine(0, 0, 4, 0, 1, 2, 3, 4);
  EXPECT_FALSE(miss.Build());
  EXPECT_EQ(Log(), std::vector<std::string>{
                       common::FormatString(m::kStepLinePixelFailed, 37, 0, 42, 5, 1, 2, 3, 4)});
  EXPECT_FALSE(colourOnly.Build());
  EXPECT_EQ(Pixel(colourOnly, 4, 0)[2], 1);  // the colour line is drawn first
  EXPECT_EQ(Log(), std::vector<std::string>{
                       common::FormatString(m::kStepLineAlphaFailed, 0, 0, 4, 0, 1, 2, 3, 4)});
}

TEST_F(ConstructionTest, CutCGsStretchOnlyWhenAskedAndTheSizesDiffer) {
  // "a" is 5 x 7: blue 200, green 10 x row, red 10 x column.
  struct Case {
    int32_t mode, width, height;
    int32_t farX, farY;  // the last pasted pixel
  };
  const Case cases[] = {{1, 10, 14, 9, 13}, {2, 10, 14, 9, 13}, {0, 10, 14, 4, 6},
                        {7, 10, 14, 4, 6},  {1, 5, 7, 4, 6},    {2, 5, 7, 4, 6}};
  for (const Case& k : cases) {
    CConstructionSprite& c = Make();
    c.AddCreate(16, 16);
    c.AddCopyCutCG("a", 1, 1, k.width, k.height, 0, 0, 5, 7, k.mode);
    ASSERT_TRUE(c.Build()) << k.mode;
    EXPECT_EQ(Pixel(c, 1 + k.farX, 1 + k.farY)[0], 200) << k.mode << " " << k.width;
    EXPECT_EQ(Pixel(c, 2 + k.farX, 1 + k.farY)[0], 0) << k.mode << " " << k.width;
    if (k.mode == 1 && k.width == 10) {
      EXPECT_EQ(Pixel(c, 10, 14), (std::vector<int>{200, 60, 40, 255}));  // nearest pixel
    }
  }
  CConstructionSprite& cut = Make();
  cut.AddCreate(16, 16);
  cut.AddDrawCutCG("a", -2, 0, 3, 2, 2, 3, 3, 2, 1);  // cut on the left, read from its column 0
  ASSERT_TRUE(cut.Build());
  EXPECT_EQ(Pixel(cut, 0, 0), (std::vector<int>{199, 29, 19, 255}));  // blended at 255
  CConstructionSprite& empty = Make();
  empty.AddCreate(16, 16);
  empty.AddDrawCutCG("", 0, 0, 4, 4, 0, 0, 4, 4, 1);  // no sprite: nothing to paste
  empty.AddCopyCutCG("missing", 0, 0, 4, 4, 0, 0, 4, 4, 1);
  EXPECT_FALSE(empty.Build());
  const std::string line = common::FormatString(m::kStepCutCGFailed, 0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(Log(), (std::vector<std::string>{line, line}));
}

TEST_F(ConstructionTest, TextMovesThePenAndRunsOfBarsBecomeOneBar) {
  partstest::BoxGlyphs glyphs;
  partsengine::SetTextGlyphSource(&glyphs);
  const std::string bars = partstest::kBar + partstest::kBar + partstest::kBar;
  partsengine::TextFont font;
  font.color[3] = 7;
  CConstructionSprite& c = Make();
  c.AddCreate(64, 48);
  c.AddDrawText(1, 2, "ab\ncd", 2, 3, font);  // boxes 10 x 16 of grey 90; line height 16
  c.AddCopyText(0, 40, bars + "x", 4, 0, font);
  ASSERT_TRUE(c.Build());
  EXPECT_EQ(glyphs.sizes, (std::vector<int32_t>{16, 16}));
  EXPECT_EQ(glyphs.rendered, (std::vector<std::string>{"a", "b", "c", "d", "x"}));
  EXPECT_EQ(glyphs.dashes, (std::vector<std::pair<int32_t, int32_t>>{{3 * 16 + 2 * 4, 16}}));
  EXPECT_EQ(Red(c, 21, 0, 1), (std::vector<int>{0, 89}));           // c at (1, 2 + 16 + 3)
  EXPECT_EQ(Red(c, 21, 10, 13), (std::vector<int>{89, 0, 0, 89}));  // d after 2 of space
  EXPECT_EQ(Red(c, 20, 1, 1), (std::vector<int>{0}));
  EXPECT_EQ(Red(c, 40, 55, 60), (std::vector<int>{90, 0, 0, 0, 0, 90}));  // x at 56 + 4
  EXPECT_TRUE(Log().empty());

  CConstructionSprite& failed = Make();
  failed.AddCreate(8, 8);
  const std::string twoBars = "a" + partstest::kBar + partstest::kBar;
  failed.AddDrawText(1, 1, twoBars, -32, 0, font);  // a bar 2 x 16 - 32 wide
  EXPECT_FALSE(failed.Build());
  EXPECT_EQ(Log(), std::vector<std::string>{
                       common::FormatString(m::kStepTextFailed, 1, 1, twoBars.c_str())});
}

// A build asks before each step and every 256 characters of a text step. Stopped at
// any of its asks it answers false and leaves no sprite, whatever an earlier build
// left; the text draws no character past the ask that stopped it; and the next build
// of the same list draws what a build never stopped draws.
TEST_F(ConstructionTest, ABuildStoppedAtAnyAskLeavesNoSpriteAndTheNextDrawsWhole) {
  partstest::BoxGlyphs glyphs;
  partsengine::SetTextGlyphSource(&glyphs);
  const partsengine::TextFont font;
  const auto record = [&](CConstructionSprite& c) {
    c.AddCreate(32, 16);
    c.AddFill(0, 0, 32, 16, 10, 20, 30);
    c.AddDrawText(0, 0, std::string(600, 'a') + "\n" + partstest::kBar + "b", 0, 0, font);
    c.AddFill(4, 4, 2, 2, 200, 0, 0);
  };
  const auto pixels = [](CConstructionSprite& c) {
    std::vector<int> all;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 32; ++x)
        for (int value : Pixel(c, x, y)) all.push_back(value);
    return all;
  };
  CConstructionSprite& reference = Make();
  record(reference);
  int asks = 0;
  ASSERT_TRUE(reference.Build([&] { return ++asks < 0; }));
  EXPECT_EQ(asks, 4 + 2);  // the steps, and the text's 256th and 512th characters
  const std::vector<int> whole = pixels(reference);
  EXPECT_EQ(Pixel(reference, 4, 4), (std::vector<int>{0, 0, 200, 255}));

  for (int stopAt = 1; stopAt <= asks; ++stopAt) {
    SCOPED_TRACE(testing::Message() << "stopped at ask " << stopAt);
    CConstructionSprite& c = Make();
    record(c);
    ASSERT_TRUE(c.Build());
    c.ClearChanged();
    glyphs.rendered.clear();
    int asked = 0;
    EXPECT_FALSE(c.Build([&] { return ++asked == stopAt; }));
    EXPECT_EQ(asked, stopAt);
    EXPECT_FALSE(c.HasContent());
    EXPECT_EQ(c.GetSpriteNumber(), -1);
    EXPECT_TRUE(c.IsChanged());
    // Stopped at the text's asks: the characters before them only.
    if (stopAt == 4) {
      EXPECT_EQ(glyphs.rendered.size(), 255u);
    } else if (stopAt == 5) {
      EXPECT_EQ(glyphs.rendered.size(), 511u);
    }
    for (int again = 0; again < 2; ++again) {
      ASSERT_TRUE(c.Build());
      ASSERT_TRUE(c.HasContent());
      EXPECT_EQ(pixels(c), whole);
    }
  }
  EXPECT_TRUE(Log().empty());
}

TEST_F(ConstructionTest, TheStepListAndTheShownArea) {
  CConstructionSprite& c = Make();
  for (int i = 0; i < 10; ++i) c.AddFill(i, 0, 1, 1, 1, 1, 1);
  EXPECT_FALSE(c.Build());  // fills before any surface fail without a line
  EXPECT_TRUE(Log().empty());
  c.AddCreate(20, 10);
  EXPECT_EQ(c.StepCount(), 1);
  for (int32_t index : {-1, 1, 5}) EXPECT_EQ(c.GetStep(index).kind, partsengine::kStepNone);
  EXPECT_EQ(c.GetStep(0).width, 20);
  ASSERT_TRUE(c.Build());
  const int32_t sprite = c.GetSpriteNumber();
  EXPECT_GE(sprite, base_);
  c.ClearSteps();
  c.ClearChanged();
  EXPECT_TRUE(c.Build());  // nothing recorded: the old sprite and flag stay
  EXPECT_EQ(c.GetSpriteNumber(), sprite);
  EXPECT_FALSE(c.IsChanged());

  c.SetSurfaceArea(2, 3, -1, 4);
  EXPECT_FALSE(c.IsChanged());
  c.SetSurfaceArea(10, 0, 50, 0);
  EXPECT_TRUE(c.IsChanged());
  c.Build(7, 8, 5, 1, 1, 0, 0, 0);
  const fenno::CSpriteRecord* record = fenno::FindSprite(sprite, View().current);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->x, 7 - 5);  // the visible 10 x 0 centred
  EXPECT_EQ(record->y, 8);
  EXPECT_EQ(c.GetWidth(), 20);
  EXPECT_EQ(c.GetOriginX(7, 8, 5, 1, 1, 0, 0, 0), 2);
}

TEST_F(ConstructionTest, SavedListsLoadBackWithOpaqueFonts) {
  partstest::BoxGlyphs glyphs;
  partsengine::SetTextGlyphSource(&glyphs);
  partsengine::TextFont font = partsengine::MakeTextFont(3, 20, 1, 2, 3, 0.5f, 1.5f, 4, 5, 6);
  font.color[3] = 9;
  font.edgeColor[3] = 0;
  CConstructionSprite& c = Make();
  c.AddCreate(16, 16);
  c.AddFill(1, 2, 3, 4, 5, 6, 7);
  c.AddFillAlphaColor(1, 2, 3, 4, 5, 6, 7, 8);
  c.AddFillAMap(1, 2, 3, 4, 5);
  c.AddFillWithAlpha(1, 2, 3, 4, 5, 6, 7, 8);
  c.AddDrawText(1, 2, "ab", 3, 4, font);
  c.AddCopyText(2, 1, "c", 0, 0, font);
  c.AddFillGradationHorizon(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  c.AddDrawRect(1, 2, 3, 4, 5, 6, 7);
  c.AddDrawCutCG("b", 1, 2, 3, 4, 0, 0, 2, 2, 2);
  c.AddCopyCutCG("a", 1, 2, 5, 7, 0, 0, 5, 7, 0);
  c.AddGrayFilter(1, 2, 3, 4, true);
  c.AddAddFilter(1, 2, 3, 4, 5, 6, 7, false);
  c.AddMulFilter(1, 2, 3, 4, 5, 6, 7, true);
  c.AddDrawLine(1, 2, 3, 4, 5, 6, 7, 8);
  c.SetSurfaceArea(1, 2, 3, 4);
  fileimage::CFileImageMaker maker;
  ASSERT_TRUE(c.Save(maker));
  const std::vector<uint8_t> bytes = maker.bytes;

  CConstructionSprite& back = Make();
  auto cursor = common::FileImageCursor::Over(bytes);
  ASSERT_TRUE(back.Load(cursor));
  EXPECT_TRUE(back.HasContent());  // built on load
  EXPECT_EQ(back.Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
  ASSERT_EQ(back.StepCount(), 15);
  for (int32_t i : {5, 6}) {
    const ConstructionStep step = back.GetStep(i);
    EXPECT_EQ(step.font.color[3], 255);
    EXPECT_EQ(step.font.edgeColor[3], 255);
    EXPECT_EQ(step.font.edgeColor[2], 6);
    EXPECT_EQ(step.font.boldWeight, 0.5f);
  }
  EXPECT_EQ(back.GetStep(5).text, "ab");
  EXPECT_EQ(back.GetStep(9).cgName, "b");
  EXPECT_EQ(back.GetStep(9).stretchMode, 2);
  EXPECT_TRUE(back.GetStep(11).wholeSurface);
  EXPECT_EQ(back.GetStep(14).y2, 4);
  fileimage::CFileImageMaker again;
  back.Save(again);
  EXPECT_EQ(again.bytes, bytes);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto shortCursor = common::FileImageCursor::Over(bytes.data(), cut);
    EXPECT_FALSE(Make().Load(shortCursor)) << cut;
  }
  // A width of -1 keeps the area set before; an unknown kind reads nothing.
  fileimage::CFileImageMaker odd;
  for (int32_t v : {2, 99, 0, 4, 4, 0, 0, -1, 5}) odd.WriteInt32(v);
  CConstructionSprite& kept = Make();
  kept.SetSurfaceArea(6, 6, 6, 6);
  auto oddCursor = common::FileImageCursor::Over(odd.bytes);
  ASSERT_TRUE(kept.Load(oddCursor));
  EXPECT_EQ(kept.Area(), (partsengine::SurfaceArea{6, 6, 6, 6}));
  EXPECT_EQ(kept.GetStep(0).kind, partsengine::kStepNone);
  EXPECT_EQ(kept.GetWidth(), 4);
  Log();
}

}  // namespace

namespace {

uintptr_t Word(int32_t value) {
  return static_cast<uint32_t>(value);
}

uintptr_t FloatWord(float value) {
  return std::bit_cast<uint32_t>(value);
}

// The script functions record steps in the order of their arguments and build them.
TEST_F(ConstructionTest, ScriptFunctionsRecordAndBuildSteps) {
  partstest::BoxGlyphs glyphs;
  partsengine::SetTextGlyphSource(&glyphs);
  common::CStringWrapper cg("a"), text("hi");
  const uintptr_t cgWord = reinterpret_cast<uintptr_t>(static_cast<IString*>(&cg));
  const uintptr_t textWord = reinterpret_cast<uintptr_t>(static_cast<IString*>(&text));
  const struct {
    uint32_t number;
    std::vector<uintptr_t> words;
    int32_t result;
  } kCalls[] = {
      {74, {1, 0, 0, 1, 1, 1, 2, 3, 1}, 1},  // a CG state becomes a construction
      {71, {1, 32, 16, 1}, 1},               // and Create starts the list again
      {75, {1, 0, 0, 2, 2, 1, 2, 3, 4, 1}, 1},
      {76, {1, 0, 0, 2, 2, 5, 1}, 1},
      {77, {1, 0, 0, 2, 2, 1, 2, 3, 4, 1}, 1},
      {78, {1, 0, 0, 2, 4, 0, 0, 0, 255, 0, 0, 1}, 1},
      {79, {1, 0, 0, 2, 2, 9, 9, 9, 1}, 1},
      {80, {1, cgWord, 1, 2, 10, 14, 0, 0, 5, 7, 1, 1}, 1},
      {81, {1, 0, 1, 2, 10, 14, 0, 0, 5, 7, 1, 1}, 0},  // no name object: no step
      {81, {1, cgWord, 20, 0, 5, 7, 0, 0, 5, 7, 2, 1}, 1},
      {82, {1, 0, 0, 1, 1, 2, 1}, 1},  // bool 2 is true
      {83, {1, 0, 0, 1, 1, 1, 2, 3, 0, 1}, 1},
      {84, {1, 0, 0, 1, 1, 1, 2, 3, 0, 1}, 1},
      {85, {1, 0, 0, 9, 9, 1, 2, 3, 4, 1}, 1},
      {87,
       {1, 3, 4, textWord, 2, 16, Word(300), 5, Word(-6), FloatWord(1.5f), 7, 8, 9, FloatWord(0.5f),
        11, 12, 1},
       1},
      {88, {1, 3, 4, textWord, 2, 16, 1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 1}, 1},
      {73, {1, 0, 1}, 0},
      {86, {1, 1}, 1},
      {89, {1, 1, 2, Word(-3), 4, 1}, 1},  // a negative value: the area stays
      {86, {1, 7}, 0},                     // no state 7
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(testing::Message() << c.number);
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < c.words.size(); ++i) block.words[i] = c.words[i];
    uintptr_t result = 0xA5A5;
    ASSERT_TRUE(partsengine::DispatchPartsEngine(c.number, &block, &result));
    EXPECT_EQ(static_cast<int32_t>(result), c.result);
  }
  ASSERT_EQ(Part(1).GetContent(1)->GetType(), partsengine::kContentConstruction);
  auto& content = *static_cast<CConstructionSprite*>(Part(1).GetContent(1));
  std::vector<int32_t> kinds;
  for (int32_t i = 0; i < content.StepCount(); ++i) kinds.push_back(content.GetStep(i).kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 7, 8}));
  const ConstructionStep cut = content.GetStep(6);
  EXPECT_EQ((std::vector<int32_t>{cut.x, cut.y, cut.width, cut.height, cut.sourceX, cut.sourceY,
                                  cut.sourceWidth, cut.sourceHeight, cut.stretchMode}),
            (std::vector<int32_t>{1, 2, 10, 14, 0, 0, 5, 7, 1}));
  EXPECT_EQ(cut.cgName, "a");
  const ConstructionStep drawText = content.GetStep(12);
  EXPECT_EQ(drawText.text, "hi");
  EXPECT_EQ((std::vector<int32_t>{drawText.x, drawText.y, drawText.charSpace, drawText.lineSpace}),
            (std::vector<int32_t>{3, 4, 11, 12}));
  EXPECT_EQ((std::vector<int32_t>{drawText.font.type, drawText.font.size, drawText.font.color[0],
                                  drawText.font.color[1], drawText.font.color[2],
                                  drawText.font.edgeColor[0], drawText.font.edgeColor[2]}),
            (std::vector<int32_t>{2, 16, 255, 5, 0, 7, 9}));
  EXPECT_EQ(drawText.font.boldWeight, 1.5f);
  EXPECT_EQ(drawText.font.edgeWeight, 0.5f);
  EXPECT_TRUE(content.GetStep(8).wholeSurface);
  EXPECT_EQ(content.GetStep(11).x2, 9);
  EXPECT_EQ(content.GetWidth(), 32);
  EXPECT_EQ(content.Area(), (partsengine::SurfaceArea{}));
  // The stretched cut's bottom-left pixel (200, 60, 0) blended in, then the whole
  // surface turned grey.
  const int grey = (601 * 59 + 117 * 199) >> 10;
  EXPECT_EQ(Pixel(content, 1, 15), (std::vector<int>{grey, grey, grey, 255}));
  EXPECT_TRUE(Log().empty());

  const struct {
    uint32_t number;
    std::vector<uintptr_t> words;
  } kLater[] = {{89, {1, 1, 2, 3, 4, 1}}, {70, {1, 1}}, {86, {1, 1}}};
  for (const auto& c : kLater) {
    trov3vm::HLLArgumentBlock block;
    for (size_t i = 0; i < c.words.size(); ++i) block.words[i] = c.words[i];
    uintptr_t result = 0;
    ASSERT_TRUE(partsengine::DispatchPartsEngine(c.number, &block, &result));
    EXPECT_EQ(result, 1u) << c.number;
  }
  EXPECT_EQ(content.StepCount(), 0);
  EXPECT_EQ(content.Area(), (partsengine::SurfaceArea{1, 2, 3, 4}));
  EXPECT_EQ(content.GetWidth(), 32);  // an empty list builds nothing new
}

}  // namespace
