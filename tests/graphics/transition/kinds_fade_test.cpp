// The plain software kinds drawn directly: fades, soft wipes, blinds, dissolve,
// stretch, zoom, blurs, noise and mosaic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"
#include "tests/graphics/transition/software_kind_test.h"

namespace viewtrans {
namespace kinds_fade_test {
namespace {

struct SurfaceReleaser {
  void operator()(ISurface* s) const { s->Release(); }
};
using Surface = std::unique_ptr<ISurface, SurfaceReleaser>;

struct Bgr {
  uint8_t b, g, r;
  bool operator==(const Bgr&) const = default;
};

void PrintTo(const Bgr& p, std::ostream* os) {
  *os << "(" << int{p.b} << ", " << int{p.g} << ", " << int{p.r} << ")";
}

Bgr Get(ISurface* s, int32_t x, int32_t y) {
  const uint8_t* p = s->GetPixelAddress(x, y);
  return {p[0], p[1], p[2]};
}

void Fill(ISurface* s, const std::function<Bgr(int32_t, int32_t)>& colour) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    for (int32_t x = 0; x < s->GetWidth(); ++x) {
      const Bgr c = colour(x, y);
      uint8_t* p = s->GetPixelAddress(x, y);
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  }
}

Bgr Grey(int32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
}

// The fresh-process generator, written out here to check the shared one's use.
std::vector<int32_t> FreshSequence(size_t n) {
  std::vector<int32_t> out;
  uint32_t state = 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 214013u + 2531011u;
    out.push_back(static_cast<int32_t>((state >> 16) & 0x7FFF));
  }
  return out;
}

class FadeKindsTest : public SoftwareKindTest {
 protected:
  // A blend through the graph's own table, which BlendRGBRate and TileBlend use.
  static uint8_t GraphBlend(int32_t rate, int32_t in, int32_t old) {
    const uint8_t* t = static_cast<graph::CGraph*>(graph::GetGraph())->MultiplyTable();
    return static_cast<uint8_t>(t[(rate << 8) | in] + t[((255 - rate) << 8) | old]);
  }

  Surface Make(int32_t w, int32_t h) { return Surface(factory_->CreatePixelOnly(w, h, 32)); }

  std::unique_ptr<CTransitionType> Kind(int32_t type, int32_t w, int32_t h) {
    std::unique_ptr<CTransitionType> kind = MakeFadeKind(type, &context_, factory_);
    EXPECT_NE(kind, nullptr) << type;
    if (kind) {
      EXPECT_TRUE(kind->Init(w, h)) << type;
    }
    return kind;
  }

  // One frame of the type from fresh views of the given colours on a black target.
  Surface Frame(int32_t type, int32_t w, int32_t h, float progress,
                const std::function<Bgr(int32_t, int32_t)>& a,
                const std::function<Bgr(int32_t, int32_t)>& b) {
    Surface current = Make(w, h), previous = Make(w, h), target = Make(w, h);
    Fill(current.get(), a);
    Fill(previous.get(), b);
    std::unique_ptr<CTransitionType> kind = Kind(type, w, h);
    EXPECT_TRUE(kind->Draw(target.get(), current.get(), previous.get(), progress));
    EXPECT_TRUE(kind->Release());
    return target;
  }
};

const int32_t kFadeTypes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 18, 19, 24, 27, 30, 32, 33, 35, 37, 38, 40,
                              41, 42, 43, 44, 45, 46, 48, 50, 51, 52, 53};

TEST_F(FadeKindsTest, OwnsExactlyItsTypes) {
  std::vector<int32_t> owned;
  for (int32_t type = -1; type <= 61; ++type) {
    if (MakeFadeKind(type, &context_, factory_)) owned.push_back(type);
  }
  EXPECT_EQ(owned, std::vector<int32_t>(std::begin(kFadeTypes), std::end(kFadeTypes)));
}

