#include "graphics/transition/kinds_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"
#include "tests/graphics/surface_support.h"
#include "tests/graphics/transition/software_kind_test.h"

namespace viewtrans {
namespace kinds_motion_test {
namespace {

using graphtest::Surface;

constexpr uint8_t kTargetAlpha = 0x5A;

struct Colour {
  uint8_t b, g, r;
  bool operator==(const Colour& o) const { return b == o.b && g == o.g && r == o.r; }
};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
  return out << "(" << int{c.b} << "," << int{c.g} << "," << int{c.r} << ")";
}

Colour At(ISurface* s, int32_t x, int32_t y) {
  const uint8_t* p = s->GetPixelAddress(x, y);
  return {p[0], p[1], p[2]};
}

const std::vector<int32_t> kMotionTypes = {20, 21, 22, 23, 25, 26, 28, 29, 31, 36,
                                           39, 47, 49, 54, 55, 56, 57, 58, 59, 60};

class MotionKindTest : public SoftwareKindTest {
 protected:
  Surface Make(int32_t w, int32_t h, const std::function<Colour(int32_t, int32_t)>& paint,
               uint8_t alpha = 0xFF) {
    Surface s(factory_->CreateWithAlpha(w, h, 32));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const Colour c = paint(x, y);
        uint8_t* p = s->GetPixelAddress(x, y);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
        p[3] = alpha;
      }
    }
    return s;
  }
  // The current view A, the previous view B and a target holding a marker colour.
  Surface MakeA(int32_t w, int32_t h) {
    return Make(w, h, [](int32_t x, int32_t y) {
      return Colour{static_cast<uint8_t>(255 - x), static_cast<uint8_t>(255 - y), 0xC0};
    });
  }
  Surface MakeB(int32_t w, int32_t h) {
    return Make(w, h, [](int32_t x, int32_t y) {
      return Colour{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x40};
    });
  }
  Surface MakeTarget(int32_t w, int32_t h) {
    return Make(
        w, h, [](int32_t, int32_t) { return kMarker; }, kTargetAlpha);
  }
  std::unique_ptr<CTransitionType> Kind(int32_t type, int32_t w, int32_t h) {
    std::unique_ptr<CTransitionType> kind = MakeMotionKind(type, &context_, factory_);
    if (kind && !kind->Init(w, h)) kind.reset();
    return kind;
  }

  // The pixel library's own table, which its BlendRGBRate uses.
  uint8_t Graph(int32_t rate, int32_t value) const {
    return static_cast<graph::CGraph*>(graph::GetGraph())->MultiplyTable()[rate * 256 + value];
  }

  static constexpr Colour kMarker = {1, 2, 3};
};

TEST_F(MotionKindTest, GroupAnswersItsTypesOnly) {
  const std::set<int32_t> mine(kMotionTypes.begin(), kMotionTypes.end());
  for (int32_t type = -1; type <= 61; ++type) {
    EXPECT_EQ(MakeMotionKind(type, &context_, factory_) != nullptr, mine.count(type) == 1) << type;
  }
}

