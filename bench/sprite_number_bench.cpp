// Sprites reached by number at 100, 1,000 and 10,000 sprites: the table's own find
// over dense numbers (1..N, as scripts and contents take them) and over sparse ones
// (spread over the whole of int32, the ends included), and a bare ShowSprite through
// the sprite engine, as the parts engine and scripts call it. The cost per sprite
// must not grow with the count.
// CPU medians of three (Release, taskset -c 3, one sitting), ns per sprite at 100 /
// 1,000 / 10,000 sprites, before (an ordered map) and after (a vector by number, a
// hash for sparse numbers):
//   find, dense:   before 4.8 / 7.5 / 51,  after 0.67 / 0.67 / 0.63
//   find, sparse:  before 4.9 / 7.3 / 49,  after 3.7 / 3.5 / 5.1
//   ShowSprite:    before 13.6 / 15.7 / 54, after 6.8 / 7.1 / 7.0
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/parts_bench_world.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "sprite/sprite_manager.h"
#include "sprite/sprite_record.h"

namespace {

void PerSprite(benchmark::State& state, int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_sprite"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

std::vector<int32_t> Numbers(int64_t count, bool sparse) {
  std::vector<int32_t> numbers;
  for (int64_t i = 0; i < count; ++i) {
    // Sparse: evenly over int32 from its lowest value up to its highest.
    const int64_t n = sparse ? INT32_MIN + i * ((int64_t{UINT32_MAX} - 1) / (count - 1)) : i + 1;
    numbers.push_back(static_cast<int32_t>(n));
  }
  return numbers;
}

void BM_FindSprite(benchmark::State& state) {
  const std::vector<int32_t> numbers = Numbers(state.range(0), state.range(1) != 0);
  fenno::CSpriteViewState view(nullptr, nullptr);
  for (int32_t n : numbers) fenno::GetOrCreateSprite(n, view);
  for (auto _ : state) {
    for (int32_t n : numbers) benchmark::DoNotOptimize(fenno::FindSprite(n, view.current));
  }
  PerSprite(state, state.range(0));
}
BENCHMARK(BM_FindSprite)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"sprites", "sparse"});

void BM_ShowSprite(benchmark::State& state) {
  if (!partsbench::TheWorld().ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const std::vector<int32_t> numbers = Numbers(state.range(0), false);
  for (int32_t n : numbers) fenno::SetSpritePos(n, 0, 0);
  bool show = false;
  for (auto _ : state) {
    show = !show;
    for (int32_t n : numbers) fenno::ShowSprite(n, show);
  }
  fenno::CSpriteViewState& view = *fenno::GetSpriteEngine()->Manager()->View();
  for (int32_t n : numbers) fenno::DeleteSprite(n, view);
  PerSprite(state, state.range(0));
}
BENCHMARK(BM_ShowSprite)->Arg(100)->Arg(1000)->Arg(10000)->ArgNames({"sprites"});

}  // namespace