// Every kind shows B at 0 and A at 1, except the documented cases: the blinds'
// first slat at 0, dissolve blocks drawn 255 at 1 (their own test), and the blurs,
// which never go below radius 1.
TEST_F(FadeKindsTest, PreviousAtStartCurrentAtEnd) {
  std::mt19937 random(7);
  std::vector<Bgr> pa, pb;
  const int32_t w = 37, h = 29;
  for (int32_t i = 0; i < w * h; ++i) {
    pa.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    pb.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  }
  auto a = [&](int32_t x, int32_t y) { return pa[y * w + x]; };
  auto b = [&](int32_t x, int32_t y) { return pb[y * w + x]; };
  for (int32_t type : kFadeTypes) {
    const bool blur = type == 40 || type == 41 || type == 50 || type == 51;
    const bool blind = type >= 7 && type <= 9;
    for (float progress : {0.0f, 1.0f}) {
      if (progress == 0.0f && (blur || blind)) continue;
      if (progress == 1.0f && (type == 24 || (blur && type != 50))) continue;
      Surface out = Frame(type, w, h, progress, a, b);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          ASSERT_EQ(Get(out.get(), x, y), progress == 0.0f ? b(x, y) : a(x, y))
              << "type " << type << " progress " << progress << " at " << x << ", " << y;
        }
      }
    }
  }
}

// With A black and B white every output byte is B's weight: 255 where B is
// copied, 0 where A is, the rate inside a ramp. value(k) = v0 + step * (k - from)
// along the axis.
struct Segment {
  int32_t from, to, v0, step;
};

TEST_F(FadeKindsTest, WeightProfilesAlongTheAxis) {
  const struct {
    int32_t type, w, h;
    float progress;
    std::vector<Segment> profile;  // along x, or along y for the row kinds
  } cases[] = {
      {1, 7, 3, 0.5f, {{0, 7, 128, 0}}},
      {1, 7, 3, 0.25f, {{0, 7, 192, 0}}},
      // CrossFadeLR, W = 100 at 0.5: b = 177, c = 0, the band covers all from 78.
      {45, 100, 3, 0.5f, {{0, 100, 78, 1}}},
      {45, 400, 2, 0.5f, {{0, 73, 0, 0}, {73, 327, 1, 1}, {327, 400, 255, 0}}},
      {45, 400, 2, 0.0f, {{0, 400, 255, 0}}},
      {45, 400, 2, 1.0f, {{0, 400, 0, 0}}},
      {46, 100, 3, 0.5f, {{0, 100, 177, -1}}},
      {46, 400, 2, 0.5f, {{0, 73, 255, 0}, {73, 327, 254, -1}, {327, 400, 0, 0}}},
      {46, 400, 2, 0.0f, {{0, 400, 255, 0}}},
      {46, 400, 2, 1.0f, {{0, 400, 0, 0}}},
      {12, 3, 300, 0.5f, {{0, 23, 0, 0}, {23, 277, 1, 1}, {277, 300, 255, 0}}},
      {12, 3, 100, 0.5f, {{0, 100, 78, 1}}},
      {13, 3, 300, 0.5f, {{0, 23, 255, 0}, {23, 277, 254, -1}, {277, 300, 0, 0}}},
      {13, 3, 100, 0.5f, {{0, 100, 177, -1}}},
      {13, 3, 300, 1.0f, {{0, 300, 0, 0}}},
      // Blinds: d = -80 at 0.5 on 40 pixels, slats of 10, 9 and 8 (cut) pixels.
      {8,
       40,
       3,
       0.5f,
       {{0, 10, 0, 0}, {10, 16, 255, 0}, {16, 25, 0, 0}, {25, 32, 255, 0}, {32, 40, 0, 0}}},
      {8, 40, 3, 0.0f, {{0, 1, 0, 0}, {1, 40, 255, 0}}},
      {8, 40, 3, 0.9f, {{0, 31, 0, 0}, {31, 32, 255, 0}, {32, 40, 0, 0}}},
      {8, 40, 3, 1.0f, {{0, 40, 0, 0}}},
      {8, 5, 3, 0.0f, {{0, 1, 0, 0}, {1, 5, 255, 0}}},
      {8, 5, 3, 0.5f, {{0, 5, 0, 0}}},
      {7,
       3,
       40,
       0.5f,
       {{0, 10, 0, 0}, {10, 16, 255, 0}, {16, 25, 0, 0}, {25, 32, 255, 0}, {32, 40, 0, 0}}},
      {7, 3, 40, 0.0f, {{0, 1, 0, 0}, {1, 40, 255, 0}}},
      {43, 100, 3, 0.25f, {{0, 25, 0, 0}, {25, 100, 255, 0}}},
      {44, 100, 3, 0.25f, {{0, 75, 255, 0}, {75, 100, 0, 0}}},
      {48, 10, 6, 0.5f, {{0, 10, 128, 0}}},
      {6, 30, 20, 0.5f, {{0, 30, 128, 0}}},
  };
  for (const auto& c : cases) {
    const bool byRow = c.type == 7 || c.type == 12 || c.type == 13;
    Surface out = Frame(
        c.type, c.w, c.h, c.progress, [](int32_t, int32_t) { return Grey(0); },
        [](int32_t, int32_t) { return Grey(255); });
    for (const Segment& s : c.profile) {
      for (int32_t k = s.from; k < s.to; ++k) {
        const int32_t across = byRow ? c.w : c.h;
        for (int32_t o = 0; o < across; ++o) {
          ASSERT_EQ(Get(out.get(), byRow ? o : k, byRow ? k : o),
                    Grey(s.v0 + s.step * (k - s.from)))
              << "type " << c.type << " " << c.w << " x " << c.h << " at " << c.progress
              << ", position " << k;
        }
      }
    }
  }
}

