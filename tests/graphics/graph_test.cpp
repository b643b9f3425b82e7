/*
 * Checks the software drawing operations on small 32-bit surfaces: copies, fills, blends, mirrors,
 * stretches, area averaging and box blurs. Tests take surfaces from the fixture's factory, run an
 * operation on a CGraph and compare the resulting bytes with hand-worked values, a formula or the
 * plain path's output. Flags in the graph object choose between plain, MMX and SSE2 code, and
 * these paths can differ in the last bits or in the alpha byte, so tests that depend on the path
 * set the flags first. Init has to come before operations that use the multiply table; without it
 * they draw nothing.
 */
#include "graphics/graph/graph.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "common/processor.h"
#include "graphics/surface/surface_factory.h"
#include "tests/graphics/surface_support.h"

namespace graph_test {
namespace {

using graphtest::Bytes;
using graphtest::Surface;

// Matches a pixel's bytes in memory, blue first, so it can be copied to and from a surface as four
// bytes. The drawing calls take red first: FillRGB with 30, 20, 10 gives {10, 20, 30}.
struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

// Googletest finds this by argument lookup when a comparison fails. The int{} conversions print
// numbers where a uint8_t would print as a character.
void PrintTo(const Bgra& p, std::ostream* os) {
  *os << "(b " << int{p.b} << ", g " << int{p.g} << ", r " << int{p.r} << ", a " << int{p.a} << ")";
}

// Get and Set check no bounds; the caller keeps x and y inside the surface.
Bgra Get(ISurface* s, int32_t x, int32_t y) {
  Bgra p;
  std::memcpy(&p, s->GetPixelAddress(x, y), 4);
  return p;
}

void Set(ISurface* s, int32_t x, int32_t y, Bgra p) {
  std::memcpy(s->GetPixelAddress(x, y), &p, 4);
}

// Writes through Set and not through CGraph, so a test's background does not depend on the code
// being tested.
void FillRGBAWith(ISurface* s, Bgra p) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    for (int32_t x = 0; x < s->GetWidth(); ++x) Set(s, x, y, p);
  }
}

// With equal colour bytes an expected value does not depend on the channel order.
Bgra Grey(uint8_t v, uint8_t a) {
  return {v, v, v, a};
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(graph_.Init());
  }
  // Surfaces local to a test body are gone by the time this runs, so the factories are destroyed
  // after them.
  void TearDown() override { surfacefactory::DestroySurfaceFactories(); }

  Surface Make(int32_t w, int32_t h, bool alpha = true) {
    // The check below is an EXPECT because ASSERT macros return without a value and cannot be used
    // in a function that returns a Surface.
    ISurface* s = alpha ? factory_->CreateWithAlpha(w, h, 32) : factory_->CreatePixelOnly(w, h, 32);
    EXPECT_NE(s, nullptr);
    return Surface(s);
  }

  // Equal sizes and seeds give equal bytes, so a test can rebuild the input of an earlier draw
  // just by repeating the seed.
  Surface Random(int32_t w, int32_t h, bool alpha, uint32_t seed) {
    Surface s = Make(w, h, alpha);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = s->GetPixelAddress(0, y);
      // Runs over the pitch and not the width, so padding after the last pixel is filled too.
      for (int32_t i = 0; i < s->GetPitch(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    return s;
  }

  // A single-pixel surface holding p.
  Surface One(Bgra p, bool alpha = true) {
    Surface s = Make(1, 1, alpha);
    Set(s.get(), 0, 0, p);
    return s;
  }

  graph::CGraph graph_;
  ISurfaceFactory* factory_ = nullptr;
};

TEST_F(GraphTest, MultiplyTable) {
  const uint8_t* t = graph_.MultiplyTable();
  ASSERT_NE(t, nullptr);
  // The table is 256 x 256 bytes, indexed by row i and column j. T(200, 200) is 40000.5 / 255 =
  // 156.9, cut to 156, and T(1, 254) is 254.5 / 255, cut to 0.
  auto T = [t](int i, int j) { return int{t[i * 256 + j]}; };
  EXPECT_EQ(T(200, 200), 156);
  EXPECT_EQ(T(128, 200), 100);
  EXPECT_EQ(T(255, 255), 255);
  EXPECT_EQ(T(1, 254), 0);  // floor((ij + 0.5) / 255): nearly truncation
  EXPECT_EQ(T(2, 128), 1);
  // A factor of 255 must return the other value unchanged, which is what lets a blend at full rate
  // give exactly the source.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(T(i, 255), i);
    EXPECT_EQ(T(255, i), i);
    EXPECT_EQ(T(0, i), 0);
  }
}

