// The rate blend's SSE2 path against its table path, byte for byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/processor.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "tests/graphics/surface_support.h"

namespace blend_rate_test {
namespace {

using graphtest::Bytes;
using graphtest::Surface;

class BlendRateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!common::HasSSE2()) GTEST_SKIP() << "no SSE2";
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(graph_.Init());
    graph_.SetPaths(false, false, true);
    ASSERT_TRUE(graph_.UsesSSE2()) << "this build has no SSE2 path";
  }
  void TearDown() override { surfacefactory::DestroySurfaceFactories(); }

  Surface Random(int32_t w, int32_t h, bool alpha, uint32_t seed) {
    ISurface* s = alpha ? factory_->CreateWithAlpha(w, h, 32) : factory_->CreatePixelOnly(w, h, 32);
    EXPECT_NE(s, nullptr);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = s->GetPixelAddress(0, y);
      for (int32_t i = 0; i < s->GetPitch(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    return Surface(s);
  }

  static void Restore(ISurface* s, const std::vector<uint8_t>& bytes) {
    const size_t pitch = static_cast<size_t>(s->GetPitch());
    for (int32_t y = 0; y < s->GetHeight(); ++y) {
      std::memcpy(s->GetPixelAddress(0, y), &bytes[y * pitch], pitch);
    }
  }

  // Runs the blend on the plain path and on the SSE2 path from the same
  // destination, compares every byte, and leaves the destination as it was.
  template <class Blend>
  void ExpectSamePaths(ISurface* dst, Blend blend) {
    const std::vector<uint8_t> before = Bytes(dst);
    graph_.SetPaths(false, false, false);
    blend();
    const std::vector<uint8_t> plain = Bytes(dst);
    Restore(dst, before);
    graph_.SetPaths(false, false, true);
    blend();
    EXPECT_EQ(Bytes(dst), plain);
    Restore(dst, before);
  }

  graph::CGraph graph_;
  ISurfaceFactory* factory_ = nullptr;
};

// Every rate over every pair of source and destination bytes: x is the source
// byte, y the destination byte, each channel offset so all lanes see them all.
TEST_F(BlendRateTest, EveryRateAndByteMatchesTheTable) {
  Surface src = Random(256, 256, true, 1);
  Surface dst = Random(256, 256, false, 2);
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      uint8_t* s = src->GetPixelAddress(x, y);
      uint8_t* d = dst->GetPixelAddress(x, y);
      for (int c = 0; c < 4; ++c) {
        s[c] = static_cast<uint8_t>(x + 85 * c);
        d[c] = static_cast<uint8_t>(y + 85 * c);
      }
    }
  }
  for (int32_t rate = 0; rate < 256; ++rate) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    ExpectSamePaths(dst.get(),
                    [&] { graph_.BlendRGBRate(dst.get(), 0, 0, src.get(), 0, 0, 256, 256, rate); });
  }
}

// Random pixels at every 16-byte phase of the destination, odd and even widths,
// rectangles ending at the row's end, with and without destination alpha, and
// rates outside 0..255.
TEST_F(BlendRateTest, OddWidthsAndRowEndsMatchTheTable) {
  constexpr int32_t kW = 23;
  const Surface src = Random(kW, 4, true, 3);
  for (int32_t rate : {0, 1, 127, 128, 254, 255, 100, -7, 300}) {
    for (bool alpha : {false, true}) {
      for (int32_t dx = 0; dx < 4; ++dx) {
        for (int32_t w : {1, 2, 3, 4, 5, 7, 8, 9, 13, 17, kW - dx}) {
          SCOPED_TRACE(testing::Message()
                       << "rate " << rate << " alpha " << alpha << " dx " << dx << " w " << w);
          Surface dst = Random(kW, 4, alpha, 4 + dx);
          const int32_t sx = kW - w;  // the source rectangle ends at its row's end
          ExpectSamePaths(dst.get(), [&] {
            graph_.BlendRGBRate(dst.get(), dx, 1, src.get(), sx, 0, w, 3, rate);
          });
        }
      }
    }
  }
}

// Source and destination in one surface: in place, and shifted along the row
// (where the plain loop reads pixels it has just blended) or to the next row.
TEST_F(BlendRateTest, OverlappingRectanglesMatchTheTable) {
  const struct {
    int32_t sx, sy, dx, dy;
  } cases[] = {
      {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 3, 0}, {0, 0, 5, 0},
      {5, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "src " << c.sx << "," << c.sy << " dst " << c.dx << "," << c.dy);
    Surface s = Random(20, 6, false, 5);
    ExpectSamePaths(
        s.get(), [&] { graph_.BlendRGBRate(s.get(), c.dx, c.dy, s.get(), c.sx, c.sy, 13, 4, 77); });
  }
}

}  // namespace
}  // namespace blend_rate_test
