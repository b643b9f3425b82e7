// What the sprite tests share: the process-wide surface factory and IGraph,
// small surfaces made at test time, and the headless main surface the sprite
// engine draws its view into.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/window_interfaces.h"

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "tools/writers/headless_main_system.h"

namespace spritetest {

struct Bgra {
  uint8_t b = 0, g = 0, r = 0, a = 0;
  bool operator==(const Bgra&) const = default;
};

inline void PrintTo(const Bgra& p, std::ostream* os) {
  *os << "(b " << int{p.b} << ", g " << int{p.g} << ", r " << int{p.r} << ", a " << int{p.a} << ")";
}

inline Bgra GetPixel(ISurface* s, int32_t x, int32_t y) {
  Bgra p;
  std::memcpy(&p, s->GetPixelAddress(x, y), 4);
  return p;
}

inline void SetPixel(ISurface* s, int32_t x, int32_t y, Bgra p) {
  std::memcpy(s->GetPixelAddress(x, y), &p, 4);
}

// The main system's surface without a window.
using HeadlessMainSurface = tools::headless::MainSurface;

enum class Kind { kWithAlpha, kPixelOnly, kAlphaOnly };

// The locked factory and the graph for the life of each test.
class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(graph::CreateGraph());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    graph_ = graph::GetGraph();
    ASSERT_NE(factory_, nullptr);
    ASSERT_NE(graph_, nullptr);
  }
  void TearDown() override {
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  // A new surface (count 1, the caller's) filled with one pixel value.
  ISurface* Make(Kind kind, int32_t w, int32_t h, Bgra fill = {}) {
    ISurface* s = kind == Kind::kWithAlpha   ? factory_->CreateWithAlpha(w, h, 32)
                  : kind == Kind::kPixelOnly ? factory_->CreatePixelOnly(w, h, 32)
                                             : factory_->CreateAlphaOnly(w, h);
    EXPECT_NE(s, nullptr);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) SetPixel(s, x, y, fill);
    }
    return s;
  }

  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
};

}  // namespace spritetest