TEST_F(GraphTest, GlobalObjectAndCounting) {
  // The fixture's graph_ is a separate object, so there is no global graph until CreateGraph is
  // called.
  EXPECT_EQ(graph::GetGraph(), nullptr);
  ASSERT_TRUE(graph::CreateGraph());
  IGraph* first = graph::GetGraph();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->AddRef(), 1);
  EXPECT_EQ(first->Release(), 0);
  // The count starts at 0 and does not go below it. Reaching 0 does not destroy the object, so
  // first stays usable until the next CreateGraph.
  EXPECT_EQ(first->Release(), 0);  // still alive
  EXPECT_TRUE(first->Init());
  ASSERT_TRUE(graph::CreateGraph());
  EXPECT_NE(graph::GetGraph(), nullptr);
  graph::DestroyGraph();
  EXPECT_EQ(graph::GetGraph(), nullptr);
}

TEST_F(GraphTest, SimdFlagsFollowTheProcessor) {
  graph_.SetUseSIMD(false);
  EXPECT_FALSE(graph_.UsesMMX() || graph_.UsesMMXAndSSE() || graph_.UsesSSE2());
  graph_.SetUseSIMD(true);
  EXPECT_EQ(graph_.UsesMMX(), common::HasMMX());
  // The combined flags need both features: a processor with SSE2 but without SSE would report
  // false for UsesSSE2.
  EXPECT_EQ(graph_.UsesMMXAndSSE(), common::HasMMX() && common::HasSSE());
  EXPECT_EQ(graph_.UsesSSE2(), common::HasSSE() && common::HasSSE2());
  graph_.SetUseSIMD(false);
  EXPECT_TRUE(graph_.Init());  // Init turns them on again
  EXPECT_EQ(graph_.UsesSSE2(), common::HasSSE() && common::HasSSE2());
}