TEST_F(FadeKindsTest, BlindTBLRShowsBothSlatFields) {
  Surface out = Frame(
      9, 40, 40, 0.5f, [](int32_t, int32_t) { return Grey(0); },
      [](int32_t, int32_t) { return Grey(255); });
  auto slat = [](int32_t k) { return k < 10 || (k >= 16 && k < 25) || k >= 32; };
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      ASSERT_EQ(Get(out.get(), x, y), Grey(slat(x) || slat(y) ? 0 : 255)) << x << ", " << y;
    }
  }
}

// Each view is squeezed whole into its part: column j of a part of f columns
// shows source column trunc(j * W / f).
TEST_F(FadeKindsTest, StretchSqueezesEachViewWhole) {
  auto a = [](int32_t x, int32_t) { return Bgr{static_cast<uint8_t>(x), 0, 0}; };
  auto b = [](int32_t x, int32_t) { return Bgr{static_cast<uint8_t>(x), 0, 255}; };
  Surface left = Frame(43, 100, 2, 0.25f, a, b);
  Surface right = Frame(44, 100, 2, 0.25f, a, b);
  for (int32_t x = 0; x < 25; ++x) {
    EXPECT_EQ(Get(left.get(), x, 1), a(x * 4, 0)) << x;
    EXPECT_EQ(Get(right.get(), 75 + x, 1), a(x * 4, 0)) << x;
  }
  // 4/3 is not exact in the stretch's fixed point: a source column may be one short.
  for (int32_t x = 0; x < 75; ++x) {
    for (const Bgr got : {Get(left.get(), 25 + x, 1), Get(right.get(), x, 1)}) {
      EXPECT_EQ(got.r, 255) << x;
      EXPECT_NEAR(got.b, x * 4 / 3, 1) << x;
    }
  }
}

// At 0.5 the previous view is zoomed to its middle 3/4 (q = 0.25) before A fades in.
TEST_F(FadeKindsTest, ZoomInTakesTheCentreOfThePreviousView) {
  auto b = [](int32_t x, int32_t y) {
    return Bgr{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9};
  };
  Surface out = Frame(
      48, 80, 40, 0.5f, [](int32_t, int32_t) { return Grey(0); }, b);
  for (int32_t y = 0; y < 40; y += 13) {
    for (int32_t x = 0; x < 80; x += 7) {
      const Bgr src =
          b(static_cast<int32_t>(10.0f + x * 0.75f), static_cast<int32_t>(5.0f + y * 0.75f));
      const Bgr want{GraphBlend(127, 0, src.b), GraphBlend(127, 0, src.g),
                     GraphBlend(127, 0, src.r)};
      ASSERT_EQ(Get(out.get(), x, y), want) << x << ", " << y;
    }
  }
}

TEST_F(FadeKindsTest, BlockDissolveFollowsTheSharedSequence) {
  const int32_t w = 320, h = 240, rowLength = 320, rows = 240;  // both multiples of 16
  ResetRandForTesting();
  const std::vector<int32_t> sequence = FreshSequence(static_cast<size_t>(rowLength * rows) + 1);
  Surface a = Make(w, h), b = Make(w, h), target = Make(w, h);
  Fill(a.get(), [](int32_t, int32_t) { return Grey(0); });
  Fill(b.get(), [](int32_t, int32_t) { return Grey(255); });
  std::unique_ptr<CTransitionType> kind = Kind(24, w, h);
  // One draw per table entry, so the next kind draws from there on.
  EXPECT_EQ(Rand(), sequence.back());
  auto entry = [&](int32_t x, int32_t y) { return sequence[(y / 16) * rowLength + x / 16] & 0xFF; };
  int32_t blocks255 = 0;
  for (float progress : {0.5f, 1.0f, 0.5f}) {
    const int32_t threshold = static_cast<int32_t>(progress * 255.0f);
    ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), progress));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(Get(target.get(), x, y), Grey(entry(x, y) < threshold ? 0 : 255))
            << x << ", " << y << " at " << progress;
        if (progress == 1.0f && entry(x, y) == 255 && x % 16 == 0 && y % 16 == 0) ++blocks255;
      }
    }
  }
  EXPECT_GT(blocks255, 0);  // the block that keeps B at the end is really there
  EXPECT_TRUE(kind->Release());
  ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 1.0f));  // no table: nothing drawn
  // A second Init draws a new table from where the sequence stands.
  ResetRandForTesting();
  ASSERT_TRUE(kind->Init(17, 1));
  EXPECT_EQ(Rand(), FreshSequence(32 * 16 + 1).back());
}

