/*
 * Draws small sprite tables onto a 200 by 100 target and checks the resulting pixels, the choice
 * of pixel routine and the renderer's two pixel counters. A fixture owns the view state, the
 * renderer and the target; tests put sprites into the current table by number, adjust the records
 * directly, draw, then read pixels back. The counters start afresh with a counted draw, so
 * expectations describe the last such draw, and the clearing of the target counts as copied
 * pixels. A fake transition stands in for the real one where two views are drawn at once.
 */
#include "sprite/view_drawing.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "sprite/pixel_routines.h"
#include "tests/sprite/sprite_test_support.h"

namespace {

using fenno::CSpriteRecord;
using fenno::CSpriteViewState;
using spritetest::Bgra;
using spritetest::GetPixel;
using spritetest::Kind;
using spritetest::SetPixel;

// The target starts with alpha 77, a value the sprites here don't use, so a pixel still reading 77
// shows that its alpha was not overwritten.
class ViewDrawingTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    view_ = std::make_unique<CSpriteViewState>(factory_, graph_);
    renderer_ = std::make_unique<fenno::CSoftwareRenderer>();
    renderer_->graph = graph_;
    target_ = Make(Kind::kWithAlpha, 200, 100, {1, 2, 3, 77});
  }
  // The base class supplies the factory and graph that the view and renderer were built on, so
  // what uses them goes first and the base's TearDown runs last.
  void TearDown() override {
    target_->Release();
    renderer_.reset();
    view_.reset();
    SpriteTest::TearDown();
  }

  // Creates or replaces the sprite `number` in the current table and returns its record for
  // further changes. Tests keep this pointer while they add other sprites, so they rely on records
  // staying where they are as the table grows.
  CSpriteRecord* Sprite(int32_t number, int32_t x, int32_t y, Kind kind, int32_t w, int32_t h,
                        Bgra fill) {
    ISurface* s = Make(kind, w, h, fill);
    EXPECT_TRUE(fenno::SetSpriteSurfaceByNumber(number, s, *view_));
    // Gives up the reference from Make; from here the surface lives on through the record, which
    // later draws read it from.
    s->Release();
    CSpriteRecord* r = fenno::FindSprite(number, view_->current);
    r->x = x;
    r->y = y;
    return r;
  }

  // The offset is added to sprite positions: a sprite at x 5 drawn with viewX 1 starts at target
  // column 6.
  void Draw(int32_t viewX = 0, int32_t viewY = 0) {
    fenno::DrawSpriteView(*renderer_, target_, viewX, viewY, view_->current);
  }

  std::unique_ptr<CSpriteViewState> view_;
  std::unique_ptr<fenno::CSoftwareRenderer> renderer_;
  ISurface* target_ = nullptr;
};

TEST_F(ViewDrawingTest, AnEmptyTableClearsTheColourAndCountsTheTarget) {
  for (bool sse2 : {false, true}) {
    renderer_->useSSE2 = sse2;
    // The offset must not shift the clearing: both corners are checked. The second pass expects
    // the same 20000, which holds only if the counters are not added up from draw to draw.
    Draw(5, 5);
    for (auto [x, y] : {std::pair{0, 0}, {199, 99}, {57, 33}}) {
      EXPECT_EQ(GetPixel(target_, x, y), (Bgra{0, 0, 0, 77}));  // alpha kept
    }
    EXPECT_EQ(renderer_->copiedPixels, 200 * 100);
    EXPECT_EQ(renderer_->blendedPixels, 0);
  }
}