// Each type at both ends, the documented exceptions marked: a spin whose scale is
// below 0.01 leaves the target alone, and the spin back to scale 1 after a full
// turn reads its rows up to one pixel off.
TEST_F(MotionKindTest, EndsShowPreviousThenCurrent) {
  enum Show { kB, kA, kUntouched, kNearA };
  const struct {
    int32_t type;
    Show at0, at1;
  } cases[] = {
      {20, kB, kUntouched}, {21, kUntouched, kNearA},
      {22, kB, kUntouched}, {23, kUntouched, kNearA},
      {25, kB, kA},         {26, kB, kA},
      {28, kB, kA},         {29, kB, kA},
      {31, kB, kA},         {36, kB, kA},
      {39, kB, kA},         {47, kB, kA},
      {49, kB, kA},         {54, kB, kA},
      {57, kB, kA},         {60, kB, kA},
  };
  const int32_t w = 64;
  const int32_t h = 48;
  Surface a = MakeA(w, h);
  Surface b = MakeB(w, h);
  for (const auto& c : cases) {
    for (float progress : {0.0f, 1.0f}) {
      const Show show = progress == 0.0f ? c.at0 : c.at1;
      auto kind = Kind(c.type, w, h);
      ASSERT_TRUE(kind) << c.type;
      Surface target = MakeTarget(w, h);
      ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), progress));
      int32_t wrong = 0;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const Colour got = At(target.get(), x, y);
          bool ok = false;
          switch (show) {
            case kA:
              ok = got == At(a.get(), x, y);
              break;
            case kB:
              ok = got == At(b.get(), x, y);
              break;
            case kUntouched:
              ok = got == kMarker;
              break;
            case kNearA:
              ok = got.r == 0xC0 && std::abs(got.b - (255 - x)) <= 1 &&
                   std::abs(got.g - (255 - y)) <= 1;
              break;
          }
          if (!ok) ++wrong;
          ASSERT_EQ(target->GetPixelAddress(x, y)[3], kTargetAlpha) << c.type;
        }
      }
      EXPECT_EQ(wrong, 0) << "type " << c.type << " progress " << progress;
    }
  }
}

// Tiny and lopsided targets, a target larger than the views, every progress step
// and progress out of range: nothing divides by zero or leaves its tables and surfaces.
TEST_F(MotionKindTest, DegenerateSizesDrawSafely) {
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {1, 600}, {600, 1}};
  for (const auto& size : sizes) {
    Surface a = MakeA(size.w, size.h);
    Surface b = MakeB(size.w, size.h);
    Surface target = MakeTarget(size.w, size.h);
    Surface larger = MakeTarget(size.w + 3, size.h + 2);
    for (int32_t type : kMotionTypes) {
      auto kind = Kind(type, size.w, size.h);
      ASSERT_TRUE(kind) << type << " " << size.w << "x" << size.h;
      std::vector<float> progresses = {-0.5f, 1.5f, NAN};  // kept in range by the kinds too
      for (int32_t step = 0; step <= 20; ++step) progresses.push_back(step / 20.0f);
      for (float progress : progresses) {
        EXPECT_TRUE(kind->Draw(target.get(), a.get(), b.get(), progress)) << type;
        EXPECT_TRUE(kind->Draw(larger.get(), a.get(), b.get(), progress)) << type;
      }
    }
  }
  // The scatters refuse an empty screen rather than divide by its height.
  for (int32_t type : {47, 49}) {
    auto kind = MakeMotionKind(type, &context_, factory_);
    EXPECT_FALSE(kind->Init(0, 0));
    EXPECT_FALSE(kind->Init(5, 0));
  }
}

TEST_F(MotionKindTest, FlipIsBlackEdgeOn) {
  Surface a = MakeA(64, 48);
  Surface b = MakeB(64, 48);
  for (int32_t type : {25, 26, 28, 29}) {
    auto kind = Kind(type, 64, 48);
    Surface target = MakeTarget(64, 48);
    ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.5f));
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(At(target.get(), x, y), (Colour{0, 0, 0})) << type;
    }
  }
}

// RotateY form 1 at 0.25: 45 degrees, f = trunc(0.7071 x 64) = 45 visible columns
// after a margin of 9; g = trunc(96 / 2.7071) = 35.
TEST_F(MotionKindTest, RotateYQuarterColumns) {
  const int32_t w = 64;
  const int32_t h = 48;
  Surface a = MakeA(w, h);
  Surface b = MakeB(w, h);
  Surface target = MakeTarget(w, h);
  auto kind = Kind(26, w, h);
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.25f));
  const Colour black{0, 0, 0};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x : {0, 8, 54, 63}) EXPECT_EQ(At(target.get(), x, y), black) << x << "," << y;
    // Left column: 96 - 35 = 61, even 60, taller than 48, so cropped: start
    // 6 x 48 / 60 and step 48 / 60 in 8 fraction bits.
    EXPECT_EQ(At(target.get(), 9, y), At(b.get(), 0, (1228 + y * 204) >> 8)) << y;
    // Last column k = 44: 61 + 44 x -26 / 45 = 36 rows from row 6, source column
    // floor(44 x 64 / 45) = 62.
    const Colour last = At(target.get(), 53, y);
    if (y < 6 || y >= 42) {
      EXPECT_EQ(last, black) << y;
    } else {
      EXPECT_EQ(last, At(b.get(), 62, ((y - 6) * 341) >> 8)) << y;
    }
  }
}

