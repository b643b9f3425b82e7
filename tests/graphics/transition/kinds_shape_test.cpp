#include "graphics/transition/kinds_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/vecmath.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"
#include "tests/graphics/surface_support.h"

namespace viewtrans {
namespace kinds_shape_test {
namespace {

using graphtest::Surface;
using Span = SpanTable::Span;

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

Bgra Get(ISurface* s, int32_t x, int32_t y) {
  Bgra p;
  std::memcpy(&p, s->GetPixelAddress(x, y), 4);
  return p;
}

void Fill(ISurface* s, Bgra (*colour)(int32_t x, int32_t y)) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    for (int32_t x = 0; x < s->GetWidth(); ++x) {
      const Bgra p = colour(x, y);
      std::memcpy(s->GetPixelAddress(x, y), &p, 4);
    }
  }
}

// A and B differ in red; the target's alpha 77 must survive every kind.
constexpr Bgra kA{10, 20, 30, 255};
constexpr Bgra kB{10, 20, 230, 255};
constexpr Bgra kTargetStart{1, 2, 3, 77};

class ShapeKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(graph_.Init());
    context_.graph = &graph_;
    context_.table = &table_;
  }
  void TearDown() override { surfacefactory::DestroySurfaceFactories(); }

  // Views in plain colours and a target with alpha, all w x h.
  void MakeViews(int32_t w, int32_t h) {
    a_.reset(factory_->CreatePixelOnly(w, h, 32));
    b_.reset(factory_->CreatePixelOnly(w, h, 32));
    target_.reset(factory_->CreateWithAlpha(w, h, 32));
    ASSERT_TRUE(a_ && b_ && target_);
    Fill(a_.get(), [](int32_t, int32_t) { return kA; });
    Fill(b_.get(), [](int32_t, int32_t) { return kB; });
    Fill(target_.get(), [](int32_t, int32_t) { return kTargetStart; });
  }

  std::unique_ptr<CTransitionType> Start(int32_t type, int32_t w, int32_t h) {
    std::unique_ptr<CTransitionType> kind = MakeShapeKind(type, &context_, factory_);
    EXPECT_NE(kind, nullptr) << type;
    if (kind) {
      EXPECT_TRUE(kind->Init(w, h)) << type;
    }
    return kind;
  }

  // How many target pixels show A and how many B; every pixel must be one of them
  // with the target's own alpha.
  void Count(int32_t& showA, int32_t& showB) {
    showA = showB = 0;
    for (int32_t y = 0; y < target_->GetHeight(); ++y) {
      for (int32_t x = 0; x < target_->GetWidth(); ++x) {
        const Bgra p = Get(target_.get(), x, y);
        ASSERT_EQ(p.a, 77) << x << "," << y;
        ASSERT_TRUE(p.r == kA.r || p.r == kB.r) << x << "," << y << " red " << int{p.r};
        (p.r == kA.r ? showA : showB) += 1;
      }
    }
  }

  graph::CGraph graph_;
  MultiplyTable table_;
  TransitionContext context_;
  ISurfaceFactory* factory_ = nullptr;
  Surface a_, b_, target_;
};

TEST_F(ShapeKindTest, GroupMakesTheStarsAndThePolygonExplosionOnly) {
  for (int32_t type = -1; type <= 61; ++type) {
    const bool owned = (type >= 14 && type <= 17) || type == 34;
    EXPECT_EQ(MakeShapeKind(type, &context_, factory_) != nullptr, owned) << type;
  }
}