TEST_F(GraphTest, TableOperationsBeforeInitDrawNothing) {
  // Not initialised, so it has no multiply table. The surfaces and sizes passed are valid, which
  // leaves the absent table as the reason for drawing nothing.
  graph::CGraph empty;
  Surface d = One(Grey(10, 20));
  Surface s = One(Grey(200, 255));
  empty.BlendRGBRate(d.get(), 0, 0, s.get(), 0, 0, 1, 1, 128);
  empty.AddRGB(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
  empty.MultiplyRGB(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
  empty.BlendColorByAMap(d.get(), 0, 0, s.get(), 0, 0, 1, 1, 1, 2, 3);
  empty.BlendColorRate(d.get(), 0, 0, 1, 1, 1, 2, 3, 100);
  empty.TileBlend(d.get(), 0, 0, 1, 1, s.get(), 0, 0, 1, 1, 0, 0, 100);
  EXPECT_EQ(Get(d.get(), 0, 0), Grey(10, 20));
}

// One pixel through each combining operation on the plain path.
TEST_F(GraphTest, CombiningOperations) {
  enum Op { kRate, kBySrcAlpha, kAdd, kMultiply };
  const struct {
    Op op;
    // Destination value, source value and source alpha. The rate is used by kRate alone.
    uint8_t d, s, a;
    int32_t rate;
    uint8_t expected;
  } cases[] = {
      {kRate, 37, 211, 0, 255, 211},      {kRate, 37, 211, 0, 0, 37},
      {kRate, 0, 200, 0, 128, 100},       {kRate, 255, 255, 0, 77, 255},
      {kRate, 0, 200, 0, 999, 200},  // rates beyond the table are held at 255
      {kBySrcAlpha, 0, 255, 255, 0, 254}, {kBySrcAlpha, 90, 255, 0, 0, 90},
      {kBySrcAlpha, 200, 0, 128, 0, 100}, {kBySrcAlpha, 1, 0, 1, 0, 0},  // rounds down
      {kAdd, 200, 100, 0, 0, 255},        {kAdd, 100, 100, 0, 0, 200},
      {kAdd, 255, 255, 0, 0, 255},        {kMultiply, 200, 200, 0, 0, 156},
      {kMultiply, 255, 77, 0, 0, 77},     {kMultiply, 0, 255, 0, 0, 0},
  };
  // The expected values belong to the plain path; the vector paths round differently.
  graph_.SetUseSIMD(false);
  for (const auto& c : cases) {
    Surface d = One(Grey(c.d, 33));
    Surface s = One(Grey(c.s, c.a));
    switch (c.op) {
      case kRate:
        graph_.BlendRGBRate(d.get(), 0, 0, s.get(), 0, 0, 1, 1, c.rate);
        break;
      case kBySrcAlpha:
        graph_.BlendRGBBySrcAlpha(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
        break;
      case kAdd:
        graph_.AddRGB(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
        break;
      case kMultiply:
        graph_.MultiplyRGB(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
        break;
    }
    // The destination's alpha of 33 must survive whatever alpha the source has.
    EXPECT_EQ(Get(d.get(), 0, 0), Grey(c.expected, 33))
        << "op " << c.op << " d " << int{c.d} << " s " << int{c.s} << " a " << int{c.a};
  }
}

TEST_F(GraphTest, BlendBySrcAlphaVectorPathsStepDifferently) {
  const struct {
    const char* name;
    bool mmxAndSse, sse2;
  } paths[] = {{"SSE2", false, true}, {"MMX", true, false}};
  const bool haveSse2 = common::HasSSE2();
  const bool haveMmx = common::HasMMX() && common::HasSSE();
  for (const auto& p : paths) {
    if ((p.sse2 && !haveSse2) || (p.mmxAndSse && !haveMmx)) continue;
    // The processor may lack a path, so the flags are read back and a path that was not really
    // selected is skipped instead of compared with the wrong numbers.
    graph_.SetPaths(p.mmxAndSse, p.mmxAndSse, p.sse2);
    if (graph_.UsesMMXAndSSE() != p.mmxAndSse || graph_.UsesSSE2() != p.sse2) continue;
    Surface d = One(Grey(0, 0), false);
    Surface s = One(Grey(255, 255));
    graph_.BlendRGBBySrcAlpha(d.get(), 0, 0, s.get(), 0, 0, 1, 1);
    // The vector paths halve the alpha first: 255 >> 1 = 127, and 255 * 127 >> 7 = 253, where the
    // plain path gives 254.
    EXPECT_EQ(Get(d.get(), 0, 0).r, 253) << p.name;
    // A destination with alpha keeps the plain path whatever the flags.
    Surface withAlpha = One(Grey(0, 0), true);
    graph_.BlendRGBBySrcAlpha(withAlpha.get(), 0, 0, s.get(), 0, 0, 1, 1);
    EXPECT_EQ(Get(withAlpha.get(), 0, 0), Grey(254, 0)) << p.name;
  }
}

// The vector paths against the plain one at every 16-byte phase of the
// destination and every width up to two vectors and a bit.
class GraphPathsTest : public GraphTest {
 protected:
  enum Op { kCopyRGB, kCopyRGBA, kFillRGB, kFillRGBA, kBySrcAlpha };

  // Runs op on a fresh copy of the destination with the given paths.
  Surface Run(Op op, bool mmxAndSse, bool sse2, bool dstAlpha, int32_t dx, int32_t w) {
    // The fixed seeds let the tests recreate the same destination (1) and source (2) to work out
    // expected pixels.
    Surface d = Random(kW, kH, dstAlpha, 1);
    Surface s = Random(kW, kH, true, 2);
    graph_.SetPaths(mmxAndSse, mmxAndSse, sse2);
    switch (op) {
      case kCopyRGB:
        // The drawn area is w x 2 pixels at (dx, 1), read from (2, 0). Destination pixel (x, y)
        // therefore comes from source pixel (x - dx + 2, y - 1).
        graph_.CopyRGB(d.get(), dx, 1, s.get(), 2, 0, w, 2);
        break;
      case kCopyRGBA:
        graph_.CopyRGBA(d.get(), dx, 1, s.get(), 2, 0, w, 2);
        break;
      case kFillRGB:
        graph_.FillRGB(d.get(), dx, 1, w, 2, 10, 20, 30);
        break;
      case kFillRGBA:
        graph_.FillRGBA(d.get(), dx, 1, w, 2, 10, 20, 30, 40);
        break;
      case kBySrcAlpha:
        graph_.BlendRGBBySrcAlpha(d.get(), dx, 1, s.get(), 2, 0, w, 2);
        break;
    }
    return d;
  }

  // Wide enough for the largest case: 3 + 10 = 13 destination columns and 2 + 10 = 12 source
  // columns. The columns left over, and rows 0 and 3, show any write outside the rectangle.
  static constexpr int32_t kW = 16;
  static constexpr int32_t kH = 4;
};

TEST_F(GraphPathsTest, VectorCopiesAndFillsMatchThePlainPath) {
  if (!common::HasSSE2()) GTEST_SKIP() << "no SSE2";
  const Surface probe = Make(kW, kH);
  const Surface src = Random(kW, kH, true, 2);
  std::set<uintptr_t> phases;
  for (Op op : {kCopyRGB, kCopyRGBA, kFillRGB, kFillRGBA}) {
    for (bool dstAlpha : {false, true}) {
      for (int32_t dx = 0; dx < 4; ++dx) {
        // Pixels are 4 bytes apart, so four neighbouring start columns give four different offsets
        // within 16 bytes.
        phases.insert(reinterpret_cast<uintptr_t>(probe->GetPixelAddress(dx, 1)) & 15);
        for (int32_t w = 1; w <= 10; ++w) {
          Surface plain = Run(op, false, false, dstAlpha, dx, w);
          Surface vec = Run(op, false, true, dstAlpha, dx, w);
          SCOPED_TRACE(testing::Message()
                       << "op " << op << " alpha " << dstAlpha << " dx " << dx << " w " << w);
          // The RGB forms on a destination without alpha also write its alpha byte:
          // the source's for the copy, 255 for the fill. Everything else matches.
          const bool alphaFree = !dstAlpha && (op == kCopyRGB || op == kFillRGB);
          // Compares the whole surface, so a vector store running past the rectangle fails as well
          // as a wrong pixel inside it.
          for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
              Bgra want = Get(plain.get(), x, y);
              const bool inside = y >= 1 && y < 3 && x >= dx && x < dx + w;
              if (alphaFree && inside) {
                want.a = op == kFillRGB ? 255 : Get(src.get(), x - dx + 2, y - 1).a;
              }
              ASSERT_EQ(Get(vec.get(), x, y), want) << x << "," << y;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(phases.size(), 4u);
}

TEST_F(GraphPathsTest, BlendBySrcAlphaVectorFormula) {
  const Surface src = Random(kW, kH, true, 2);
  const Surface before = Random(kW, kH, false, 1);
  for (int32_t dx = 0; dx < 4; ++dx) {
    for (int32_t w = 1; w <= 10; ++w) {
      SCOPED_TRACE(testing::Message() << "dx " << dx << " w " << w);
      // The plain result is checked against its own formula first, since the vector results are
      // then compared with it.
      Surface plain = Run(kBySrcAlpha, false, false, false, dx, w);
      for (int32_t y = 1; y < 3; ++y) {
        for (int32_t x = dx; x < dx + w; ++x) {
          const uint8_t* d = before->GetPixelAddress(x, y);
          const uint8_t* s = src->GetPixelAddress(x - dx + 2, y - 1);
          for (int c = 0; c < 3; ++c) {
            // The shift rounds towards minus infinity, so darkening may go one further than
            // truncation: -1 >> 8 is -1, not 0.
            ASSERT_EQ(plain->GetPixelAddress(x, y)[c], d[c] + (((s[c] - d[c]) * s[3]) >> 8));
          }
        }
      }
      std::vector<uint8_t> sse2Bytes;
      if (common::HasSSE2()) {
        Surface vec = Run(kBySrcAlpha, false, true, false, dx, w);
        sse2Bytes = Bytes(vec.get());
        for (int32_t y = 0; y < kH; ++y) {
          for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* d = before->GetPixelAddress(x, y);
            const bool inside = y >= 1 && y < 3 && x >= dx && x < dx + w;
            // Outside the rectangle the mapped position could lie off the source, so (0, 0) is
            // used to keep the address valid; its value is not read there.
            const uint8_t* s = src->GetPixelAddress(inside ? x - dx + 2 : 0, inside ? y - 1 : 0);
            // Includes byte 3: on a destination without alpha the vector path blends the fourth
            // byte like a colour, which the plain path does not.
            for (int c = 0; c < 4; ++c) {
              // With the alpha halved the largest product is 255 * 127 = 32385, which fits a
              // signed 16-bit lane; 255 * 255 would not.
              const int want = inside ? d[c] + (((s[c] - d[c]) * (s[3] >> 1)) >> 7) : d[c];
              ASSERT_EQ(vec->GetPixelAddress(x, y)[c], want) << x << "," << y << " byte " << c;
              if (c < 3) {
                EXPECT_LE(std::abs(want - plain->GetPixelAddress(x, y)[c]), 1);
              }
            }
          }
        }
      }
      // Compared with the SSE2 bytes, so MMX is checked just where SSE2 ran too. The two must
      // agree exactly, not merely within one.
      if (common::HasMMX() && common::HasSSE() && !sse2Bytes.empty()) {
        Surface mmx = Run(kBySrcAlpha, true, false, false, dx, w);
        EXPECT_EQ(Bytes(mmx.get()), sse2Bytes);
      }
    }
  }
}

TEST_F(GraphTest, FillsAndColourBlends) {
  Surface withAlpha = One({1, 2, 3, 77}, true);
  Surface noAlpha = One({1, 2, 3, 77}, false);
  graph_.FillRGB(withAlpha.get(), 0, 0, 1, 1, 30, 20, 10);
  graph_.FillRGB(noAlpha.get(), 0, 0, 1, 1, 30, 20, 10);
  EXPECT_EQ(Get(withAlpha.get(), 0, 0), (Bgra{10, 20, 30, 77}));
  // Without an alpha channel the fourth byte depends on the path: SSE2 writes 255 over it, the
  // other paths leave 77.
  EXPECT_EQ(Get(noAlpha.get(), 0, 0).a, graph_.UsesSSE2() ? 255 : 77);

  // Alpha alone changes here, and the next call replaces all four bytes.
  graph_.FillAlpha(withAlpha.get(), 0, 0, 1, 1, 5);
  EXPECT_EQ(Get(withAlpha.get(), 0, 0), (Bgra{10, 20, 30, 5}));
  graph_.FillRGBA(withAlpha.get(), 0, 0, 1, 1, 7, 8, 9, 10);
  EXPECT_EQ(Get(withAlpha.get(), 0, 0), (Bgra{9, 8, 7, 10}));

  Surface d = One({0, 255, 100, 9});
  // With T[128][200] = 100 and T[127][100] = 49, red is 149. The two halves are cut down
  // separately, so a sum can fall one short of the exact blend.
  graph_.BlendColorRate(d.get(), 0, 0, 1, 1, 200, 0, 200, 128);
  // blue: T[128][200] + T[127][0]; green: T[127][255]; red: T[128][200] + T[127][100]
  EXPECT_EQ(Get(d.get(), 0, 0), (Bgra{100, 127, 149, 9}));
}

TEST_F(GraphTest, BlendColorByAlphaMap) {
  const struct {
    uint8_t a;
    // At alpha 128, blue is T[127][0] + T[30][128] = 0 + 15, green is 24 + 10 = 34 and red is 127
    // + 5 = 132. Alpha 0 keeps the destination and 255 gives the colour.
    Bgra expected;
  } cases[] = {{0, {0, 50, 255, 9}}, {255, {30, 20, 10, 9}}, {128, {15, 34, 132, 9}}};
  for (const auto& c : cases) {
    Surface d = One({0, 50, 255, 9});
    // The map's colour of 99 must have no effect, because its alpha alone is used.
    Surface map = One({99, 99, 99, c.a});
    graph_.BlendColorByAMap(d.get(), 0, 0, map.get(), 0, 0, 1, 1, 10, 20, 30);
    // a = 128: T[127][d] + T[k][128]
    EXPECT_EQ(Get(d.get(), 0, 0), c.expected) << int{c.a};
  }
}

TEST_F(GraphTest, CopiesAndMirrors) {
  Surface src = Make(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      // Each source pixel gets its own value, so a wrong row, column or mirror shows up: (2, 1)
      // holds 12 with alpha 112.
      const uint8_t v = static_cast<uint8_t>(10 * y + x);
      Set(src.get(), x, y, {v, v, v, static_cast<uint8_t>(100 + v)});
    }
  }
  const struct {
    const char* name;
    // The six operations share one signature, so a member pointer lets a single loop run them all.
    void (graph::CGraph::*op)(ISurface*, int32_t, int32_t, ISurface*, int32_t, int32_t, int32_t,
                              int32_t);
    bool colour;  // else alpha
    bool mirrorX, mirrorY;
  } cases[] = {
      {"CopyRGB", &graph::CGraph::CopyRGB, true, false, false},
      {"CopyAlpha", &graph::CGraph::CopyAlpha, false, false, false},
      {"CopyRGBMirrorX", &graph::CGraph::CopyRGBMirrorX, true, true, false},
      {"CopyRGBMirrorY", &graph::CGraph::CopyRGBMirrorY, true, false, true},
      {"CopyAlphaMirrorX", &graph::CGraph::CopyAlphaMirrorX, false, true, false},
      {"CopyAlphaMirrorY", &graph::CGraph::CopyAlphaMirrorY, false, false, true},
  };
  for (const auto& c : cases) {
    Surface d = Make(4, 3);
    FillRGBAWith(d.get(), {200, 200, 200, 222});
    (graph_.*c.op)(d.get(), 1, 1, src.get(), 0, 0, 3, 2);
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 3; ++j) {
        // Mirroring reflects within the 3 x 2 rectangle: with mirrorX the leftmost destination
        // pixel comes from source column 2.
        const Bgra from = Get(src.get(), c.mirrorX ? 2 - j : j, c.mirrorY ? 1 - i : i);
        // A colour operation must leave the background alpha of 222, and an alpha operation the
        // background colour of 200.
        const Bgra want =
            c.colour ? Bgra{from.b, from.g, from.r, 222} : Bgra{200, 200, 200, from.a};
        EXPECT_EQ(Get(d.get(), 1 + j, 1 + i), want) << c.name << " " << j << "," << i;
      }
    }
    // The rectangle starts at (1, 1), so this corner lies outside it.
    EXPECT_EQ(Get(d.get(), 0, 0), (Bgra{200, 200, 200, 222})) << c.name;
  }
}

TEST_F(GraphTest, TileBlendRepeatsFromTheOffset) {
  Surface tile = Make(3, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x)
      Set(tile.get(), x, y, Grey(static_cast<uint8_t>(10 * y + x), 0));
  }
  Surface d = Make(8, 5);
  // The last three arguments are the offset into the tile, 2 across and 1 down, and the rate. A
  // rate of 255 copies the tile's colour exactly.
  graph_.TileBlend(d.get(), 1, 1, 7, 4, tile.get(), 0, 0, 3, 2, 2, 1, 255);
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t j = 0; j < 7; ++j) {
      // The first pixel reads tile column 2, row 1, giving 12; the next wraps to column 0 and
      // gives 10.
      const uint8_t v = static_cast<uint8_t>(10 * ((1 + i) % 2) + (2 + j) % 3);
      EXPECT_EQ(Get(d.get(), 1 + j, 1 + i), Grey(v, 0)) << j << "," << i;
    }
  }
  EXPECT_EQ(Get(d.get(), 0, 0), Grey(0, 0));
  // Rate 128 of 200 over 0.
  Set(tile.get(), 0, 0, Grey(200, 0));
  Surface e = Make(1, 1);
  graph_.TileBlend(e.get(), 0, 0, 1, 1, tile.get(), 0, 0, 3, 2, 0, 0, 128);
  EXPECT_EQ(Get(e.get(), 0, 0), Grey(100, 0));
}

TEST_F(GraphTest, NearestStretches) {
  // 2 x 2 into 4 x 4: whole blocks.
  Surface src = Make(2, 2);
  const Bgra colours[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  // Index k runs along the rows, so colours[k] sits at column k % 2, row k / 2.
  for (int32_t k = 0; k < 4; ++k) Set(src.get(), k % 2, k / 2, colours[k]);
  Surface d = Make(4, 4);
  graph_.StretchRGBA(d.get(), 0, 0, 4, 4, src.get(), 0.0f, 0.0f, 2.0f, 2.0f);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get(d.get(), x, y), colours[(y / 2) * 2 + x / 2]);
  }

  // A third does not add up to one in 16.16, so the general path drifts where
  // the whole-number enlargement does not.
  Surface row = Make(3, 1);
  for (int32_t x = 0; x < 3; ++x) Set(row.get(), x, 0, Grey(static_cast<uint8_t>(x), 50));
  Surface blocks = Make(9, 2);
  Surface drift = Make(9, 2);
  graph_.StretchRGBA(blocks.get(), 0, 0, 9, 2, row.get(), 0.0f, 0.0f, 3.0f, 1.0f);
  graph_.StretchRGB(drift.get(), 0, 0, 9, 2, row.get(), 0.0f, 0.0f, 3.0f, 1.0f);
  const uint8_t wantBlocks[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  // One third in 16.16 is 21845. Column 3 is at 3 * 21845 = 65535, one short of 65536, so it still
  // reads pixel 0; column 6 is at 131070 and still reads pixel 1.
  const uint8_t wantDrift[9] = {0, 0, 0, 0, 1, 1, 1, 2, 2};
  for (int32_t x = 0; x < 9; ++x) {
    for (int32_t y = 0; y < 2; ++y) {
      EXPECT_EQ(Get(blocks.get(), x, y), Grey(wantBlocks[x], 50)) << x;
      EXPECT_EQ(Get(drift.get(), x, y), Grey(wantDrift[x], 0)) << x;  // alpha kept
    }
  }

  // Halving picks every other pixel; far and negative coordinates stay inside.
  Surface half = Make(2, 1);
  graph_.StretchRGBA(half.get(), 0, 0, 2, 1, row.get(), 0.0f, 0.0f, 3.0f, 1.0f);
  EXPECT_EQ(Get(half.get(), 0, 0), Grey(0, 50));
  EXPECT_EQ(Get(half.get(), 1, 0), Grey(1, 50));  // step 1.5
  // The step is 40 / 2 = 20, so the columns land at -7.5 and 12.5 and are held to 0 and 2, the
  // ends of the row.
  graph_.StretchRGBA(half.get(), 0, 0, 2, 1, row.get(), -7.5f, -3.0f, 40.0f, 9.0f);
  EXPECT_EQ(Get(half.get(), 0, 0), Grey(0, 50));
  EXPECT_EQ(Get(half.get(), 1, 0), Grey(2, 50));
}

TEST_F(GraphTest, BilinearStretch) {
  Surface src = Random(5, 4, true, 3);
  Surface same = Make(5, 4);
  // At equal size the sampling points fall on whole pixels, so nothing is mixed and the copy is
  // exact, alpha included.
  graph_.StretchBilinear(same.get(), 0, 0, 5, 4, src.get(), 0, 0, 5, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Get(same.get(), x, y), Get(src.get(), x, y));
  }

  Surface pair = Make(2, 1);
  Set(pair.get(), 0, 0, {0, 0, 0, 0});
  Set(pair.get(), 1, 0, {200, 100, 255, 8});
  const struct {
    float sx;
    Bgra want[4];
  } cases[] = {
      // u = 128 j: halfway, then clamped at the last column.
      {0.0f, {{0, 0, 0, 0}, {100, 50, 127, 4}, {200, 100, 255, 8}, {200, 100, 255, 8}}},
      // A half-pixel start adds 128.
      {0.5f, {{100, 50, 127, 4}, {200, 100, 255, 8}, {200, 100, 255, 8}, {200, 100, 255, 8}}},
  };
  for (const auto& c : cases) {
    Surface d = Make(4, 1);
    graph_.StretchBilinear(d.get(), 0, 0, 4, 1, pair.get(), c.sx, 0, 2, 1);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Get(d.get(), x, 0), c.want[x]) << c.sx << " " << x;
  }
  // A start outside the source reads its edge pixels, never outside.
  Surface d = Make(4, 2);
  graph_.StretchBilinear(d.get(), 0, 0, 4, 2, pair.get(), -3.25f, -2.0f, 9.0f, 3.0f);
  EXPECT_EQ(Get(d.get(), 0, 0), (Bgra{0, 0, 0, 0}));
}