// Rows of width 1 would stretch to an even width of 0: they stay black.
TEST_F(MotionKindTest, FlipOfOneColumnSkipsEmptyRows) {
  Surface a = MakeA(1, 8);
  Surface b = MakeB(1, 8);
  Surface target = MakeTarget(1, 8);
  auto kind = Kind(28, 1, 8);
  // At 30 degrees g = trunc(2 / 2.5) = 0: the top row is 2 wide, the rest below 2.
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 30.0f / 180.0f));
  int32_t shown = 0;
  for (int32_t y = 0; y < 8; ++y) {
    const Colour got = At(target.get(), 0, y);
    if (got == (Colour{0, 0, 0})) continue;
    EXPECT_EQ(got.r, 0x40) << y;  // B
    ++shown;
  }
  EXPECT_GE(shown, 1);
  EXPECT_LT(shown, 8);
}

// In each band row the back of the page covers [W - d, W - n) with B turned by
// 180 degrees and the uncovered A covers [W - n, W); above the band is B.
TEST_F(MotionKindTest, TurnPageBandSpans) {
  const int32_t w = 8;
  const int32_t h = 8;
  Surface a = MakeA(w, h);
  Surface b = MakeB(w, h);
  Surface target = MakeTarget(w, h);
  auto kind = Kind(36, w, h);
  // 0.25: d = 4, cnt = 4: rows 4..7 are the band, n = i.
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.25f));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      Colour want = At(b.get(), x, y);
      if (y >= 4) {
        const int32_t i = y - 4;
        const int32_t n = i;
        if (x >= w - n) {
          want = At(a.get(), x, y);
        } else if (x >= w - 4) {
          want = At(b.get(), w - 1 - (x - (w - 4)), h - 1 - i);
        }
      }
      EXPECT_EQ(At(target.get(), x, y), want) << x << "," << y;
    }
  }
  // 0.75: d = 12, cnt = 12: band rows -4..7 (the first four skipped), the back
  // reaching past the left edge; the loop ends at i = 8 and copies nothing more.
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.75f));
  for (int32_t y = 0; y < h; ++y) {
    const int32_t i = y + 4;
    const int32_t n = i * 12 / 12;
    for (int32_t x = 0; x < w; ++x) {
      const Colour want = x >= w - n ? At(a.get(), x, y) : At(b.get(), w - 1 - (x + 4), h - 1 - i);
      EXPECT_EQ(At(target.get(), x, y), want) << x << "," << y;
    }
  }
}

// One B pixel decodes its own position, so a result pixel names its source.
TEST_F(MotionKindTest, SpinTurnsCounterClockwiseForPositiveAngles) {
  const int32_t w = 64;
  const int32_t h = 48;
  Surface a = MakeA(w, h);
  Surface b = MakeB(w, h);
  const struct {
    int32_t type;
    int32_t sourceDy;  // at 90 degrees the pixel right of the centre reads below or above it
  } cases[] = {{20, +1}, {22, -1}};
  for (const auto& c : cases) {
    Surface target = MakeTarget(w, h);
    auto kind = Kind(c.type, w, h);
    // 0.25: 90 degrees, scale 0.75.
    ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.25f));
    const Colour got = At(target.get(), w / 2 + 9, h / 2);
    EXPECT_EQ(got.r, 0x40);
    EXPECT_LE(std::abs(got.b - w / 2), 1) << c.type;
    EXPECT_LE(std::abs(got.g - (h / 2 + c.sourceDy * 12)), 1) << c.type;
    // Outside the shrunken picture: A in place.
    EXPECT_EQ(At(target.get(), 0, 0), At(a.get(), 0, 0));
    EXPECT_EQ(At(target.get(), w - 1, h - 1), At(a.get(), w - 1, h - 1));
  }
}