TEST(StarGeometryTest, OuterPointsGrowTurnAndCover) {
  StarPoint e[kMaxStarPoints];
  // p = 0: every point at the centre (integer halves).
  for (bool six : {false, true}) {
    const int32_t n = StarOuterPoints(0.0f, 801, 601, six, e);
    ASSERT_EQ(n, six ? 6 : 5);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_FLOAT_EQ(e[k].x, 400.0f);
      EXPECT_FLOAT_EQ(e[k].y, 300.0f);
    }
  }
  // p = 1: a whole turn, the first point straight up at the covering radius
  // max(tan(step) x W/2, (H/2) / cos(step)).
  const struct {
    bool six;
    int32_t w, h;
    float radius;
  } cases[] = {{true, 800, 600, 692.82f},   // tan 60 x 400
               {false, 800, 600, 1231.1f},  // tan 72 x 400
               {true, 100, 600, 600.0f},    // 300 / cos 60
               {false, 100, 600, 970.8f}};  // 300 / cos 72
  for (const auto& c : cases) {
    const int32_t n = StarOuterPoints(1.0f, c.w, c.h, c.six, e);
    EXPECT_NEAR(e[0].x, c.w / 2, 0.1f);
    EXPECT_NEAR(e[0].y, c.h / 2 - c.radius, 0.5f);
    for (int32_t k = 0; k < n; ++k) {
      EXPECT_NEAR(std::hypot(e[k].x - c.w / 2, e[k].y - c.h / 2), c.radius, 0.5f) << k;
    }
    // The next point is one step clockwise on screen (y down).
    const float step = c.six ? 60.0f : 72.0f;
    EXPECT_NEAR(e[1].x, c.w / 2 + std::sin(step * 3.1415927f / 180.0f) * c.radius, 0.5f);
  }
  // Half way: a quarter of the radius, half a turn (first point straight down).
  StarOuterPoints(0.5f, 800, 600, true, e);
  EXPECT_NEAR(e[0].x, 400.0f, 0.1f);
  EXPECT_NEAR(e[0].y, 300.0f + 692.82f / 4, 0.5f);
}

TEST(StarGeometryTest, IntersectOfSegments) {
  const struct {
    StarPoint p1, p2, p3, p4, want;
  } cases[] = {
      {{0, 0}, {4, 4}, {0, 4}, {4, 0}, {2, 2}},                   // crossing
      {{0, 0}, {4, 0}, {0, 1}, {4, 1}, {0, 0}},                   // parallel: p1
      {{0, 0}, {1, 1}, {3, 0}, {0, 3}, {0, 0}},                   // crossing past p2: p1
      {{0, 0}, {4, 4}, {3, 0}, {6, -3}, {0, 0}},                  // crossing before p3: p1
      {{0, 0}, {3, 1}, {1.7f, -5}, {1.7f, 5}, {1.7f, 1.7f / 3}},  // vertical: its x
      {{0, 0}, {1, 3}, {-5, 0.7f}, {5, 0.7f}, {0.7f / 3, 0.7f}},  // horizontal: its y
      {{1, 1}, {1, 1}, {0, 0}, {2, 2}, {1, 1}},                   // a point: p1
  };
  for (const auto& c : cases) {
    const StarPoint at = Intersect(c.p1, c.p2, c.p3, c.p4);
    EXPECT_NEAR(at.x, c.want.x, 1e-5f) << c.p3.x << "," << c.p3.y;
    EXPECT_NEAR(at.y, c.want.y, 1e-5f) << c.p3.x << "," << c.p3.y;
  }
  // The vertical and horizontal cases are exact, not just near.
  EXPECT_EQ(Intersect({0, 0}, {3, 1}, {1.7f, -5}, {1.7f, 5}).x, 1.7f);
  EXPECT_EQ(Intersect({0, 0}, {1, 3}, {-5, 0.7f}, {5, 0.7f}).y, 0.7f);
}

