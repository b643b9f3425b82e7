// The parts engine's per-frame update against the sprite engine set up directly with
// the same sprites: parts in chains of 1, 3 or 6 (each part a child of the previous
// one), 0, 10 or 100% of them moved each frame. The direct side sends each moved
// sprite its position, Z, rate and colours and every sprite its show flag, which is
// what the update must send at least; the difference is the update's own work (walks,
// parent chains, compares). Both run on a real sprite engine over a 640 x 480
// headless surface with one 16 x 16 CG shared by every part.
// Medians of three (Release, taskset -c 3 on a shared machine, +-15% from run to run),
// update / direct at depth 1:
//   1000 parts: 0% 107 / 32 us (3.3x), 10% 112 / 59 (1.9x), 100% 481 / 310 (1.6x)
//   2000 parts: 0% 164 / 86 us (1.9x), 10% 261 / 135 (1.9x), 100% 1052 / 595 (1.8x)
//   5000 parts: 0% 664 / 268 us (2.5x), 10% 951 / 419 (2.3x), 100% 2950 / 1537 (1.9x)
// Deeper chains cost more because a moved part updates all its descendants: 2000 parts
// at 10% take 521 us at depth 3 and 623 us at depth 6. The fixed cost at 0% is the
// four ordered passes that touch every part and its three state contents; before the
// passes walked a kept vector instead of the map, and before parents were kept by
// pointer and the inherited values taken in one walk, 2000 parts at 10% took 717 us
// (depth 1) and 3214 us (depth 6).
// Scale rows (CPU medians of three, Release, taskset -c 3, one sitting), ns per part
// at 100 / 1,000 / 10,000 parts:
//   0%:   before 42 / 59 / 178, after 38 / 39 / 70
//   10%:  before 53 / 81 / 265, after 46 / 51 / 86
//   100%: before 156 / 393 / 768, after 119 / 151 / 413
// Before, every content's sprite was found through an ordered map on each call. Now
// a sprite is one vector load by number, the handles write the record they keep, the
// untimed contents get no time call and the show links walk only linked parts. What
// still grows past 1,000 parts is memory: each part reads its object, its four
// contents and the shown sprite's record, about ten cache lines, 6 MB a frame at
// 10,000 parts; at 100% the loop's own GetParts by number (a map) adds to it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "common/window_interfaces.h"
#include "formats/archive/uzo_factory.h"
#include "formats/cg/cg_manager.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/plugins/draw_plugins.h"
#include "graphics/surface/surface_factory.h"
#include "parts/base/parts_host.h"
#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/backend.h"
#include "platform/path_resolver.h"
#include "sprite/sprite_engine.h"
#include "sprite/sprite_engine_library.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using namespace partsbench;

// Parts 1..count in chains of `depth`; every part shows the tile.
bool BuildParts(int32_t count, int32_t depth) {
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  if (!engine.Init()) return false;
  partsengine::CPartsList& list = *engine.PartsList();
  for (int32_t n = 1; n <= count; ++n) {
    partsengine::CParts* part = list.GetParts(n);
    if (!part->GetCGSprite(1)->SetCG("tile", 0)) return false;
    part->SetPos(n % 600, n % 440);
    part->SetAlpha(200);
    if ((n - 1) % depth != 0) part->SetParentPartsNumber(n - 1);
  }
  engine.Update(16, false, true);
  return true;
}

void PartsUpdate(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const int32_t depth = static_cast<int32_t>(state.range(1));
  const int32_t percent = static_cast<int32_t>(state.range(2));
  if (!TheWorld().ok || !BuildParts(count, depth)) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  partsengine::CPartsList& list = *engine.PartsList();
  const int32_t moved = count * percent / 100;
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    // Spread over the chains: every k-th part moves.
    for (int32_t i = 0; i < moved; ++i) {
      const int32_t n = 1 + static_cast<int32_t>(static_cast<int64_t>(i) * count / moved);
      list.GetParts(n)->SetPos(frame % 7 + n % 600, n % 440);
    }
    engine.Update(16, false, true);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["per_part"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void DirectSprites(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  const int32_t percent = static_cast<int32_t>(state.range(2));
  if (!TheWorld().ok || !BuildParts(count, 1)) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsList& list = *partsengine::GetPartsEngine()->PartsList();
  std::vector<int32_t> sprites;
  for (int32_t n = 1; n <= count; ++n) {
    sprites.push_back(list.GetParts(n)->GetContent(1)->GetSpriteNumber());
  }
  const int32_t moved = count * percent / 100;
  int32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int32_t i = 0; i < moved; ++i) {
      const int32_t k = static_cast<int32_t>(static_cast<int64_t>(i) * count / moved);
      const int32_t sprite = sprites[k];
      fenno::SetSpritePos(sprite, frame % 7 + (k + 1) % 600, (k + 1) % 440);
      fenno::SetSpriteZ(sprite, 1);
      fenno::SetSpriteBlendRate(sprite, 200);
      fenno::SetSpriteDrawMethod(sprite, 0);
      fenno::SP_SetAddColor(sprite, 0, 0, 0, 0);
      fenno::SP_SetMultipleColor(sprite, 255, 255, 255);
    }
    for (int32_t sprite : sprites) fenno::ShowSprite(sprite, true);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int64_t count : {1000, 2000, 5000}) {
    for (int64_t depth : {1, 3, 6}) {
      for (int64_t percent : {0, 10, 100}) b->Args({count, depth, percent});
    }
  }
  b->ArgNames({"parts", "depth", "changed%"})->Unit(benchmark::kMicrosecond);
}

void DirectCases(benchmark::internal::Benchmark* b) {
  for (int64_t count : {1000, 2000, 5000}) {
    for (int64_t percent : {0, 10, 100}) b->Args({count, 1, percent});
  }
  b->ArgNames({"parts", "depth", "changed%"})->Unit(benchmark::kMicrosecond);
}

// The scale rows: the cost per part must not grow with the count.
void ScaleCases(benchmark::internal::Benchmark* b) {
  for (int64_t count : {100, 1000, 10000}) {
    for (int64_t percent : {0, 10, 100}) b->Args({count, 1, percent});
  }
  b->ArgNames({"parts", "depth", "changed%"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(PartsUpdate)->Apply(Cases);
BENCHMARK(PartsUpdate)->Name("PartsUpdateScale")->Apply(ScaleCases);
BENCHMARK(DirectSprites)->Apply(DirectCases);

}  // namespace