// A = B = a picture of its own coordinates, so the result names each source.
TEST_F(MotionKindTest, UneuneDisplacesRowsAndColumnsAndKeepsOutside) {
  const int32_t w = 64;
  const int32_t h = 48;
  auto coords = [](int32_t x, int32_t y) {
    return Colour{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x80};
  };
  Surface a = Make(w, h, coords);
  Surface b = Make(w, h, coords);
  Surface target = MakeTarget(w, h);
  auto kind = Kind(31, w, h);
  // 0.5: amp = trunc(4 x 0.5 x 2) = 4, 17 cycles over the width.
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.5f));
  const double pi = 3.14159265358979;
  auto offset = [&](int32_t from) {
    return 4.0 * std::sin((from * 360.0 * 17.0 / w) * pi / 180.0);
  };
  int32_t kept = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const Colour got = At(target.get(), x, y);
      if (got == kMarker) {
        ++kept;
        continue;
      }
      ASSERT_EQ(got.r, 0x80);
      EXPECT_LE(std::abs((got.b - x) - offset(y - h / 2)), 1.0) << x << "," << y;
      EXPECT_LE(std::abs((got.g - y) - offset(x - w / 2)), 1.0) << x << "," << y;
    }
  }
  EXPECT_GT(kept, 0);  // displaced off the screen
}

// At mid-transition with amplitude 0.5 the shifts reach half the width; negative
// shifts wrap to the left. One view carries a pattern, the other is black.
TEST_F(MotionKindTest, UneuneYShiftsRowsWithWrap) {
  const int32_t w = 64;
  const int32_t h = 16;
  Surface pattern = Make(w, h, [](int32_t x, int32_t y) {
    return Colour{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 16), 0xFF};
  });
  Surface black = Make(w, h, [](int32_t, int32_t) { return Colour{0, 0, 0}; });
  const double pi = 3.14159265358979;
  const struct {
    bool patternIsA;
    int32_t type;
    int32_t scroll;
  } cases[] = {{false, 39, 8}, {true, 39, 8}, {false, 57, 0}};
  for (const auto& c : cases) {
    Surface target = MakeTarget(w, h);
    auto kind = Kind(c.type, w, h);
    ISurface* a = c.patternIsA ? pattern.get() : black.get();
    ISurface* b = c.patternIsA ? black.get() : pattern.get();
    ASSERT_TRUE(kind->Draw(target.get(), a, b, 0.5f));
    int32_t largest = 0;
    for (int32_t y = 0; y < h; ++y) {
      const int32_t r = (c.scroll + y) % h;
      const double degrees = c.patternIsA ? 720.0 + 90.0 + (360 * y / h) : 720.0 + (720 * y / h);
      const double expected = 32.0 * std::sin(degrees * pi / 180.0);
      // Find the row's shift from column 0, then check the whole row against it.
      const Colour first = At(target.get(), 0, y);
      int32_t shift = -1;
      for (int32_t s = 0; s < w; ++s) {
        const uint8_t v = static_cast<uint8_t>(((w - s) % w) * 4);
        const uint8_t once = c.patternIsA ? Graph(127, v) : Graph(128, v);
        if (first.b == (c.patternIsA ? once : Graph(128, once))) shift = s;
      }
      ASSERT_GE(shift, 0) << y;
      const int32_t signedShift = shift > w / 2 ? shift - w : shift;
      const double off = std::remainder(signedShift - expected, static_cast<double>(w));
      EXPECT_LE(std::abs(off), 1.0) << "type " << c.type << " row " << y;
      largest = std::max(largest, std::abs(signedShift));
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = static_cast<uint8_t>(((x - shift + w) % w) * 4);
        const uint8_t once = c.patternIsA ? Graph(127, v) : Graph(128, v);
        const uint8_t rowMark = static_cast<uint8_t>(r * 16);
        const uint8_t markOnce = c.patternIsA ? Graph(127, rowMark) : Graph(128, rowMark);
        const Colour got = At(target.get(), x, y);
        ASSERT_EQ(got.b, c.patternIsA ? once : Graph(128, once)) << x << "," << y;
        ASSERT_EQ(got.g, c.patternIsA ? markOnce : Graph(128, markOnce)) << x << "," << y;
      }
    }
    EXPECT_GE(largest, 31) << c.type;
  }
}