TEST(SpanTableTest, MergesIntervalsIntoDisjointSpansRightToLeft) {
  const struct {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> intervals;
    std::vector<Span> want;
  } cases[] = {
      {"one", {{3, 5}}, {{3, 3}}},
      {"apart, right first", {{10, 12}, {2, 4}, {6, 7}}, {{10, 3}, {6, 2}, {2, 3}}},
      {"touching a span's left end joins it", {{5, 8}, {2, 4}}, {{2, 7}}},
      {"touching its right end stays apart", {{2, 4}, {5, 8}}, {{5, 4}, {2, 3}}},
      {"inside a span", {{2, 9}, {4, 5}}, {{2, 8}}},
      {"reaching left over a span's start", {{4, 9}, {1, 6}}, {{1, 9}}},
      {"over two spans and beyond", {{12, 14}, {6, 8}, {1, 2}, {5, 15}}, {{5, 11}, {1, 2}}},
      {"widening a span left over the next", {{6, 9}, {0, 4}, {2, 7}}, {{0, 10}}},
      {"from inside a span past its end", {{2, 5}, {10, 11}, {4, 12}}, {{2, 11}}},
      {"clipped to the row", {{-5, 3}, {17, 40}}, {{17, 3}, {0, 4}}},
      {"outside the row or empty", {{20, 30}, {-9, -1}, {6, 5}}, {}},
      {"whole row", {{3, 4}, {9, 9}, {-1, 20}}, {{0, 20}}},
  };
  for (const auto& c : cases) {
    SpanTable table;
    ASSERT_TRUE(table.Resize(20, 2));
    for (const auto& [first, last] : c.intervals) table.MergeInterval(1, first, last);
    EXPECT_EQ(table.Row(1), c.want) << c.name;
    EXPECT_TRUE(table.Row(0).empty()) << c.name;
  }
  SpanTable table;
  EXPECT_FALSE(table.Resize(-1, 4));
  ASSERT_TRUE(table.Resize(20, 2));
  table.MergeInterval(-1, 0, 5);  // rows outside the table: nothing
  table.MergeInterval(2, 0, 5);
  table.MergeInterval(0, 0, 5);
  table.Clear();
  EXPECT_TRUE(table.Row(0).empty());
}

