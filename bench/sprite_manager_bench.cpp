// A software frame of 1000 sprites through the sprite manager (collect, sort by z,
// clip, pick the routine, draw) against the same clear and pixel routines called
// straight from a prepared job list: the frame's own overhead is the difference.
// Sprites are 48 x 48 with alpha, spread over 800 x 600 in the four methods, every
// third one with a blend rate below 255. The prepared list clears with the same
// IGraph FillRGB the frame uses.
// Medians on a shared 8-core machine (taskset -c 3; noisy to +-10%, so the frame and
// the routines alone overlap from run to run): the frame 3.2-3.4 ms, the routines
// alone 3.0-3.2 ms, the frame's own work 4-9% on top. Profiles give the steadier
// share: the frame's own code was 10% (9.8-11.4 over four runs) of the pixel work
// when each sprite was set up right before its routine, as the routine's pixels
// evicted the next record and surface; it is 6.5% (6.1-7.3) now that every sprite is
// set up before the first is drawn. What is left is mostly walking the record map
// (about 2%) and the first touch of each surface object.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "sprite/pixel_routines.h"
#include "sprite/sprite_manager.h"
#include "sprite/view_drawing.h"

namespace {

constexpr int32_t kTargetW = 800, kTargetH = 600, kSide = 48, kSprites = 1000;

class Paths final : public IZududPath {
 public:
  const char* GetGameFolder() override { return "bench\\"; }
  const char* GetGameFolder2() override { return "bench\\"; }
  const char* GetSaveFolder() override { return "bench\\"; }
};

// Coloured: every other sprite has a multiply and an add colour.
struct Scene {
  explicit Scene(bool coloured = false) {
    factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    graph::GetGraph()->Init();
    mainSurface = factory->CreatePixelOnly(kTargetW, kTargetH, 32);
    manager = std::make_unique<fenno::CSpriteManager>();
    ok = manager->Init(mainSurface, graph::GetGraph(), factory, nullptr, &paths, "bench.ain");
    std::mt19937 rng(102);
    for (int32_t n = 1; ok && n <= kSprites; ++n) {
      ISurface* s = factory->CreateWithAlpha(kSide, kSide, 32);
      for (int32_t y = 0; y < kSide; ++y) {
        uint8_t* row = s->GetPixelAddress(0, y);
        for (int32_t i = 0; i < 4 * kSide; ++i) row[i] = static_cast<uint8_t>(rng());
      }
      fenno::CSpriteViewState& view = *manager->View();
      fenno::SetSpriteSurfaceByNumber(n, s, view);
      s->Release();
      fenno::CSpriteRecord* r = fenno::FindSprite(n, view.current);
      r->x = static_cast<int32_t>(rng() % (kTargetW - kSide + 1));
      r->y = static_cast<int32_t>(rng() % (kTargetH - kSide + 1));
      r->z = static_cast<int32_t>(rng() % 100);
      r->drawMethod = n % 4;
      r->blendRate = n % 3 == 0 ? 128 : 255;
      if (coloured && n % 2 == 0) {
        ok = fenno::SetSpriteMultiplyColor(*r, 200, 230, 250) &&
             fenno::SetSpriteAddColor(*r, 10, 0, 5, 0);
      }
    }
  }
  ~Scene() {
    manager.reset();
    mainSurface->Release();
  }
  const benchsupport::BaseEngines engines;

  Paths paths;
  ISurfaceFactory* factory = nullptr;
  ISurface* mainSurface = nullptr;
  std::unique_ptr<fenno::CSpriteManager> manager;
  bool ok = false;
};

void SetCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void SpriteFrame(benchmark::State& state, bool coloured) {
  Scene scene(coloured);
  if (!scene.ok) {
    state.SkipWithError("the sprite manager did not start");
    return;
  }
  for (auto _ : state) {
    scene.manager->DrawFrame();
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
void BM_SpriteFrame(benchmark::State& state) {
  SpriteFrame(state, false);
}
BENCHMARK(BM_SpriteFrame);

void BM_SpriteFrameColoured(benchmark::State& state) {
  SpriteFrame(state, true);
}
BENCHMARK(BM_SpriteFrameColoured);

// The frame's pixel work alone: the clear and each sprite's routine, in z order.
void BM_SpriteFrameRoutinesOnly(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("the sprite manager did not start");
    return;
  }
  fenno::CSoftwareRenderer& renderer = *scene.manager->Renderer();
  std::vector<fenno::CSpriteRecord*> sorted;
  fenno::CollectVisibleSprites(scene.manager->View()->current, sorted);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
    return a->z != b->z ? a->z < b->z : a->y != b->y ? a->y < b->y : a->x < b->x;
  });
  struct Prepared {
    fenno::PixelRoutine routine;
    fenno::PixelJob job;
  };
  std::vector<Prepared> jobs;
  for (fenno::CSpriteRecord* r : sorted) {
    fenno::PixelJob job{scene.mainSurface,
                        r->x,
                        r->y,
                        r->surface,
                        0,
                        0,
                        kSide,
                        kSide,
                        nullptr,
                        0,
                        0,
                        r->blendRate,
                        {255, 255, 255, 255},
                        {0, 0, 0, 0},
                        &renderer.blendTables};
    const int32_t key = fenno::SpriteRoutineKey(*r, renderer.useSSE2, kSide, false);
    jobs.push_back({fenno::PixelRoutineTable()[r->drawMethod * 32 + key], job});
  }
  for (auto _ : state) {
    renderer.graph->FillRGB(scene.mainSurface, 0, 0, kTargetW, kTargetH, 0, 0, 0);
    for (const Prepared& p : jobs) p.routine(p.job);
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_SpriteFrameRoutinesOnly);

}  // namespace