// Fresh sequence 41, 18467, 6334, 26500 gives k = 13, 16, 15, 12 on a 4 x 1
// screen: destinations -1, 0, 2, 3. At 0.75 (q = 0.5625, rate 191) the pixels
// move to -1 (gone), 0, 2 and 3 and fade in with weight 64 over the blend.
TEST_F(MotionKindTest, PixelExplosionFollowsTheGenerator) {
  Surface a = MakeA(4, 1);
  Surface b = MakeB(4, 1);
  Surface target = MakeTarget(4, 1);
  ResetRandForTesting();
  auto kind = Kind(47, 4, 1);
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.75f));
  const int32_t lands[4] = {1, -1, 2, 3};  // which B pixel lands on each target pixel
  for (int32_t x = 0; x < 4; ++x) {
    const Colour pa = At(a.get(), x, 0);
    const Colour pb = At(b.get(), x, 0);
    auto fade = [&](uint8_t na, uint8_t nb) {
      return static_cast<uint8_t>(Graph(191, na) + Graph(64, nb));
    };
    Colour want{fade(pa.b, pb.b), fade(pa.g, pb.g), fade(pa.r, pb.r)};
    if (lands[x] >= 0) {
      const Colour fly = At(b.get(), lands[x], 0);
      want = {table_.Blend(64, fly.b, want.b), table_.Blend(64, fly.g, want.g),
              table_.Blend(64, fly.r, want.r)};
    }
    EXPECT_EQ(At(target.get(), x, 0), want) << x;
  }
  EXPECT_EQ(static_cast<CTransitionPixelScatter*>(kind.get())->LandedPixels(), 3);
}

TEST_F(MotionKindTest, ScatterLandings) {
  const int32_t w = 40;
  const int32_t h = 30;
  Surface a = MakeA(w, h);
  Surface b = MakeB(w, h);
  Surface target = MakeTarget(w, h);
  const struct {
    int32_t type;
    float progress;
    int64_t landed;  // -1: some but not all
  } cases[] = {{47, 0.0f, w * h}, {49, 0.0f, w * h}, {49, 1.0f, 0}, {49, 0.5f, -1}, {47, 0.9f, -1}};
  for (const auto& c : cases) {
    auto kind = Kind(c.type, w, h);
    ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), c.progress));
    const int64_t landed = static_cast<CTransitionPixelScatter*>(kind.get())->LandedPixels();
    if (c.landed >= 0) {
      EXPECT_EQ(landed, c.landed) << c.type << " " << c.progress;
    } else {
      EXPECT_GT(landed, 0) << c.type << " " << c.progress;
      EXPECT_LT(landed, w * h) << c.type << " " << c.progress;
    }
  }
  // Pixels only move outward, so the centre pixel alone lands on the centre: with
  // B black but there and A black, nothing else lights up.
  Surface spot = Make(w, h, [](int32_t x, int32_t y) {
    return x == w / 2 && y == h / 2 ? Colour{200, 200, 200} : Colour{0, 0, 0};
  });
  Surface dark = Make(w, h, [](int32_t, int32_t) { return Colour{0, 0, 0}; });
  auto kind = Kind(47, w, h);
  ASSERT_TRUE(kind->Draw(target.get(), dark.get(), spot.get(), 0.5f));
  // Rate 127: the cross fade keeps 128 of B, then the flying pixel adds its share.
  const uint8_t centre = table_.Blend(128, 200, Graph(128, 200));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t want = x == w / 2 && y == h / 2 ? centre : 0;
      ASSERT_EQ(At(target.get(), x, y), (Colour{want, want, want})) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kinds_motion_test
}  // namespace viewtrans
