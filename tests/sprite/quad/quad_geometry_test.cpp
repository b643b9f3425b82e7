// Which pixels a quad covers and which texel each takes: the rectangle, the box
// bounds, the quads that draw nothing, the rotated inside test, corner 3, the
// perspective divide, and the key the dispatcher forms from a record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "sprite/quad/quad_routines.h"
#include "sprite/sprite_record.h"
#include "sprite/transformed_sprite.h"
#include "tests/sprite/quad/quad_test_support.h"

namespace {

using quadtest::GuardedSurface;

// A source whose texel (x, y) holds x in blue, y in green, 0x80 red and alpha 255.
void FillCoordinates(GuardedSurface& s) {
  for (int32_t y = 0; y < s.GetHeight(); ++y) {
    for (int32_t x = 0; x < s.GetWidth(); ++x) {
      // Each coordinate has one byte, so a source may be at most 256 texels on a side; a 257th row
      // would spill into red.
      s.Set(x, y, 0xFF800000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x));
    }
  }
}

// Written pixels are those whose alpha left 0 (every texel is opaque).
int32_t CountWritten(GuardedSurface& t, const std::function<bool(int32_t, int32_t)>& expect = {}) {
  // With no `expect` the function is empty and tests false, so the pixels are counted but not
  // checked one by one.
  int32_t n = 0;
  for (int32_t y = 0; y < t.GetHeight(); ++y) {
    for (int32_t x = 0; x < t.GetWidth(); ++x) {
      // The target has to start with alpha 0, or pixels no routine touched would count as written.
      const bool written = (t.Get(x, y) >> 24) != 0;
      n += written;
      if (expect) {
        EXPECT_EQ(written, expect(x, y)) << "pixel " << x << ", " << y;
      }
    }
  }
  return n;
}

// Corners run top-left, top-right, bottom-left, bottom-right. The texture is given for the first
// three alone, which fix the whole affine map; here 100 by 50 pixels take 100 by 50 texels, one to
// one.
constexpr float kRect[8] = {10, 20, 110, 20, 10, 70, 110, 70};
constexpr float kRectUv[6] = {0, 0, 100, 0, 0, 50};

TEST(QuadGeometryTest, RectangleWritesExactlyItsPixelsWithTheirTexels) {
  // The bits are 1 modulate, 2 bilinear, 8 the inside test and 16 perspective, so 26 is a filtered
  // perspective quad with the edge test. On an upright rectangle with equal w they all have to
  // give the same picture.
  for (int32_t key : {0, 1, 2, 8, 10, 16, 26}) {
    SCOPED_TRACE(key);
    GuardedSurface target(140, 100), source(100, 50);
    FillCoordinates(source);
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    quadtest::SetQuad(in, kRect, kRectUv);
    fenno::QuadRoutineTable[key](in);
    CountWritten(target,
                 [](int32_t x, int32_t y) { return x >= 10 && x < 110 && y >= 20 && y < 70; });
    for (int32_t y = 20; y < 70; ++y) {
      for (int32_t x = 10; x < 110; ++x) {
        // Pixel (47, 25) should take texel (37, 5). Rounding in the weights can leave U a hair
        // under 37, which truncates to 36, hence the tolerance of one.
        const uint32_t p = target.Get(x, y);
        // The modulated key lowers each byte by one at most.
        ASSERT_LE(std::abs(static_cast<int32_t>(p & 255) - (x - 10)), key == 1 ? 2 : 1) << x;
        ASSERT_LE(std::abs(static_cast<int32_t>(p >> 8 & 255) - (y - 20)), key == 1 ? 2 : 1) << y;
      }
    }
    EXPECT_TRUE(target.GuardsIntact());
  }
}

TEST(QuadGeometryTest, MirroredDegenerateAndFoldedQuadsDrawNothing) {
  struct Corners {
    const char* name;
    float xy[8];
  };
  // The first three cases fail on triangle 0, 1, 2: its doubled signed area is -5000 for the
  // swapped corners and 0 for the next two. The last two pass that check with 5000 and fail on
  // triangle 1, 3, 2, with -3000 and -5000. Both checks are needed to reject the whole list.
  const Corners cases[] = {
      {"corners 0 and 1 swapped", {110, 20, 10, 20, 10, 70, 110, 70}},
      {"a fresh record's corners", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"corner 2 on the top edge's line", {10, 20, 110, 20, 60, 20, 110, 70}},
      {"corner 3 folded over the diagonal", {10, 20, 110, 20, 10, 70, 30, 30}},
      {"corners 2 and 3 swapped", {10, 20, 110, 20, 110, 70, 10, 70}},
  };
  for (const Corners& c : cases) {
    for (int32_t key = 0; key < 128; ++key) {
      // Bit 4 selects the vector members, so this leaves 64 of the 128 keys.
      if (key & 4) continue;
      GuardedSurface target(140, 100), source(100, 50);
      FillCoordinates(source);
      fenno::QuadInputs in = quadtest::BaseInputs(target, source);
      quadtest::SetQuad(in, c.xy, kRectUv);
      fenno::QuadRoutineTable[key](in);
      ASSERT_EQ(CountWritten(target), 0) << c.name << ", key " << key;
    }
  }
}