TEST_F(ViewDrawingTest, EachSpriteGoesToTheRoutineOfItsMethodAndKey) {
  // One sprite over a grey target pixel, compared with the formulas of its routine.
  struct Case {
    const char* what;
    // 0 copies or blends, 1 adds, 2 multiplies and 3 screens. Any other number leaves the pixels
    // alone, yet the sprite's area is still counted.
    int32_t method;
    int32_t rate;
    Kind kind;
    Bgra source;
    int32_t multiply[3];
    int32_t add[4];
    int32_t clipperAlpha;  // -1: no clipper
    // Additive saturates: 200 + 100 gives 255. Multiply is (128 * 100) >> 8 = 50. Screen is s + d
    // - ((s * d) >> 8), so 100 over 100 gives 200 - 39 = 161, and 255 over 100 gives 256, held at
    // 255.
    Bgra expected;
    // Which counter gets the sprite's 8 pixels. Source alpha or a rate below 255 makes it blended;
    // a clipper or a method other than 0 does not by itself.
    bool blended;
  };
  // Alpha 9 differs from the sources' alphas, so the result tells whether a routine kept the
  // target's alpha (9) or brought its own (40 in the plain copy).
  const Bgra grey{100, 100, 100, 9};
  // Blending is (s * a + d * (256 - a)) >> 8, with the alphas multiplied together first. For
  // clipper, alpha and rate of 200 each, (200 * 200) >> 8 = 156, then (156 * 200) >> 8 = 121, and
  // (255 * 121 + 100 * 135) >> 8 = 173. Full alpha still loses one step: (255 * 255) >> 8 = 254.
  const Case cases[] = {
      {"copy",
       0,
       255,
       Kind::kPixelOnly,
       {10, 20, 30, 40},
       {255, 255, 255},
       {},
       -1,
       {10, 20, 30, 40},
       false},
      {"source alpha",
       0,
       255,
       Kind::kWithAlpha,
       {255, 0, 0, 255},
       {255, 255, 255},
       {},
       -1,
       {254, 0, 0, 9},
       true},
      {"rate",
       0,
       128,
       Kind::kPixelOnly,
       {0, 0, 0, 0},
       {255, 255, 255},
       {},
       -1,
       {50, 50, 50, 9},
       true},
      {"modulated copy",
       0,
       255,
       Kind::kPixelOnly,
       {255, 255, 255, 255},
       {255, 255, 255},
       {0, 0, 0, 1},
       -1,
       {254, 254, 254, 255},
       false},
      {"low bytes only",
       0,
       255,
       Kind::kPixelOnly,
       {10, 20, 30, 40},
       {511, 255, -1},
       {256, 0, 0, 0},
       -1,
       {10, 20, 30, 40},
       false},
      {"clipper, alpha, rate",
       0,
       200,
       Kind::kWithAlpha,
       {255, 255, 255, 200},
       {255, 255, 255},
       {},
       200,
       {173, 173, 173, 9},
       true},
      {"clipper alpha 0",
       2,
       255,
       Kind::kPixelOnly,
       {0, 0, 0, 0},
       {255, 255, 255},
       {},
       0,
       grey,
       false},
      {"additive",
       1,
       255,
       Kind::kPixelOnly,
       {200, 100, 0, 200},
       {255, 255, 255},
       {},
       -1,
       {255, 200, 100, 9},
       false},
      {"multiply",
       2,
       255,
       Kind::kPixelOnly,
       {255, 128, 0, 0},
       {255, 255, 255},
       {},
       -1,
       {99, 50, 0, 9},
       false},
      {"screen",
       3,
       255,
       Kind::kPixelOnly,
       {255, 0, 100, 0},
       {255, 255, 255},
       {},
       -1,
       {255, 100, 161, 9},
       false},
      {"no such method",
       5,
       255,
       Kind::kPixelOnly,
       {1, 1, 1, 1},
       {255, 255, 255},
       {},
       -1,
       grey,
       false},
      {"no such method, blended",
       -1,
       255,
       Kind::kWithAlpha,
       {1, 1, 1, 1},
       {255, 255, 255},
       {},
       -1,
       grey,
       true},
  };
  for (bool sse2 : {false, true}) {
    for (const Case& c : cases) {
      // Starts each case with an empty table, or the clipper 30 of an earlier case would still be
      // there.
      fenno::ClearSpriteTable(view_->current);
      // A grey backdrop, drawn first (z -1), 8 wide so the SSE2 forms are used.
      Sprite(20, 0, 0, Kind::kPixelOnly, 8, 1, grey)->z = -1;
      CSpriteRecord* r = Sprite(1, 0, 0, c.kind, 8, 1, c.source);
      r->drawMethod = c.method;
      r->blendRate = c.rate;
      fenno::SetSpriteMultiplyColor(*r, 255, 255, 255);
      // Written straight into the look's int fields, so values outside a byte, such as 511 and -1,
      // reach the drawing as they are.
      std::copy(c.multiply, c.multiply + 3, r->EditLook()->multiplyColor);
      std::copy(c.add, c.add + 4, r->EditLook()->addColor);
      if (c.clipperAlpha >= 0) {
        Sprite(30, 0, 0, Kind::kAlphaOnly, 8, 1, {0, 0, 0, static_cast<uint8_t>(c.clipperAlpha)})
            ->show = false;  // hidden clippers still clip
        r->alphaClipper = 30;
      }
      renderer_->useSSE2 = sse2;
      Draw();
      // Columns 0 and 7 are the two ends of the sprite, and column 8 is the first one past it,
      // which must show only the clearing.
      for (int32_t x : {0, 7})
        EXPECT_EQ(GetPixel(target_, x, 0), c.expected) << c.what << " sse2 " << sse2;
      EXPECT_EQ(GetPixel(target_, 8, 0), (Bgra{0, 0, 0, 77})) << c.what;
      EXPECT_EQ(renderer_->blendedPixels, c.blended ? 8 : 0) << c.what;
      // 20000 for the clearing, 8 for the opaque backdrop, and 8 more when the sprite itself is
      // not blended: 20016 or 20008.
      EXPECT_EQ(renderer_->copiedPixels, 200 * 100 + 8 + (c.blended ? 0 : 8)) << c.what;
    }
  }
}

