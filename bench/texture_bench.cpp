// The texture cache's box reduction of a 2048 x 2048 texture to 1024 x 1024 (one
// resolution level) against the plain double-precision area-weighted loop that the
// tests take as the model. Goal: no slower than the loop (<= 1.0x).
// Ours / loop, medians of 3 (Release, taskset -c 7, shared machine): 19.1-19.6 /
// 31.5-33.8 ms CPU = 0.58-0.61x (wall 22-25 / 41-46 ms).
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/surface.h"
#include "engine3d/resource/texture_surfaces.h"
#include "graphics/surface/surface_factory.h"
#include "tools/writers/box_reduce_reference.h"

namespace {

constexpr int32_t kSide = 2048;

tools::BgraImage& Source() {
  static tools::BgraImage image = [] {
    tools::BgraImage made{kSide, kSide, std::vector<uint8_t>(size_t{kSide} * kSide * 4)};
    std::mt19937 random(2048);
    for (uint8_t& b : made.bytes) b = static_cast<uint8_t>(random());
    return made;
  }();
  return image;
}

void BM_BoxReduce_Ours(benchmark::State& state) {
  surfacefactory::CSurfaceFactory heap(true);
  ISurface* source = heap.CreateWithAlpha(kSide, kSide, 32);
  ISurface* destination = heap.CreatePixelOnly(kSide / 2, kSide / 2, 32);
  for (int32_t y = 0; y < kSide; ++y) {
    const uint8_t* row = Source().Pixel(0, y);
    std::copy(row, row + size_t{kSide} * 4, source->GetPixelAddress(0, y));
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(harroengine::BoxReduce(destination, source));
    benchmark::ClobberMemory();
  }
  source->Release();
  destination->Release();
}
BENCHMARK(BM_BoxReduce_Ours)->Unit(benchmark::kMillisecond);

void BM_BoxReduce_DoubleReference(benchmark::State& state) {
  for (auto _ : state) {
    tools::BgraImage out = tools::ReferenceBoxReduce(Source(), kSide / 2, kSide / 2);
    benchmark::DoNotOptimize(out.bytes.data());
  }
}
BENCHMARK(BM_BoxReduce_DoubleReference)->Unit(benchmark::kMillisecond);

}  // namespace