// The noise pictures: at 0.5 the rate is 255, so the frame is the noise tile
// itself from the frame's random offset.
TEST_F(FadeKindsTest, NoiseTilesFromAFreshOffsetEachFrame) {
  const int32_t w = 5, h = 3;
  auto sepia = [](int32_t v, double top) { return static_cast<int32_t>(v * top / 255.0); };
  for (int32_t type : {35, 37}) {
    ResetRandForTesting();
    const std::vector<int32_t> sequence = FreshSequence(w * h + 4);
    Surface a = Make(w, h), b = Make(w, h), target = Make(w, h);
    std::unique_ptr<CTransitionType> kind = Kind(type, w, h);
    for (int32_t frame = 0; frame < 2; ++frame) {
      ASSERT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.5f));
      const int32_t ox = sequence[w * h + 2 * frame] % w;
      const int32_t oy = sequence[w * h + 2 * frame + 1] % h;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const int32_t v = sequence[((y + oy) % h) * w + (x + ox) % w] & 0xFF;
          const Bgr got = Get(target.get(), x, y);
          if (type == 35) {
            ASSERT_EQ(got, Grey(v)) << x << ", " << y;
          } else {
            EXPECT_NEAR(got.b, sepia(v, 145.0), 1) << v;
            EXPECT_NEAR(got.g, sepia(v, 200.0), 1) << v;
            EXPECT_NEAR(got.r, sepia(v, 240.0), 1) << v;
          }
        }
      }
    }
  }
}

// Under the noise the picture jumps from B to A at mid-transition.
TEST_F(FadeKindsTest, NoiseCutsFromPreviousToCurrentAtTheMiddle) {
  for (float progress : {0.375f, 0.625f}) {  // rate 191 either side
    ResetRandForTesting();
    const std::vector<int32_t> sequence = FreshSequence(4 * 4 + 2);
    Surface out = Frame(
        35, 4, 4, progress, [](int32_t, int32_t) { return Grey(0); },
        [](int32_t, int32_t) { return Grey(255); });
    const int32_t ox = sequence[16] % 4, oy = sequence[17] % 4;
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        const int32_t v = sequence[((y + oy) % 4) * 4 + (x + ox) % 4] & 0xFF;
        ASSERT_EQ(Get(out.get(), x, y), Grey(GraphBlend(191, v, progress < 0.5f ? 255 : 0)))
            << progress;
      }
    }
  }
}

// A one-pixel white line blurred: the lit extent around it gives the radius.
TEST_F(FadeKindsTest, BlurRadiusFollowsProgress) {
  const struct {
    int32_t type;
    float progress;
    int32_t radius;  // 0: the line itself
  } cases[] = {
      {51, 0.5f, 24},  {51, 0.25f, 12}, {51, 0.75f, 12}, {51, 0.0f, 1},  {51, 1.0f, 1},
      {50, 0.25f, 13}, {50, 0.0f, 1},   {50, 1.0f, 0},   {40, 0.1f, 20}, {40, 0.75f, 50},
      {40, 0.0f, 1},   {41, 0.1f, 20},  {41, 0.75f, 50}, {41, 1.0f, 1},
  };
  const int32_t size = 200, line = 100;
  for (const auto& c : cases) {
    const bool columns = c.type == 41;  // ColumnBlur spreads a row up and down
    auto picture = [&](int32_t x, int32_t y) { return Grey((columns ? y : x) == line ? 255 : 0); };
    Surface out = Frame(c.type, size, size, c.progress, picture, picture);
    for (int32_t across : {0, 57, size - 1}) {
      for (int32_t k = 0; k < size; ++k) {
        const Bgr got = Get(out.get(), columns ? across : k, columns ? k : across);
        const bool lit = k >= line - c.radius && k <= line + c.radius;
        ASSERT_EQ(got.b != 0, lit) << "type " << c.type << " at " << c.progress << ", " << k;
      }
    }
  }
}

