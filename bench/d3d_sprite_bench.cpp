// The Direct3D sprite path on the offscreen OpenGL device: 1000 sprites built into a
// batch and drawn, each frame, against gfx_bench.cpp's BM_QuadFrameHandWrittenGL
// (the same 1000 18-pixel quads on a 40 x 25 grid, one texture, alpha blending,
// an 800 x 600 target, glFinish). Run both:
//   zorna_bench --benchmark_filter='D3DSpriteFrame|QuadFrameHandWrittenGL'
// Counters: draw_calls after merging (one run of equal states is one call) and the
// OpenGL calls of a steady frame. Arg 0: every sprite alike; arg 1: every other
// sprite at another rate, so no two neighbours merge.
//
// Measured 2026-12-13 on llvmpipe (8 cores, load ~5), Release, wall time, medians of
// 3 repetitions:
//   build + draw of 1000 sprites / hand-written GL loop: 1970 / 1525 us = 1.29x
//   (the engine's own quad frame, BM_QuadFrameEngine: 1315 us)
//   draw_calls 1, gl_calls 24; with no two neighbours alike: 2879 us, draw_calls 1000,
//   gl_calls 5019.
// The build's share on the main thread is small (BuildD3DSpriteBatch about 3% of the
// samples, the rest llvmpipe's threads); most of the difference to the hand-written
// loop is the clear of the depth buffer that every sprite frame makes: into a target
// without one the same frame took 1476 / 1494 us = 1.0x.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/gl_call_counter.h"
#include "sprite/d3d_sprite_view.h"
#include "sprite/sprite_record.h"

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kSprites = 1000;
constexpr int32_t kSide = 18;

class CSpriteBenchOptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t) override { return option == 0 || option == 1; }
  bool Get(int32_t option, int32_t* value) override {
    if (option != 0 && option != 1) return false;
    *value = 0;
    return true;
  }
};

void BM_D3DSpriteFrame(benchmark::State& state) {
  const benchsupport::BaseEngines engines({.graph = false});
  if (surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid) == nullptr) {
    state.SkipWithError("no surface factory");
    return;
  }
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  CSpriteBenchOptions options;
  auto* engine = new graphengine::CGraphEngine();
  engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine->SetDXOption(&options);
  IRenderTexture* target = nullptr;
  ISurface* surface = factory->CreateWithAlpha(kSide, kSide, 32);
  for (int32_t y = 0; y < kSide; ++y) {
    uint8_t* p = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < kSide * 4; ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  {
    fenno::CSpriteViewState sprites(factory, nullptr);
    for (int32_t i = 0; i < kSprites; ++i) {
      fenno::CSpriteRecord* r = fenno::GetOrCreateSprite(i + 1, sprites);
      fenno::SetSpriteSurface(*r, surface);
      r->x = (i % 40) * 20;
      r->y = (i / 40) * 24;
      if (state.range(0) == 1 && i % 2 == 1) r->blendRate = 254;
    }
    std::unique_ptr<fenno::CD3DSpriteView> view = fenno::CreateD3DSpriteView(kWidth, kHeight);
    if (!engine->CreateDevice() || view == nullptr ||
        (target = engine->CreateRenderTexture()) == nullptr ||
        !target->Create(kWidth, kHeight, 1, graphengine::kFormatKindA8R8G8B8, 0, true) ||
        !target->BeginRender()) {
      state.SkipWithError("no OpenGL device");
    } else {
      bool ok = true;
      const auto frame = [&] {
        ok = fenno::BuildD3DSpriteView(*view, engine, 0, 0, sprites.current, sprites.previous,
                                       factory) &&
             engine->BeginScene() && fenno::DrawD3DSpriteView(*view, engine) &&
             engine->EndScene() && ok;
        glFinish();
      };
      frame();
      {
        platform::gpu::GlCallCounter counter;
        frame();
        state.counters["gl_calls"] = static_cast<double>(counter.Total());
      }
      for (auto _ : state) frame();
      state.counters["draw_calls"] = view->current.drawCalls;
      if (!ok) state.SkipWithError("a frame failed");
      target->EndRender();
    }
    view.reset();
  }
  if (target != nullptr) target->Release();
  surface->Release();
  engine->PurgeUnusedObjects();
  engine->ReleaseDirect3D();
  engine->Release();
}
BENCHMARK(BM_D3DSpriteFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