TEST(SpanTableTest, ScansTrianglesEdgeByEdge) {
  const struct {
    const char* name;
    StarPoint corners[3];
    // Row y's single span, or {0, 0} for none.
    std::vector<Span> rows;
  } cases[] = {
      // Horizontal, steep and vertical edges; the vertical edge leaves its lower
      // row to the others.
      {"right angle", {{0, 0}, {4, 0}, {0, 4}}, {{0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}},
      // Shallow edges step y by 4096 * 2 / 8 a column: rows 0, 1 from x 0..3, 4..7.
      {"shallow", {{0, 0}, {8, 2}, {0, 2}}, {{0, 4}, {0, 8}, {0, 9}, {0, 0}}},
      // Corners truncate toward zero.
      {"fractions", {{1.9f, 0.9f}, {3.99f, 0.2f}, {1.2f, 1.7f}}, {{1, 3}, {1, 1}, {0, 0}}},
      {"partly above", {{2, -6}, {2, 2}, {5, 2}}, {{2, 3}, {2, 3}, {2, 4}, {0, 0}}},
      {"right of the table", {{12, 0}, {15, 3}, {12, 3}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"below the table", {{0, 6}, {5, 9}, {0, 9}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"clipped on both sides", {{-3, 1}, {14, 1}, {5, 3}}, {{0, 0}, {0, 10}, {1, 9}, {5, 1}}},
      {"a point", {{3.5f, 2.5f}, {3.5f, 2.5f}, {3.5f, 2.5f}}, {{0, 0}, {0, 0}, {3, 1}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SpanTable table;
    ASSERT_TRUE(table.Resize(10, 6));
    table.AddTriangle(c.corners);
    for (int32_t y = 0; y < 6; ++y) {
      std::vector<Span> want;
      if (y < static_cast<int32_t>(c.rows.size()) && c.rows[y].length > 0) want = {c.rows[y]};
      EXPECT_EQ(table.Row(y), want) << c.name << " row " << y;
    }
  }
  // Overlapping triangles give each pixel one span: the rows hold disjoint
  // spans, right to left, covering what the triangles cover one by one.
  uint32_t seed = 7;
  auto next = [&seed](int32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) % static_cast<uint32_t>(range)) - range / 4;
  };
  for (int32_t round = 0; round < 200; ++round) {
    SpanTable all;
    ASSERT_TRUE(all.Resize(40, 30));
    std::vector<std::vector<bool>> covered(30, std::vector<bool>(40, false));
    for (int32_t n = 0; n < 3; ++n) {
      const StarPoint tri[3] = {{next(60), next(45)}, {next(60), next(45)}, {next(60), next(45)}};
      all.AddTriangle(tri);
      SpanTable one;
      ASSERT_TRUE(one.Resize(40, 30));
      one.AddTriangle(tri);
      for (int32_t y = 0; y < 30; ++y) {
        for (const Span& span : one.Row(y)) {
          for (int32_t x = span.start; x < span.start + span.length; ++x) covered[y][x] = true;
        }
      }
    }
    for (int32_t y = 0; y < 30; ++y) {
      std::vector<bool> seen(40, false);
      int32_t leftOfPrevious = 40;
      for (const Span& span : all.Row(y)) {
        ASSERT_GE(span.start, 0);
        ASSERT_GE(span.length, 1);
        ASSERT_LE(span.start + span.length, leftOfPrevious) << "round " << round << " row " << y;
        leftOfPrevious = span.start;
        for (int32_t x = span.start; x < span.start + span.length; ++x) seen[x] = true;
      }
      ASSERT_EQ(seen, covered[y]) << "round " << round << " row " << y;
    }
  }
}

TEST_F(ShapeKindTest, ZoomStarOpensAndClosesBetweenTheViews) {
  constexpr int32_t kW = 80, kH = 60;
  const struct {
    int32_t type;
    float progress;
    bool showA;  // all of A, or none
  } cases[] = {
      // Growing: nothing of A at the start (a star of radius 0), all of it at the end.
      {14, 0.0f, false},
      {14, 1.0f, true},
      {16, 0.0f, false},
      {16, 1.0f, true},
      // Shrinking: B over the whole screen, then nothing of B.
      {15, 0.0f, false},
      {15, 1.0f, true},
      {17, 0.0f, false},
      {17, 1.0f, true},
  };
  // Landscape, portrait and one-pixel screens alike.
  const struct { int32_t w, h; } sizes[] = {{kW, kH}, {60, 160}, {1, 600}, {600, 1}, {1, 1}};
  for (const auto& size : sizes) {
    for (const auto& c : cases) {
      MakeViews(size.w, size.h);
      auto kind = Start(c.type, size.w, size.h);
      ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), c.progress));
      int32_t showA, showB;
      Count(showA, showB);
      const int32_t all = size.w * size.h, wantA = c.showA ? all : 0;
      EXPECT_EQ(showA, wantA) << c.type << " at " << c.progress << " on " << size.w << "x"
                              << size.h;
      EXPECT_EQ(showB, all - wantA) << c.type << " at " << c.progress;
      EXPECT_TRUE(kind->Release());
    }
  }
  // Half way the star window is open at the centre and closed in the corners;
  // just after the start of a growing star (just before the end of a shrinking
  // one) the window is a few pixels about the centre.
  for (int32_t type = 14; type <= 17; ++type) {
    const bool grow = type == 14 || type == 16;
    for (float progress : {0.5f, grow ? 0.01f : 0.99f}) {
      MakeViews(kW, kH);
      auto kind = Start(type, kW, kH);
      ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), progress));
      EXPECT_EQ(Get(target_.get(), kW / 2, kH / 2).r, grow ? kA.r : kB.r) << type;
      EXPECT_EQ(Get(target_.get(), 0, 0).r, grow ? kB.r : kA.r) << type;
      EXPECT_EQ(Get(target_.get(), kW - 1, kH - 1).r, grow ? kB.r : kA.r) << type;
      int32_t showA, showB;
      Count(showA, showB);
      if (progress != 0.5f) {
        EXPECT_LE(grow ? showA : showB, 4) << type;
      }
    }
  }
}

TEST_F(ShapeKindTest, ZoomStarCopiesTheMatchingPixels) {
  MakeViews(64, 48);
  Fill(a_.get(), [](int32_t x, int32_t y) {
    return Bgra{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 30, 9};
  });
  auto kind = Start(16, 64, 48);
  ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), 0.7f));
  int32_t fromA = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const Bgra p = Get(target_.get(), x, y);
      if (p.r == kB.r) continue;
      EXPECT_EQ(p, (Bgra{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 30, 77}));
      ++fromA;
    }
  }
  EXPECT_GT(fromA, 64 * 48 / 4);
}