// Blocks take the colour of their top-left pixel; the grid is centred, so the
// first band is (size / 2) mod c and the last one is cut at the edge.
TEST_F(FadeKindsTest, MosaicBands) {
  auto a = [](int32_t x, int32_t y) {
    return Bgr{static_cast<uint8_t>(x * 11), static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)};
  };
  auto b = [](int32_t x, int32_t y) {
    return Bgr{static_cast<uint8_t>(255 - x), static_cast<uint8_t>(y * 7), 3};
  };
  std::vector<int32_t> rows7 = {0};  // 6, then 84 bands of 7, then 6
  for (int32_t k = 0; k <= 84; ++k) rows7.push_back(6 + 7 * k);
  const struct {
    float progress;
    std::vector<int32_t> rowStarts, columnStarts;
  } cases[] = {
      {0.03125f, rows7, {0, 3, 10, 17}},                      // blocks of 7
      {0.5f, {0, 9, 106, 203, 300, 397, 494, 591}, {0, 10}},  // blocks of 97
  };
  for (const auto& c : cases) {
    Surface out = Frame(6, 20, 600, c.progress, a, b);
    const int32_t rate = static_cast<int32_t>(c.progress * 255.0f);
    auto startOf = [](const std::vector<int32_t>& starts, int32_t k) {
      int32_t s = 0;
      for (int32_t v : starts) {
        if (v <= k) s = v;
      }
      return s;
    };
    for (int32_t y = 0; y < 600; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        const int32_t x0 = startOf(c.columnStarts, x), y0 = startOf(c.rowStarts, y);
        const Bgr pa = a(x0, y0), pb = b(x0, y0);
        const Bgr want{table_.Blend(rate, pa.b, pb.b), table_.Blend(rate, pa.g, pb.g),
                       table_.Blend(rate, pa.r, pb.r)};
        ASSERT_EQ(Get(out.get(), x, y), want) << x << ", " << y << " at " << c.progress;
      }
    }
  }
}

// Thin targets, out-of-range progress and a target of another size than the
// views draw only inside all three surfaces (ASan and UBSan watch).
TEST_F(FadeKindsTest, ThinTargetsAndOddProgressStayInside) {
  const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 600}, {600, 1}, {3, 2}, {17, 33}};
  for (const auto& size : sizes) {
    for (int32_t type : kFadeTypes) {
      Surface a = Make(size.w, size.h), b = Make(size.w, size.h), target = Make(size.w, size.h);
      std::unique_ptr<CTransitionType> kind = Kind(type, size.w, size.h);
      for (float progress : {0.0f, 0.25f, 0.5f, 1.0f, -0.5f, 1.5f, NAN}) {
        EXPECT_TRUE(kind->Draw(target.get(), a.get(), b.get(), progress))
            << "type " << type << " " << size.w << " x " << size.h;
      }
      EXPECT_TRUE(kind->Release());
    }
  }
  // The target is wider and the views taller: the rest of the target is kept.
  for (int32_t type : kFadeTypes) {
    Surface a = Make(20, 30), b = Make(20, 30), target = Make(40, 10);
    Fill(target.get(), [](int32_t, int32_t) { return Grey(99); });
    std::unique_ptr<CTransitionType> kind = Kind(type, 30, 30);
    EXPECT_TRUE(kind->Draw(target.get(), a.get(), b.get(), 0.5f));
    for (int32_t y = 0; y < 10; ++y) {
      for (int32_t x = 20; x < 40; ++x) ASSERT_EQ(Get(target.get(), x, y), Grey(99)) << type;
    }
  }
}

TEST_F(FadeKindsTest, InitRefusesEmptySizes) {
  for (int32_t type : {24, 35, 37, 40, 41, 50, 51}) {
    for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, -1}}) {
      std::unique_ptr<CTransitionType> kind = MakeFadeKind(type, &context_, factory_);
      EXPECT_FALSE(kind->Init(w, h)) << type << ": " << w << " x " << h;
      Surface s = Make(4, 4);
      EXPECT_TRUE(kind->Draw(s.get(), s.get(), s.get(), 0.5f));  // nothing to draw with
    }
  }
}

}  // namespace
}  // namespace kinds_fade_test
}  // namespace viewtrans
