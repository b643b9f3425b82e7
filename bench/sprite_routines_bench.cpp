// The sprite renderer's pixel routines against pixman: 200 sprites of 128 x 128,
// spread over an 800 x 600 target, per routine family. Copies (key 0) against
// memcpy, source alpha (key 16) against OVER, additive against ADD, multiply and
// screen against MULTIPLY and SCREEN. Even routine numbers are the one-pixel
// loops, odd ones the SSE2 forms.
// Medians on a shared 8-core machine (noisy to +-30%), SSE2 routine time over the
// other's: copy 0.42x memcpy; key 17 1.0x OVER; additive 1.2x ADD; multiply 0.09x
// MULTIPLY and screen 0.10x SCREEN (pixman's general blend modes), 0.9x and 1.2x OVER.
// The one-pixel forms take 2.4x (key 16) to 5x (additive) their SSE2 forms.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <pixman.h>

#include "bench/base_engines.h"
#include "common/processor.h"
#include "graphics/surface/surface_factory.h"
#include "sprite/pixel_routines.h"
#include "sprite/software_renderer.h"

namespace {

constexpr int32_t kTargetW = 800, kTargetH = 600, kSide = 128, kSprites = 200;

struct Scene {
  Scene() {
    ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
    target = factory->CreateWithAlpha(kTargetW, kTargetH, 32);
    source = factory->CreateWithAlpha(kSide, kSide, 32);
    std::mt19937 rng(26);
    for (ISurface* s : {target, source}) {
      for (int32_t y = 0; y < s->GetHeight(); ++y) {
        uint8_t* row = s->GetPixelAddress(0, y);
        for (int32_t i = 0; i < 4 * s->GetWidth(); ++i) row[i] = static_cast<uint8_t>(rng());
      }
    }
    for (int32_t i = 0; i < kSprites; ++i) {
      at.push_back({static_cast<int32_t>(rng() % (kTargetW - kSide + 1)),
                    static_cast<int32_t>(rng() % (kTargetH - kSide + 1))});
    }
  }
  ~Scene() {
    target->Release();
    source->Release();
  }
  const benchsupport::BaseEngines engines{{.graph = false}};
  struct Position {
    int32_t x, y;
  };
  ISurface* target;
  ISurface* source;
  std::vector<Position> at;
};

void SetCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSprites * kSide * kSide);
}

void BM_SpriteRoutine(benchmark::State& state) {
  const int32_t number = static_cast<int32_t>(state.range(0));
  if ((number & fenno::kKeySSE2) && !(common::HasSSE() && common::HasSSE2())) {
    state.SkipWithError("processor lacks SSE2");
    return;
  }
  Scene scene;
  fenno::CSoftwareRenderer renderer;
  const fenno::PixelRoutine routine = fenno::PixelRoutineTable()[number];
  fenno::PixelJob job{scene.target,
                      0,
                      0,
                      scene.source,
                      0,
                      0,
                      kSide,
                      kSide,
                      nullptr,
                      0,
                      0,
                      255,
                      {255, 255, 255, 255},
                      {0, 0, 0, 0},
                      &renderer.blendTables};
  for (auto _ : state) {
    for (const Scene::Position& p : scene.at) {
      job.dx = p.x;
      job.dy = p.y;
      routine(job);
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_SpriteRoutine)
    ->ArgName("routine")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Arg(17)
    ->Arg(32)
    ->Arg(33)
    ->Arg(64)
    ->Arg(65)
    ->Arg(96)
    ->Arg(97);

void BM_SpriteMemcpy(benchmark::State& state) {
  Scene scene;
  const uint8_t* src = scene.source->GetPixelAddress(0, 0);
  const int32_t sPitch = scene.source->GetPitch(), dPitch = scene.target->GetPitch();
  for (auto _ : state) {
    for (const Scene::Position& p : scene.at) {
      uint8_t* d = scene.target->GetPixelAddress(p.x, p.y);
      for (int32_t y = 0; y < kSide; ++y) std::memcpy(d + y * dPitch, src + y * sPitch, 4 * kSide);
    }
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}
BENCHMARK(BM_SpriteMemcpy);

pixman_image_t* Wrap(ISurface* s) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, s->GetWidth(), s->GetHeight(),
                                  reinterpret_cast<uint32_t*>(s->GetPixelAddress(0, 0)),
                                  s->GetPitch());
}

// range(0): the pixman operator.
void BM_SpritePixman(benchmark::State& state) {
  const auto op = static_cast<pixman_op_t>(state.range(0));
  Scene scene;
  pixman_image_t* dst = Wrap(scene.target);
  pixman_image_t* src = Wrap(scene.source);
  for (auto _ : state) {
    for (const Scene::Position& p : scene.at) {
      pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, p.x, p.y, kSide, kSide);
    }
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  SetCounters(state);
}
BENCHMARK(BM_SpritePixman)
    ->ArgName("op")
    ->Arg(PIXMAN_OP_OVER)
    ->Arg(PIXMAN_OP_ADD)
    ->Arg(PIXMAN_OP_MULTIPLY)
    ->Arg(PIXMAN_OP_SCREEN);

}  // namespace