TEST_F(GraphTest, CopyReduceAveragesAreas) {
  Surface src = Random(4, 4, true, 4);
  Surface d = Make(2, 2);
  FillRGBAWith(d.get(), {0, 0, 0, 99});
  graph_.CopyReduce(d.get(), 0, 0, 2, 2, src.get(), 0, 0, 4, 4);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 2; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) sum += src->GetPixelAddress(2 * x + k % 2, 2 * y + k / 2)[c];
        // Each destination pixel covers a 2 x 2 block whose four values are averaged with the
        // remainder dropped.
        EXPECT_EQ(d->GetPixelAddress(x, y)[c], sum / 4) << x << "," << y;
      }
      // Colour alone is averaged; the destination keeps its alpha.
      EXPECT_EQ(Get(d.get(), x, y).a, 99);
    }
  }

  // Three columns into two: weights 2 and 1, then 1 and 2, over 3 units.
  Surface row = Make(3, 1);
  for (int32_t x = 0; x < 3; ++x) Set(row.get(), x, 0, Grey(static_cast<uint8_t>(90 * x), 0));
  Surface two = Make(2, 1);
  graph_.CopyReduce(two.get(), 0, 0, 2, 1, row.get(), 0, 0, 3, 1);
  // The row holds 0, 90 and 180, so the results are (2 * 0 + 90) / 3 = 30 and (90 + 2 * 180) / 3 =
  // 150.
  EXPECT_EQ(Get(two.get(), 0, 0), Grey(30, 0));
  EXPECT_EQ(Get(two.get(), 1, 0), Grey(150, 0));

  // Enlarging one pixel fills the rectangle with it.
  Surface big = Make(3, 3);
  // Source column 1 holds 90, and neither of its neighbours may mix in.
  graph_.CopyReduce(big.get(), 0, 0, 3, 3, row.get(), 1, 0, 1, 1);
  for (int32_t k = 0; k < 9; ++k) EXPECT_EQ(Get(big.get(), k % 3, k / 3), Grey(90, 0));
}