// The key is a sum of bits: 1 for SSE2 with a width of at least 4, 2 for colour modulation, 4 for
// a clipper, 8 for a rate other than 255. The last case sets them together: 1 + 2 + 4 + 8 = 15.
TEST_F(ViewDrawingTest, RoutineKeyBits) {
  CSpriteRecord* r = Sprite(1, 0, 0, Kind::kPixelOnly, 8, 8, {});
  struct Case {
    bool sse2;
    int32_t w;
    bool clipped;
    int32_t rate;
    int32_t multiply[3];
    int32_t add[4];
    int32_t key;
  };
  const Case cases[] = {
      {false, 8, false, 255, {255, 255, 255}, {0, 0, 0, 0}, 0},
      {true, 4, false, 255, {255, 255, 255}, {0, 0, 0, 0}, 1},
      {true, 3, false, 255, {255, 255, 255}, {0, 0, 0, 0}, 0},  // too narrow for SSE2
      {false, 8, false, 255, {255, 255, 255}, {0, 0, 0, 1}, 2},
      {false, 8, false, 255, {255, 254, 255}, {0, 0, 0, 0}, 2},
      {false, 8, false, 255, {511, 255, -1}, {256, 512, 0, -256}, 0},  // low bytes only
      {false, 8, true, 255, {255, 255, 255}, {0, 0, 0, 0}, 4},
      {false, 8, false, 254, {255, 255, 255}, {0, 0, 0, 0}, 8},
      {false, 8, false, 511, {255, 255, 255}, {0, 0, 0, 0}, 8},  // the whole int32 compared
      {true, 5, true, 1, {0, 0, 0}, {0, 0, 0, 0}, 15},
  };
  for (const Case& c : cases) {
    // One record serves the whole table, so rate, multiply and add colours are set anew for each
    // case and nothing carries over.
    r->blendRate = c.rate;
    std::copy(c.multiply, c.multiply + 3, r->EditLook()->multiplyColor);
    std::copy(c.add, c.add + 4, r->EditLook()->addColor);
    EXPECT_EQ(fenno::SpriteRoutineKey(*r, c.sse2, c.w, c.clipped), c.key) << &c - cases;
  }
  // The surface's kind goes into the bits above these four: alpha only gives 16, and with the SSE2
  // bit 17.
  Sprite(2, 0, 0, Kind::kAlphaOnly, 1, 1, {});
  EXPECT_EQ(fenno::SpriteRoutineKey(*fenno::FindSprite(2, view_->current), true, 4, false), 17);
}