// Where a view-space point lands on a w x h screen: the inverse of the renderer's
// projection, for placing corners at chosen pixels.
PolyVertex AtScreen(float sx, float sy, float z, int32_t w, int32_t h, float u, float v) {
  const float c = 1.0f / std::tan(3.1415927f / 8.0f);
  const float halfW = static_cast<float>(w / 2), halfH = static_cast<float>(h / 2);
  const float xn = (sx - halfW) / halfW, yn = (static_cast<float>(h) - sy - halfH) / halfH;
  return {xn * z, yn * z / c, z, u, v};
}

TEST_F(ShapeKindTest, PolyRendererFillsRowsTopInclusiveAndColumnsBothEnds) {
  MakeViews(8, 8);
  Fill(b_.get(), [](int32_t x, int32_t y) {
    return Bgra{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 200, 255};
  });
  PolyRenderer renderer;
  ASSERT_TRUE(renderer.Init(8, 8));
  renderer.BeginFrame(b_.get());
  const common::Matrix4 identity = common::MatrixIdentity();
  // Corners a quarter pixel inside (0, 0), (6, 0), (0, 6); u, v so that a pixel
  // centre samples its own texel.
  auto triangle = [](float z, float shift) {
    auto at = [&](float sx, float sy) {
      return AtScreen(sx, sy, z, 8, 8, (sx + shift) / 7.0f, sy / 7.0f);
    };
    return std::array<PolyVertex, 3>{at(0.25f, 0.25f), at(6.25f, 0.25f), at(0.25f, 6.25f)};
  };
  auto draw = [&](const std::array<PolyVertex, 3>& t) {
    const PolyVertex corners[3] = {t[0], t[1], t[2]};
    renderer.DrawTriangle(target_.get(), identity, corners);
  };
  auto expectPicture = [&](int32_t shift, const char* what) {
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // Rows 0..5 (the bottom corner's row left out), columns 0..6-y inclusive.
        const Bgra want = y <= 5 && x <= 6 - y
                              ? Bgra{static_cast<uint8_t>(std::min(x + shift, 7) * 10),
                                     static_cast<uint8_t>(y * 10), 200, 77}
                              : kTargetStart;
        EXPECT_EQ(Get(target_.get(), x, y), want) << what << " at " << x << "," << y;
      }
    }
  };
  draw(triangle(10.0f, 0.0f));
  expectPicture(0, "first");
  // The same place at the same depth loses (the test is strict), and farther too;
  // nearer wins.
  draw(triangle(10.0f, 1.0f));
  draw(triangle(20.0f, 1.0f));
  expectPicture(0, "not nearer");
  draw(triangle(5.0f, 1.0f));
  expectPicture(1, "nearer");
  // A new frame empties the depth buffer.
  renderer.BeginFrame(b_.get());
  draw(triangle(40.0f, 0.0f));
  expectPicture(0, "next frame");
}