// A picture of another depth, which CopyReduce leaves alone.
class FakeSurface final : public ISurface {
 public:
  // The counts are constants because the object lives on the test's stack and is not freed through
  // Release.
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 0; }
  // Four bytes per pixel in rows of 16 keep all 4 x 4 positions within the 64-byte array, so a
  // 32-bit access at any of them stays in bounds.
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override { return &pixels_[4 * x + 16 * y]; }
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return 4; }
  int32_t GetHeight() override { return 4; }
  // The value CopyReduce turns away; size, pitch and pixel presence are all otherwise plausible.
  int32_t GetBitsPerPixel() override { return 24; }
  int32_t GetPitch() override { return 16; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return true; }
  bool HasAlpha() override { return false; }

  std::array<uint8_t, 64> pixels_{};
};

TEST_F(GraphTest, CopyReduceNeeds32BitSurfaces) {
  FakeSurface other;
  Surface d = One({1, 2, 3, 4});
  graph_.CopyReduce(d.get(), 0, 0, 1, 1, &other, 0, 0, 2, 2);
  EXPECT_EQ(Get(d.get(), 0, 0), (Bgra{1, 2, 3, 4}));
  Surface s = Make(2, 2);
  other.pixels_.fill(7);
  // The same rule with the roles swapped. The source s differs from the fill value 7, so a write
  // to other would be noticed.
  graph_.CopyReduce(&other, 0, 0, 1, 1, s.get(), 0, 0, 2, 2);
  EXPECT_EQ(other.pixels_[0], 7);
}