TEST_F(ViewDrawingTest, SpritesAreDrawnInZThenYThenXOrder) {
  // Three 4 x 4 opaque sprites overlapping at (3, 3): the last drawn shows there.
  struct Case {
    int32_t z[3], y[3], x[3];
    uint8_t top;  // blue of the sprite on top
  };
  // A larger z, then y, then x is drawn later and so ends on top. The INT_MIN and INT_MAX case
  // needs a real comparison: their difference does not fit in an int32, so ordering by subtraction
  // could go wrong.
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1}, {{0, 0, 0}, {0, 2, 1}, {0, 0, 0}, 2},
      {{0, 0, 0}, {0, 0, 0}, {3, 1, 2}, 1}, {{-5, INT_MIN, INT_MAX}, {0, 0, 0}, {0, 0, 0}, 3},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 3},  // all equal: ascending number
  };
  for (const Case& c : cases) {
    fenno::ClearSpriteTable(view_->current);
    for (int i = 0; i < 3; ++i) {
      // Blue is the sprite's own number, so the pixel read back names the sprite drawn last.
      const uint8_t blue = static_cast<uint8_t>(i + 1);
      CSpriteRecord* r = Sprite(i + 1, 0, 0, Kind::kPixelOnly, 4, 4, {blue, 0, 0, 255});
      r->z = c.z[i];
      // Every position keeps pixel (3, 3) inside all three.
      r->y = c.y[i];
      r->x = c.x[i];
    }
    Draw();
    EXPECT_EQ(GetPixel(target_, 3, 3).b, c.top) << &c - cases;
  }
}

// The sprites with a surface stand side by side in 4-pixel steps, so each probe at x 0, 4, 8 and
// 12 belongs to one of them. Only sprite 4 is drawn, hence 16 pixels beyond the clearing.
TEST_F(ViewDrawingTest, HiddenRatelessAndSurfacelessSpritesAreNeitherDrawnNorCounted) {
  Sprite(1, 0, 0, Kind::kPixelOnly, 4, 4, {9, 9, 9, 9})->show = false;
  Sprite(2, 4, 0, Kind::kPixelOnly, 4, 4, {9, 9, 9, 9})->blendRate = 0;
  ASSERT_NE(fenno::GetOrCreateSprite(3, *view_), nullptr);
  CSpriteRecord* clippedByNothing = Sprite(4, 8, 0, Kind::kPixelOnly, 4, 4, {5, 5, 5, 5});
  clippedByNothing->alphaClipper = 99;  // no such sprite: unclipped
  CSpriteRecord* clippedByEmpty = Sprite(5, 12, 0, Kind::kPixelOnly, 4, 4, {6, 6, 6, 6});
  clippedByEmpty->alphaClipper = 3;  // a sprite without surface: not drawn
  Draw();
  EXPECT_EQ(GetPixel(target_, 0, 0), (Bgra{0, 0, 0, 77}));
  EXPECT_EQ(GetPixel(target_, 4, 0), (Bgra{0, 0, 0, 77}));
  EXPECT_EQ(GetPixel(target_, 8, 0), (Bgra{5, 5, 5, 5}));
  EXPECT_EQ(GetPixel(target_, 12, 0), (Bgra{0, 0, 0, 77}));
  EXPECT_EQ(renderer_->copiedPixels, 200 * 100 + 16);
  EXPECT_EQ(renderer_->blendedPixels, 0);
}