TEST_F(ShapeKindTest, PolyRendererTexturesInPerspective) {
  constexpr int32_t kSize = 64;
  MakeViews(kSize, kSize);
  Fill(b_.get(), [](int32_t x, int32_t y) {
    return Bgra{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 200, 255};
  });
  PolyRenderer renderer;
  ASSERT_TRUE(renderer.Init(kSize, kSize));
  renderer.BeginFrame(b_.get());
  // Receding to the right: x = -a at depth 2, x = a at depth 10; u runs with x.
  const float a = 1.75f, b = 0.66f, z1 = 2.0f, z2 = 10.0f;
  const PolyVertex corners[3] = {{-a, -b, z1, 0, 1}, {a, -b, z2, 1, 1}, {-a, b, z1, 0, 0}};
  renderer.DrawTriangle(target_.get(), common::MatrixIdentity(), corners);
  const float k = (z2 - z1) / (2 * a);
  int32_t covered = 0, bent = 0;
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const Bgra p = Get(target_.get(), x, y);
      if (p == kTargetStart) continue;
      ++covered;
      // The pixel centre's ray meets the triangle's plane at depth z.
      const float xn = (x + 0.5f - kSize / 2) / (kSize / 2);
      const float z = (z1 + a * k) / (1 - xn * k);
      const float u = (xn * z + a) / (2 * a) * (kSize - 1);
      EXPECT_LE(std::abs(p.b / 4 - std::floor(u)), 1) << x << "," << y;
      // Linear in screen x it would be far off here.
      const float screenLeft = kSize / 2 * (1 - a / z1), screenRight = kSize / 2 * (1 + a / z2);
      bent += std::abs((x + 0.5f - screenLeft) / (screenRight - screenLeft) * (kSize - 1) - u) > 3;
    }
  }
  EXPECT_GT(covered, 300);
  EXPECT_GT(bent, 100);
}

TEST_F(ShapeKindTest, PolyRendererClipsAtTheNearPlaneAndCullsOffScreen) {
  MakeViews(32, 24);
  PolyRenderer renderer;
  ASSERT_TRUE(renderer.Init(32, 24));
  auto drawn = [&](const PolyVertex(&corners)[3]) {
    Fill(target_.get(), [](int32_t, int32_t) { return kTargetStart; });
    renderer.BeginFrame(b_.get());
    renderer.DrawTriangle(target_.get(), common::MatrixIdentity(), corners);
    int32_t n = 0;
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const Bgra p = Get(target_.get(), x, y);
        EXPECT_TRUE(p == kTargetStart || p == (Bgra{kB.b, kB.g, kB.r, 77})) << x << "," << y;
        n += p != kTargetStart;
      }
    }
    return n;
  };
  const struct {
    const char* name;
    PolyVertex corners[3];
    bool anything;
  } cases[] = {
      {"in front", {{-1, -1, 5, 0, 0}, {1, -1, 5, 1, 0}, {0, 1, 5, 0, 1}}, true},
      {"one corner behind", {{-1, -1, 5, 0, 0}, {1, -1, 5, 1, 0}, {0, 1, -3, 0, 1}}, true},
      {"two corners behind", {{-1, -1, 5, 0, 0}, {1, -1, -5, 1, 0}, {0, 1, -5, 0, 1}}, true},
      {"all behind", {{-1, -1, -5, 0, 0}, {1, -1, -5, 1, 0}, {0, 1, -0.0001f, 0, 1}}, false},
      {"a hair in front of the eye",
       {{-1, -1, 0.002f, 0, 0}, {1, -1, 0.002f, 1, 0}, {0, 1, 3, 0, 1}},
       true},
      {"left of the screen", {{-9, -1, 5, 0, 0}, {-8, -1, 5, 1, 0}, {-8, 1, 5, 0, 1}}, false},
      {"below the screen", {{-1, -9, 5, 0, 0}, {1, -9, 5, 1, 0}, {0, -8, 5, 0, 1}}, false},
      {"edge on", {{0, -1, 5, 0, 0}, {0, 1, 5, 1, 0}, {0, 0, 9, 0, 1}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn(c.corners) > 0, c.anything) << c.name;
}

TEST_F(ShapeKindTest, PolyExplosionShardsComeFromTheSharedGenerator) {
  // Two triangles of 64 shards: 21 splits of three draws and three draws a shard each.
  ResetRandForTesting();
  for (int32_t i = 0; i < 2 * (21 * 3 + 64 * 3); ++i) Rand();
  const int32_t next = Rand();
  ResetRandForTesting();
  auto first = Start(34, 64, 48);
  EXPECT_EQ(Rand(), next);

  ResetRandForTesting();
  auto again = Start(34, 64, 48);
  auto other = Start(34, 64, 48);  // drawn from where the others stopped
  MakeViews(64, 48);
  Fill(b_.get(), [](int32_t x, int32_t y) {
    return Bgra{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), 230, 255};
  });
  auto frame = [&](CTransitionType& kind) {
    EXPECT_TRUE(kind.Draw(target_.get(), a_.get(), b_.get(), 0.61f));
    return graphtest::Bytes(target_.get());
  };
  const std::vector<uint8_t> picture = frame(*first);
  EXPECT_EQ(frame(*again), picture);
  EXPECT_NE(frame(*other), picture);
}