TEST(QuadGeometryTest, BoxIsTruncatedAndClipped) {
  struct Box {
    const char* name;
    float xy[8];
    fenno::SpriteRect clip;
    int32_t left, right;  // written columns, right excluded
  };
  // Bounds are limited to the clip and then truncated, with the right one excluded. A right edge
  // at 110.5 becomes 110, so column 109 is the last one written; a left edge at 9.2 becomes 9, so
  // column 9 is written.
  const Box cases[] = {
      {"past the clip's left edge",
       {-20, 20, 110, 20, -20, 70, 110, 70},
       {30, 0, 140, 100},
       30,
       110},
      {"right edge at 110.5", {10, 20, 110.5f, 20, 10, 70, 110.5f, 70}, {0, 0, 140, 100}, 10, 110},
      {"past the clip's right edge", {10, 20, 130, 20, 10, 70, 130, 70}, {0, 0, 90, 100}, 10, 90},
      {"left edge within one pixel",
       {9.99f, 20, 110.3f, 20, 9.2f, 70, 110.9f, 70},
       {0, 0, 140, 100},
       9,
       110},
  };
  for (const Box& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedSurface target(140, 100), source(100, 50);
    FillCoordinates(source);
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    quadtest::SetQuad(in, c.xy, kRectUv);
    in.clip = c.clip;
    // Key 0 has no inside test and fills its whole box, which is what makes the box visible in the
    // written pixels.
    fenno::QuadRoutineTable[0](in);
    CountWritten(target, [&](int32_t x, int32_t y) {
      return x >= c.left && x < c.right && y >= 20 && y < 70;
    });
    // Pixel 9 of the last case maps just left of column 0 and takes column 0.
    if (c.left == 9) {
      // At row 40 the left edge lies at 9.99 - 0.4 * 0.79 = 9.674, so U at pixel 9 is about -0.67
      // and truncates to 0.
      EXPECT_EQ(target.Get(9, 40) & 255, 0u);
    }
  }
}

TEST(QuadGeometryTest, RotatedRoutinesDrawOnlyInsideTheEdges) {
  // A square standing on its corner, centred on (50, 50). Its area is 5000, half of its 100 by 100
  // box.
  const float diamond[8] = {50, 0, 100, 50, 0, 50, 50, 100};
  const float uv[6] = {0, 0, 60, 0, 0, 60};
  GuardedSurface source(60, 60);
  FillCoordinates(source);
  GuardedSurface boxed(110, 110), inside(110, 110);
  fenno::QuadInputs in = quadtest::BaseInputs(boxed, source);
  quadtest::SetQuad(in, diamond, uv);
  fenno::QuadRoutineTable[0](in);
  EXPECT_EQ(CountWritten(boxed, [](int32_t x, int32_t y) { return x < 100 && y < 100; }), 10000);
  // The inputs stay the same apart from the target, so a difference between the two pictures comes
  // from key bit 8.
  in.target = &inside;
  fenno::QuadRoutineTable[8](in);
  // Points well inside or well outside the diamond are decided; near its edges the
  // single-precision weights decide.
  const int32_t n = CountWritten(inside);
  for (int32_t y = 0; y < 110; ++y) {
    for (int32_t x = 0; x < 110; ++x) {
      // The diamond's edges are where this sum is 50. Sums of 49 and 50 are left undecided,
      // because rounding may put a weight on either side of zero there.
      const int32_t d = std::abs(x - 50) + std::abs(y - 50);
      if (d <= 48) {
        ASSERT_NE(inside.Get(x, y) >> 24, 0u) << x << ", " << y;
      }
      if (d >= 51) {
        ASSERT_EQ(inside.Get(x, y) >> 24, 0u) << x << ", " << y;
      }
      if (d <= 48) {
        // The inside test chooses which pixels are drawn and must not change the texel they take.
        ASSERT_EQ(inside.Get(x, y), boxed.Get(x, y)) << x << ", " << y;
      }
    }
  }
  // 4901 whole-number points have a sum of at most 49 and 5101 a sum of at most 50, so a right
  // count falls between these limits.
  EXPECT_GT(n, 4900);
  EXPECT_LT(n, 5300);
}

