// The pixel library's vector paths against its plain loops on a 640 x 480 blend
// into a picture without alpha (the case the vector paths serve).
// BlendRGBRate against BlendRGBBySrcAlpha/SSE2 (medians, shared machine): before
// the SSE2 rate path 2.48x (table path only); after, the SSE2 path 0.91-1.08x.
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "common/processor.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

enum Path { kPlain, kMMX, kSSE2 };

void Fill(ISurface* s, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    uint8_t* row = s->GetPixelAddress(0, y);
    for (int32_t i = 0; i < 4 * s->GetWidth(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

template <class Draw>
void RunBlend(benchmark::State& state, Draw draw) {
  const Path path = static_cast<Path>(state.range(0));
  if ((path == kSSE2 && !common::HasSSE2()) ||
      (path == kMMX && !(common::HasMMX() && common::HasSSE()))) {
    state.SkipWithError("processor lacks this path");
    return;
  }
  const benchsupport::BaseEngines engines({.graph = false});
  ISurfaceFactory* factory = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  ISurface* dst = factory->CreatePixelOnly(kWidth, kHeight, 32);
  ISurface* src = factory->CreateWithAlpha(kWidth, kHeight, 32);
  Fill(dst, 1);
  Fill(src, 2);
  graph::CGraph graph;
  graph.Init();
  graph.SetPaths(path == kMMX, path == kMMX, path == kSSE2);
  for (auto _ : state) {
    draw(graph, dst, src);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  dst->Release();
  src->Release();
}

void BM_BlendRGBBySrcAlpha(benchmark::State& state) {
  RunBlend(state, [](graph::CGraph& g, ISurface* d, ISurface* s) {
    g.BlendRGBBySrcAlpha(d, 0, 0, s, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_BlendRGBBySrcAlpha)->ArgName("path")->Arg(kPlain)->Arg(kMMX)->Arg(kSSE2);

// The rate blend is held against the source-alpha blend's SSE2 path on the same
// surfaces: its plain form is the table lookups, its SSE2 form the same result.
void BM_BlendRGBRate(benchmark::State& state) {
  RunBlend(state, [](graph::CGraph& g, ISurface* d, ISurface* s) {
    g.BlendRGBRate(d, 0, 0, s, 0, 0, kWidth, kHeight, 100);
  });
}
BENCHMARK(BM_BlendRGBRate)->ArgName("path")->Arg(kPlain)->Arg(kSSE2);

void BM_CopyRGBA(benchmark::State& state) {
  RunBlend(state, [](graph::CGraph& g, ISurface* d, ISurface* s) {
    g.CopyRGBA(d, 0, 0, s, 0, 0, kWidth, kHeight);
  });
}
BENCHMARK(BM_CopyRGBA)->ArgName("path")->Arg(kPlain)->Arg(kSSE2);

}  // namespace