TEST_F(ViewDrawingTest, ClipperWithAViewOffsetMasksFromItsOwnPosition) {
  // The clipper's columns 0..9 are opaque, 10..19 hold their column number as alpha.
  CSpriteRecord* clipper = Sprite(2, 100, 0, Kind::kAlphaOnly, 20, 4, {0, 0, 0, 255});
  for (int32_t x = 10; x < 20; ++x) {
    for (int32_t y = 0; y < 4; ++y)
      SetPixel(clipper->surface, x, y, {0, 0, 0, static_cast<uint8_t>(x * 10)});
  }
  clipper->show = false;
  CSpriteRecord* r = Sprite(1, 100, 0, Kind::kPixelOnly, 30, 4, {255, 255, 255, 255});
  r->alphaClipper = 2;
  // The offset moves the sprite but not its clipper: the sprite covers 110 to 139 while the
  // clipper stays at 100 to 119. They share columns 110 to 119, which meet clipper columns 10 to
  // 19.
  Draw(10, 0);
  for (int32_t x = 95; x < 110; ++x) EXPECT_EQ(GetPixel(target_, x, 1), (Bgra{0, 0, 0, 77})) << x;
  for (int32_t x = 110; x < 120; ++x) {
    // Over black only the source term remains. At x 110 the clipper's alpha is 100, giving (255 *
    // 100) >> 8 = 99.
    const uint8_t c = static_cast<uint8_t>((255 * (x - 100) * 10) >> 8);
    EXPECT_EQ(GetPixel(target_, x, 1), (Bgra{c, c, c, 77})) << x;
  }
  EXPECT_EQ(GetPixel(target_, 120, 1), (Bgra{0, 0, 0, 77}));  // past the clipper
  // Only the 10 by 4 overlap is counted, and as copied, although the clipper mixes these pixels
  // and keeps the target's alpha.
  EXPECT_EQ(renderer_->copiedPixels, 200 * 100 + 10 * 4);

  // A clipper partly off the target still lines up with its own pixels.
  clipper->x = -15;
  // With the clipper at -15, target column 0 meets its column 15 (alpha 150) and column 4 its
  // column 19 (alpha 190). Column 5 is past its right edge, though the sprite reaches column 9.
  r->x = -20;
  Draw(0, 0);
  EXPECT_EQ(GetPixel(target_, 0, 0).b, (255 * 150) >> 8);
  EXPECT_EQ(GetPixel(target_, 4, 0).b, (255 * 190) >> 8);
  EXPECT_EQ(GetPixel(target_, 5, 0).b, 0);
}

TEST_F(ViewDrawingTest, SurfaceAreaPicksTheSourceRectangle) {
  // Source pixel (x, y) holds blue x, green y.
  ISurface* s = Make(Kind::kPixelOnly, 20, 20);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x)
      SetPixel(s, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 1, 255});
  }
  ASSERT_TRUE(fenno::SetSpriteSurfaceByNumber(1, s, *view_));
  s->Release();
  CSpriteRecord* r = fenno::FindSprite(1, view_->current);
  r->x = 50;
  r->y = 30;
  struct Case {
    fenno::SpriteRect area;
    int32_t w, h;  // drawn; 0 nothing
    uint8_t firstBlue, firstGreen;
  };
  // An all-zero area means the whole surface. A negative start moves to 0 without shortening the
  // width, so -5 with width 10 still draws 10 columns, but an area ending at or before 0 draws
  // nothing (-10 + 5). The right side is cut at the surface: 15 + 10 leaves 5. The INT_MAX case
  // has a right edge that does not fit in an int32.
  const Case cases[] = {
      {{-5, 0, 10, 10}, 10, 10, 0, 0},
      {{0, 0, 0, 0}, 20, 20, 0, 0},
      {{0, 0, 10, 0}, 0, 0, 0, 0},
      {{3, 4, 5, 6}, 5, 6, 3, 4},
      {{15, 15, 10, 10}, 5, 5, 15, 15},
      {{20, 0, 5, 5}, 0, 0, 0, 0},
      {{-10, 0, 5, 5}, 0, 0, 0, 0},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0, 0, 0},
      {{INT_MIN, 0, INT_MAX, 5}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    r->EditLook()->surfaceArea = c.area;
    // Clearing keeps alpha, so without this the 255 left by one case would fail the background
    // check of the next.
    graph_->FillAlpha(target_, 0, 0, 200, 100, 77);  // copies bring their own alpha
    Draw();
    const int32_t at = &c - cases;
    EXPECT_EQ(renderer_->copiedPixels, 200 * 100 + c.w * c.h) << at;
    if (c.w == 0) {
      EXPECT_EQ(GetPixel(target_, 50, 30), (Bgra{0, 0, 0, 77})) << at;
      continue;
    }
    EXPECT_EQ(GetPixel(target_, 50, 30), (Bgra{c.firstBlue, c.firstGreen, 1, 255})) << at;
    // The far corner proves the size and the start together: for {3, 4, 5, 6} target pixel (54,
    // 35) holds blue 7 and green 9.
    EXPECT_EQ(GetPixel(target_, 50 + c.w - 1, 30 + c.h - 1),
              (Bgra{static_cast<uint8_t>(c.firstBlue + c.w - 1),
                    static_cast<uint8_t>(c.firstGreen + c.h - 1), 1, 255}))
        << at;
    EXPECT_EQ(GetPixel(target_, 50 + c.w, 30), (Bgra{0, 0, 0, 77})) << at;
  }
}