TEST_F(ShapeKindTest, PolyExplosionStartsAsThePreviousViewAndUncoversTheCurrent) {
  const struct { int32_t w, h; } sizes[] = {{64, 48}, {200, 150}, {10, 256}};
  for (const auto& s : sizes) {
    MakeViews(s.w, s.h);
    // B tells each pixel's place; every pixel at progress 0 must come from B
    // within one texel (the texture spans W - 1 texels over W pixels).
    Fill(b_.get(), [](int32_t x, int32_t y) {
      return Bgra{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 230, 255};
    });
    auto kind = Start(34, s.w, s.h);
    ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), 0.0f));
    for (int32_t y = 0; y < s.h; ++y) {
      for (int32_t x = 0; x < s.w; ++x) {
        const Bgra p = Get(target_.get(), x, y);
        ASSERT_EQ(p.r, 230) << s.w << "x" << s.h << " at " << x << "," << y;
        ASSERT_LE(std::abs(p.b - x), 1) << x << "," << y;
        ASSERT_LE(std::abs(p.g - y), 1) << x << "," << y;
        ASSERT_EQ(p.a, 77);
      }
    }
    // At the end most shards have flown past the viewer; A shows through.
    Fill(target_.get(), [](int32_t, int32_t) { return kTargetStart; });
    ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), 1.0f));
    int32_t showA = 0;
    for (int32_t y = 0; y < s.h; ++y) {
      for (int32_t x = 0; x < s.w; ++x) showA += Get(target_.get(), x, y).r == kA.r;
    }
    EXPECT_GT(showA, s.w * s.h / 2) << s.w << "x" << s.h;
    EXPECT_TRUE(kind->Release());
  }
}

TEST_F(ShapeKindTest, ThinTargetsAndWildProgressDrawSafely) {
  const struct { int32_t w, h; } sizes[] = {{1, 1}, {1, 600}, {600, 1}, {2, 3}, {3, 2}};
  const float progress[] = {-0.5f, 0.0f, 0.001f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 1.5f, NAN};
  for (int32_t type : {14, 15, 16, 17, 34}) {
    for (const auto& s : sizes) {
      MakeViews(s.w, s.h);
      auto kind = Start(type, s.w, s.h);
      for (float p : progress) {
        ASSERT_TRUE(kind->Draw(target_.get(), a_.get(), b_.get(), p)) << type;
        int32_t showA, showB;
        Count(showA, showB);
      }
    }
  }
}

TEST_F(ShapeKindTest, ViewsAndTargetOfOtherSizesAreClipped) {
  // Init for one size, drawn on a larger target with smaller views: only the
  // shared area is touched, and nothing outside any surface is read.
  for (int32_t type : {14, 17, 34}) {
    MakeViews(40, 30);
    Surface big(factory_->CreateWithAlpha(70, 50, 32));
    Fill(big.get(), [](int32_t, int32_t) { return kTargetStart; });
    auto kind = Start(type, 20, 10);
    ASSERT_TRUE(kind->Draw(big.get(), a_.get(), b_.get(), 0.3f)) << type;
    EXPECT_EQ(Get(big.get(), 40, 0), kTargetStart) << type;
    EXPECT_EQ(Get(big.get(), 0, 30), kTargetStart) << type;
    EXPECT_FALSE(kind->Draw(big.get(), nullptr, b_.get(), 0.3f));
  }
  EXPECT_FALSE(MakeShapeKind(14, &context_, factory_)->Init(-1, 5));
  EXPECT_FALSE(MakeShapeKind(34, &context_, factory_)->Init(5, -1));
}

}  // namespace
}  // namespace kinds_shape_test
}  // namespace viewtrans