TEST(QuadGeometryTest, CornerThreeOnlyCutsTheTexture) {
  // Corners 0 to 2 are those of kRect, so the texture map is unchanged; corner 3 moves from (110,
  // 70) to (70, 45).
  const float trapezoid[8] = {10, 20, 110, 20, 10, 70, 70, 45};
  for (int32_t key : {8, 10, 24}) {
    SCOPED_TRACE(key);
    GuardedSurface source(100, 50);
    FillCoordinates(source);
    GuardedSurface whole(140, 100), cut(140, 100);
    fenno::QuadInputs in = quadtest::BaseInputs(whole, source);
    quadtest::SetQuad(in, kRect, kRectUv);
    fenno::QuadRoutineTable[key](in);
    in.target = &cut;
    quadtest::SetQuad(in, trapezoid, kRectUv);
    fenno::QuadRoutineTable[key](in);
    int32_t written = 0;
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 140; ++x) {
        // Pixels cut away have no texel to compare; the count below makes sure that enough pixels
        // were left.
        if (cut.Get(x, y) >> 24 == 0) continue;
        ++written;
        ASSERT_EQ(cut.Get(x, y), whole.Get(x, y)) << x << ", " << y;
      }
    }
    // Cut along 1 -> 3 and 3 -> 2: the corner at (110, 70) is gone.
    EXPECT_EQ(cut.Get(100, 65) >> 24, 0u);
    // At row 65 the diagonal from corner 1 to corner 2 is at x = 20, so pixel 15 belongs to
    // triangle 0, 1, 2, which moving corner 3 cannot cut.
    EXPECT_NE(cut.Get(15, 65) >> 24, 0u);
    // Triangle 0, 1, 2 covers 2500 and triangle 1, 3, 2 covers 250, so about 2750 pixels are
    // expected.
    EXPECT_GT(written, 2600);
    EXPECT_LT(written, 3000);
  }
}

TEST(QuadGeometryTest, PerspectiveDividesByTheWOfCornersZeroToTwo) {
  // A plane receding toward corner 2: halfway down, next to its left edge, V is a
  // fifth of the way; the affine routine puts it halfway.
  const float square[8] = {0, 0, 100, 0, 0, 100, 100, 100};
  const float uv[6] = {0, 0, 4, 0, 0, 250};
  struct Row {
    int32_t key;
    float w2;
    int32_t texelRow;
  };
  // At pixel (1, 50) the weights are 0.49, 0.01 and 0.5. With w2 = 4, 1/w sums to 0.5 + 0.5 / 4 =
  // 0.625 and V/w to 0.5 * 250 / 4 = 31.25, so V is 50. Key 0 ignores w and gives 125, as does key
  // 16 when w2 is 1.
  for (const Row& r : {Row{16, 4, 50}, Row{0, 4, 125}, Row{16, 1, 125}, Row{24, 4, 50}}) {
    SCOPED_TRACE(r.key);
    GuardedSurface target(100, 100), source(4, 256);
    FillCoordinates(source);
    fenno::QuadInputs in = quadtest::BaseInputs(target, source);
    quadtest::SetQuad(in, square, uv);
    in.corners[2].w = r.w2;
    in.corners[3].w = 9;  // never read
    fenno::QuadRoutineTable[r.key](in);
    const int32_t row = static_cast<int32_t>(target.Get(1, 50) >> 8 & 255);
    EXPECT_LE(std::abs(row - r.texelRow), 1) << row;
  }
}

// A record as the sprite engine makes it, holding `source`.
struct Record {
  explicit Record(ISurface* source) : r(new fenno::CSpriteRecord(1)) {
    source->AddRef();
    r->surface = source;
    r->transformMode = fenno::kTransformQuad;
    const float xy[8] = {10, 20, 110, 20, 10, 70, 110, 70};
    for (int32_t k = 0; k < 4; ++k) r->EditLook()->corners[k] = {xy[2 * k], xy[2 * k + 1], 0, 1};
  }
  // The record is counted, so it is released and not deleted. In the test the surface is declared
  // before the Record and therefore outlives it.
  ~Record() { r->Release(); }
  fenno::CSpriteRecord* r;
};