TEST_F(ViewDrawingTest, SpritesAtTheEndsOfInt32AreClippedAway) {
  Sprite(1, INT_MAX - 2, 0, Kind::kPixelOnly, 8, 8, {9, 9, 9, 9});
  Sprite(2, INT_MIN + 2, INT_MIN, Kind::kPixelOnly, 8, 8, {9, 9, 9, 9});
  Draw(INT_MAX, -5);
  // Sums wrapped to 32 bits would bring sprite 2 back to (2, 0), inside the target, and count 64
  // pixels. The counters checked below are those of this draw.
  Draw(INT_MIN, INT_MIN);
  EXPECT_EQ(renderer_->copiedPixels, 200 * 100);
  EXPECT_EQ(renderer_->blendedPixels, 0);
}

TEST_F(ViewDrawingTest, FreeQuadsGoToTheQuadRendererAndAreNeverCounted) {
  std::vector<std::string> log;
  // The sink refers to the local log, so it is taken off again once drawing is done. An empty log
  // shows that the quad without a surface is passed over silently.
  common::SetLogViewerSink([&log](std::string_view line) { log.emplace_back(line); });
  CSpriteRecord* quad = Sprite(7, 0, 0, Kind::kPixelOnly, 8, 8, {9, 9, 9, 9});
  quad->transformMode = fenno::kTransformQuad;
  // An 8 x 8 square that the view offset (5, 2) moves to (10, 20): an opaque copy.
  const float xy[8] = {5, 18, 13, 18, 5, 26, 13, 26};
  for (int i = 0; i < 4; ++i) quad->EditLook()->corners[i] = {xy[2 * i], xy[2 * i + 1], 0, 1};
  ASSERT_NE(fenno::GetOrCreateSprite(8, *view_), nullptr);
  fenno::FindSprite(8, view_->current)->transformMode = fenno::kTransformQuad;  // no surface
  Draw(5, 2);
  common::SetLogViewerSink(nullptr);
  EXPECT_TRUE(log.empty());
  // The quad's 64 pixels appear in neither counter; 20000 is the clearing alone.
  EXPECT_EQ(renderer_->copiedPixels, 200 * 100);
  EXPECT_EQ(renderer_->blendedPixels, 0);
  EXPECT_EQ(GetPixel(target_, 0, 0), (Bgra{0, 0, 0, 77}));
  EXPECT_EQ(GetPixel(target_, 10, 20), (Bgra{9, 9, 9, 9}));
  EXPECT_EQ(GetPixel(target_, 17, 27), (Bgra{9, 9, 9, 9}));
  EXPECT_EQ(GetPixel(target_, 18, 27), (Bgra{0, 0, 0, 77}));
  EXPECT_EQ(GetPixel(target_, 17, 28), (Bgra{0, 0, 0, 77}));
}

// Draws nothing itself; keeps what it was asked.
class FakeTransition final : public IViewTransition {
 public:
  // Borrows both surfaces without taking a reference; the test that made them releases them.
  FakeTransition(ISurface* current, ISurface* previous) : current_(current), previous_(previous) {}
  // Fixed answers instead of a count: the fakes live on the test's stack and must not delete
  // themselves.
  int32_t AddRef() override { return 2; }
  int32_t Release() override { return 1; }
  bool Init(int32_t, int32_t) override { return true; }
  bool Begin(int32_t) override { return true; }
  bool End() override { return true; }
  bool Draw(ISurface* target, float progress) override {
    drawnTarget = target;
    drawnProgress = progress;
    return answer;
  }
  ISurface* GetCurrentViewSurface() override { return current_; }
  ISurface* GetPreviousViewSurface() override { return previous_; }
  bool IsRunning() override { return true; }

  ISurface* drawnTarget = nullptr;
  float drawnProgress = -1;
  bool answer = true;

