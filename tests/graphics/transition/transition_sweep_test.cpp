// Every type the groups make, in both drivers, on the screens the kinds find
// hardest (one pixel, one row, one column) and at progress outside [0, 1].
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/transition.h"
#include "tests/graphics/device/engine_support.h"

namespace viewtrans {
namespace transition_sweep_test {
namespace {

// Both ends, values close to them, values beyond them and NaN; a draw must succeed for each, so no
// kind may divide by or index with raw progress.
const float kProgress[] = {-0.5f, 0.0f, 0.01f, 0.25f, 0.5f, 0.75f, 0.99f, 1.0f, 1.5f, NAN};

struct Screen {
  int32_t width, height;
};
const Screen kScreens[] = {{1, 1}, {1, 600}, {600, 1}, {2, 2}, {3, 7}, {64, 48}};

// Fills a surface with bytes that change along both axes. Each row's address is asked for anew, so
// the pitch need not equal the width. The sum wraps at 256, and four bytes per pixel are assumed.
// With seed 1, byte 2 of row 1 is 14 + 13 + 1 = 28.
void Pattern(ISurface* s, int32_t seed) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    uint8_t* p = s->GetPixelAddress(0, y);
    for (int32_t x = 0; x < s->GetWidth() * 4; ++x) {
      p[x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
    }
  }
}

TEST(TransitionSweepTest, SoftwareTypesDrawEverySmallScreenAtAnyProgress) {
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  ASSERT_TRUE(graph::CreateGraph());
  ASSERT_TRUE(graph::GetGraph()->Init());
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  auto* driver = static_cast<IViewTransition*>(CreateViewTransition(kViewTransitionGuid));
  int32_t made = 0;
  for (const Screen& screen : kScreens) {
    // One driver is initialised again for each screen size, so Init must also cope with a driver
    // that has already drawn at another size.
    ASSERT_TRUE(driver->Init(screen.width, screen.height));
    ISurface* target = factory->CreatePixelOnly(screen.width, screen.height, 32);
    for (int32_t type = kFirstType; type <= kLastType; ++type) {
      if (!driver->Begin(type)) continue;  // the group has not arrived
      ++made;
      for (float progress : kProgress) {
        // Both views are refilled before each draw, so every draw starts from the same input. The
        // seeds 1 and 77 keep the two views different at every byte.
        Pattern(driver->GetPreviousViewSurface(), 1);
        Pattern(driver->GetCurrentViewSurface(), 77);
        EXPECT_TRUE(driver->Draw(target, progress)) << "type " << type << " on " << screen.width
                                                    << "x" << screen.height << " at " << progress;
      }
      EXPECT_TRUE(driver->End()) << type;
    }
    target->Release();
  }
  // The count covers all six screens, so dividing by their number gives the types per screen.
  std::printf("software kinds drawn: %d types\n", made / static_cast<int32_t>(std::size(kScreens)));
  // A result of 0 shows that this was the last reference; the graph and the factories go only
  // afterwards, in reverse order of creation.
  EXPECT_EQ(driver->Release(), 0);
  graph::DestroyGraph();
  surfacefactory::DestroySurfaceFactories();
}

class DXSweepTest : public graphtest::EngineTest {};

TEST_F(DXSweepTest, Direct3DTypesDrawEverySmallScreenAtAnyProgress) {
  ASSERT_TRUE(engine_->CreateDevice());
  auto* driver = static_cast<IViewTransitionD3D9*>(CreateViewTransition(kViewTransitionD3D9Guid));
  IRenderTexture* target = engine_->CreateRenderTexture();
  int32_t made = 0;
  for (const Screen& screen : kScreens) {
    ASSERT_TRUE(driver->Init(engine_, screen.width, screen.height, 0));
    ASSERT_TRUE(
        target->Create(screen.width, screen.height, 1, graphengine::kFormatKindA8R8G8B8, 0, false));
    // The target is bound before the scene opens, and both are closed in reverse order once all
    // types are drawn.
    ASSERT_TRUE(target->BeginRender());
    ASSERT_TRUE(engine_->BeginScene());
    EXPECT_FALSE(driver->Begin(kTypeWithoutDXKind));
    for (int32_t type = kFirstType; type <= kLastType; ++type) {
      if (!driver->Begin(type)) continue;
      ++made;
      for (float progress : kProgress) {
        // This driver takes the progress in a separate call, which must come before Draw.
        driver->SetProgress(progress);
        EXPECT_TRUE(driver->Draw(engine_)) << "type " << type << " on " << screen.width << "x"
                                           << screen.height << " at " << progress;
      }
      EXPECT_TRUE(driver->End()) << type;
    }
    ASSERT_TRUE(engine_->EndScene());
    ASSERT_TRUE(target->EndRender());
  }
  std::printf("Direct3D kinds drawn: %d types\n", made / static_cast<int32_t>(std::size(kScreens)));
  target->Release();
  EXPECT_EQ(driver->Release(), 0);
}

}  // namespace
}  // namespace transition_sweep_test
}  // namespace viewtrans