TEST(QuadGeometryTest, KeyFromTheRecord) {
  struct KeyCase {
    const char* name;
    std::function<void(fenno::CSpriteRecord&, fenno::CSpriteLook&)> change;
    bool alpha, sse2;
    int32_t viewX, viewY, key;
  };
  using R = fenno::CSpriteRecord;
  using L = fenno::CSpriteLook;
  // Each change starts from a fresh record, whose key is 2 for its filter. x values of -0.5 and
  // 0.5 both truncate to 0 and count as aligned; shifted by a view offset of one pixel either way
  // they truncate apart, which adds 8. That pins the offset as applied before truncation.
  const KeyCase cases[] = {
      {"fresh record", [](R&, L&) {}, false, false, 0, 0, 2},
      {"alpha source, rate 128, SSE2", [](R& r, L&) { r.blendRate = 128; }, true, true, 0, 0, 102},
      {"x and y differ in the fraction only",
       [](R&, L& l) {
         // 10.2 and 10.9 both truncate to 10, and 20.7 to the 20 of corner 0, so the rectangle
         // still counts as aligned.
         l.corners[0].x = 10.2f, l.corners[2].x = 10.9f, l.corners[1].y = 20.7f;
         l.corners[3].y = 70.9f;
       },
       false, false, 0, 0, 2},
      {"one corner a pixel out", [](R&, L& l) { l.corners[3].x = 111; }, false, false, 0, 0, 10},
      {"offset before truncation, aligned",
       [](R&, L& l) { l.corners[0].x = -0.5f, l.corners[2].x = 0.5f; }, false, false, 0, 0, 2},
      {"offset before truncation, rotated",
       [](R&, L& l) { l.corners[0].x = -0.5f, l.corners[2].x = 0.5f; }, false, false, 1, 0, 10},
      {"offset on y", [](R&, L& l) { l.corners[0].y = -0.5f, l.corners[1].y = 0.5f; }, false, false,
       0, 1, 10},
      {"z of corner 3 at 0.0001", [](R&, L& l) { l.corners[3].z = 0.0001f; }, false, false, 0, 0,
       18},
      {"z of corner 1 at -0.0001", [](R&, L& l) { l.corners[1].z = -0.0001f; }, false, false, 0, 0,
       18},
      {"z differences below 0.0001, w apart",
       [](R&, L& l) { l.corners[1].z = 0.00009f, l.corners[2].z = -0.00009f, l.corners[2].w = 5; },
       false, false, 0, 0, 2},
      {"multiply alpha other than 255", [](R&, L& l) { l.multiplyColor[3] = 7; }, false, false, 0,
       0, 2},
      {"multiply junk above the low byte", [](R&, L& l) { l.multiplyColor[0] = 255 + 512; }, false,
       false, 0, 0, 2},
      {"multiply blue 254", [](R&, L& l) { l.multiplyColor[2] = 254; }, false, false, 0, 0, 3},
      {"add alpha 1", [](R&, L& l) { l.addColor[3] = 1; }, false, false, 0, 0, 3},
      {"add junk above the low byte", [](R&, L& l) { l.addColor[1] = 256; }, false, false, 0, 0, 2},
      {"filter 0", [](R&, L& l) { l.textureFilter = 0; }, false, false, 0, 0, 0},
      {"filter 2", [](R&, L& l) { l.textureFilter = 2; }, false, false, 0, 0, 0},
      {"rate 1", [](R& r, L&) { r.blendRate = 1; }, false, false, 0, 0, 34},
      {"rate 254", [](R& r, L&) { r.blendRate = 254; }, false, false, 0, 0, 34},
      {"everything",
       [](R& r, L& l) {
         // The rate adds 32, the add colour 1, z 16 and the moved corner 8. With 2 for the filter,
         // 4 for SSE2 and 64 for the alpha source that makes 127.
         r.blendRate = 9, l.addColor[0] = 3, l.corners[3].z = 1, l.corners[3].x = 130;
       },
       true, true, 0, 0, 127},
  };
  for (const KeyCase& c : cases) {
    GuardedSurface source(4, 4, c.alpha);
    Record rec(&source);
    c.change(*rec.r, *rec.r->EditLook());
    EXPECT_EQ(fenno::QuadRoutineKey(*rec.r, c.sse2, c.viewX, c.viewY), c.key) << c.name;
  }
}

}  // namespace