TEST_F(GraphTest, BoxBlurs) {
  // One row and the same values down one column.
  const uint8_t line[5] = {0, 0, 255, 0, 0};
  // Radius 1 averages three pixels, so the 255 spreads as 255 / 3 = 85 over itself and both
  // neighbours.
  const uint8_t blurred[5] = {0, 85, 85, 85, 0};
  Surface row = Make(5, 1);
  Surface column = Make(1, 5);
  for (int32_t k = 0; k < 5; ++k) {
    Set(row.get(), k, 0, Grey(line[k], 11));
    Set(column.get(), 0, k, Grey(line[k], 11));
  }
  Surface rowOut = Make(5, 1);
  Surface columnOut = Make(1, 5);
  graph_.BlurX(rowOut.get(), 0, 0, row.get(), 0, 0, 5, 1, 1);
  graph_.BlurY(columnOut.get(), 0, 0, column.get(), 0, 0, 1, 5, 1);
  for (int32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(Get(rowOut.get(), k, 0), Grey(blurred[k], 0)) << k;  // alpha not written
    EXPECT_EQ(Get(columnOut.get(), 0, k), Grey(blurred[k], 0)) << k;
  }
  // In place gives the same.
  graph_.BlurX(row.get(), 0, 0, row.get(), 0, 0, 5, 1, 0);
  graph_.BlurY(column.get(), 0, 0, column.get(), 0, 0, 1, 5, -4);
  for (int32_t k = 0; k < 5; ++k) {
    // In place the alpha of 11 survives, as the blurs write colour alone.
    EXPECT_EQ(Get(row.get(), k, 0), Grey(blurred[k], 11)) << k;
    EXPECT_EQ(Get(column.get(), 0, k), Grey(blurred[k], 11)) << k;
  }
}