 private:
  ISurface* current_;
  ISurface* previous_;
};

TEST_F(ViewDrawingTest, TransitionDrawsBothViewsAndCountsTheCurrentOne) {
  // No transition has been set yet, so there is nothing to draw with and the answer is false.
  EXPECT_FALSE(fenno::DrawSoftwareTransition(*renderer_, target_, 0, 0, 0.5f, view_->current,
                                             view_->previous));
  ISurface* currentView = Make(Kind::kPixelOnly, 20, 10, {7, 7, 7, 7});
  ISurface* previousView = Make(Kind::kPixelOnly, 30, 10, {7, 7, 7, 7});
  FakeTransition transition(currentView, previousView);
  renderer_->transition = &transition;

  Sprite(1, 0, 0, Kind::kPixelOnly, 2, 2, {1, 1, 1, 1});
  // Copied before sprite 2 exists, so the previous view holds only sprite 1. Moving that one to x
  // 5 afterwards leaves the current table's record at 0.
  ASSERT_TRUE(fenno::CopySpriteTable(view_->previous, view_->current));
  fenno::FindSprite(1, view_->previous)->x = 5;
  Sprite(2, 2, 0, Kind::kWithAlpha, 3, 3, {255, 255, 255, 255});
  EXPECT_TRUE(fenno::DrawSoftwareTransition(*renderer_, target_, 1, 0, 0.25f, view_->current,
                                            view_->previous));
  EXPECT_EQ(transition.drawnTarget, target_);
  EXPECT_EQ(transition.drawnProgress, 0.25f);
  // With the offset of 1, sprite 1 lands at column 6 in the previous view and at column 1 in the
  // current one.
  EXPECT_EQ(GetPixel(previousView, 6, 0), (Bgra{1, 1, 1, 1}));
  EXPECT_EQ(GetPixel(previousView, 1, 0), (Bgra{0, 0, 0, 7}));
  EXPECT_EQ(GetPixel(currentView, 1, 0), (Bgra{1, 1, 1, 1}));
  EXPECT_EQ(GetPixel(currentView, 3, 0), (Bgra{254, 254, 254, 7}));
  // The current view alone: 200 for its clearing, 4 for sprite 1, and 9 blended for sprite 2. The
  // previous view's 300 cleared pixels are left out.
  EXPECT_EQ(renderer_->copiedPixels, 20 * 10 + 4);
  EXPECT_EQ(renderer_->blendedPixels, 9);

  // The transition's own failure is handed on to the caller, and so is a transition that has no
  // surfaces to draw the views on.
  transition.answer = false;
  EXPECT_FALSE(fenno::DrawSoftwareTransition(*renderer_, target_, 0, 0, 1.0f, view_->current,
                                             view_->previous));
  FakeTransition noSurfaces(nullptr, nullptr);
  renderer_->transition = &noSurfaces;
  EXPECT_FALSE(fenno::DrawSoftwareTransition(*renderer_, target_, 0, 0, 1.0f, view_->current,
                                             view_->previous));
  // The renderer outlives the fakes on this stack, so its pointer to them is dropped here.
  renderer_->transition = nullptr;
  currentView->Release();
  previousView->Release();
}

TEST_F(ViewDrawingTest, UncountedDrawingLeavesTheCountersOfTheLastCountedOne) {
  Sprite(1, 0, 0, Kind::kWithAlpha, 5, 5, {1, 1, 1, 1});
  ISurface* small = Make(Kind::kPixelOnly, 10, 10);
  fenno::DrawSpriteView(*renderer_, target_, 0, 0, view_->current);
  // The second counted draw replaces the first one's numbers: 10 * 10 cleared and 5 * 5 blended.
  fenno::DrawSpriteView(*renderer_, small, 0, 0, view_->current);
  EXPECT_EQ(renderer_->copiedPixels, 100);
  EXPECT_EQ(renderer_->blendedPixels, 25);
  fenno::DrawSpriteViewUncounted(*renderer_, target_, 0, 0, view_->current);
  // A counted draw of this target would have put 20000 here.
  EXPECT_EQ(renderer_->copiedPixels, 100);
  small->Release();
}

}  // namespace
