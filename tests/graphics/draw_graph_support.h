// What the "DrawGraph" tests share: the graph, the plug-in manager with the
// plug-in loaded, a sprite-number service over factory surfaces, and random
// surfaces with their copies as the wanted pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "tests/graphics/surface_support.h"

namespace graphtest {

class NumberedSurfaces final : public IChangeNumToISurface, public IChangeNumToISurface2 {
 public:
  ISurface* Change(int32_t sprite) override {
    const auto it = surfaces.find(sprite);
    return it != surfaces.end() ? it->second : nullptr;
  }
  ISurface* ChangeForRead(int32_t sprite) override { return Change(sprite); }
  std::map<int32_t, ISurface*> surfaces;
};

// Not a fixture of its own: the two tests derive from different ones.
class DrawGraphRig {
 public:
  // Run under ASSERT_NO_FATAL_FAILURE.
  void Start() {
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    factory_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    ASSERT_TRUE(graph::CreateGraph());
    ASSERT_TRUE(drawgraph::CreateDrawGraph());
    ASSERT_TRUE(drawpluginmanager::CreateDrawPluginManager());
    manager_ = drawpluginmanager::GetDrawPluginManager();
    ASSERT_TRUE(manager_->Load("DrawGraph"));
  }
  void Stop() {
    drawpluginmanager::DestroyDrawPluginManager();
    drawgraph::DestroyDrawGraph();
    graph::DestroyGraph();
    surfacefactory::DestroySurfaceFactories();
  }

  // The sprite engine's start-up, as it registers its service.
  void RegisterSprites() {
    manager_->RegisterInterface(&drawplugin::kChangeNumToISurfaceGuid,
                                static_cast<IChangeNumToISurface*>(&sprites_));
    manager_->RegisterInterface(&drawplugin::kChangeNumToISurface2Guid,
                                static_cast<IChangeNumToISurface2*>(&sprites_));
  }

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
  Surface Copy(ISurface* s) {
    Surface copy = Random(s->GetWidth(), s->GetHeight(), s->HasAlpha(), 0);
    for (int32_t y = 0; y < s->GetHeight(); ++y)
      std::copy_n(s->GetPixelAddress(0, y), s->GetPitch(), copy->GetPixelAddress(0, y));
    return copy;
  }

 protected:
  ISurfaceFactory* factory_ = nullptr;
  drawpluginmanager::CApp* manager_ = nullptr;
  NumberedSurfaces sprites_;
};

}  // namespace graphtest