TEST_F(GraphTest, BlurRadiusIsHeldBelowHalfTheLength) {
  Surface src = Random(16, 16, true, 5);
  auto blurX = [&](int32_t r) {
    Surface d = Make(16, 16);
    graph_.BlurX(d.get(), 0, 0, src.get(), 0, 0, 16, 16, r);
    return Bytes(d.get());
  };
  auto blurY = [&](int32_t r) {
    Surface d = Make(16, 16);
    graph_.BlurY(d.get(), 0, 0, src.get(), 0, 0, 16, 16, r);
    return Bytes(d.get());
  };
  // The largest radius for a length of 16 is 7, one below half. That 7 still differs from 6 shows
  // that the limit is not lower.
  EXPECT_EQ(blurX(10), blurX(7));
  EXPECT_NE(blurX(7), blurX(6));
  EXPECT_EQ(blurY(1000), blurY(7));
  EXPECT_NE(blurX(7), blurY(7));

  // A length of 1 copies the colour; a length of 2 too (radius 0).
  for (int32_t w : {1, 2}) {
    Surface d = Make(2, 1);
    graph_.BlurX(d.get(), 0, 0, src.get(), 3, 3, w, 1, 5);
    for (int32_t x = 0; x < w; ++x) {
      Bgra want = Get(src.get(), 3 + x, 3);
      // The new surface starts with alpha 0 and the blur does not write it, so the source's alpha
      // is not expected.
      want.a = 0;
      EXPECT_EQ(Get(d.get(), x, 0), want) << w;
    }
  }
}

TEST_F(GraphTest, EmptyRectanglesDrawNothing) {
  Surface d = Random(4, 4, true, 6);
  Surface s = Random(4, 4, true, 7);
  const std::vector<uint8_t> before = Bytes(d.get());
  // The same value is used as width in some calls, height in others and both in one, so zero and
  // negative sizes are tried on either side.
  for (int32_t w : {0, -3}) {
    graph_.CopyRGBA(d.get(), 0, 0, s.get(), 0, 0, w, 4);
    graph_.FillRGBA(d.get(), 0, 0, 4, w, 1, 2, 3, 4);
    graph_.BlendRGBRate(d.get(), 0, 0, s.get(), 0, 0, w, w, 7);
    graph_.BlurX(d.get(), 0, 0, s.get(), 0, 0, w, 4, 1);
    graph_.BlurY(d.get(), 0, 0, s.get(), 0, 0, 4, w, 1);
    graph_.StretchRGBA(d.get(), 0, 0, w, 4, s.get(), 0, 0, 4, 4);
    graph_.StretchBilinear(d.get(), 0, 0, 4, static_cast<float>(w), s.get(), 0, 0, 4, 4);
    // Here and in TileBlend the destination rectangle is valid and the source or tile is the empty
    // one, which must also stop the drawing.
    graph_.CopyReduce(d.get(), 0, 0, 2, 2, s.get(), 0, 0, w, 4);
    graph_.TileBlend(d.get(), 0, 0, 4, 4, s.get(), 0, 0, w, 4, 0, 0, 100);
  }
  EXPECT_EQ(Bytes(d.get()), before);
}

}  // namespace
}  // namespace graph_test
