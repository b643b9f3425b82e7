// The parts engine's per-frame update against the sprite engine set up directly with
// the same sprites: parts in chains of 1, 3 or 6 (each part a child of the previous
// one), 0, 10 or 100% of them moved each frame. The direct side sends each moved
// sprite its position, Z, rate and colours and every sprite its show flag; the update
// sends the moved parts' values and nothing for the rest. Both run on a real sprite
// engine over a 640 x 480 headless surface with one 16 x 16 CG shared by every part.
// Medians of three (Release, taskset -c 7 on a loaded shared machine, +-15% from run to
// run, one sitting), update / direct at depth 1:
//   1000 parts: 0% 0.04 / 8.6 us, 10% 9.0 / 14.3, 100% 98 / 62 (1.6x)
//   2000 parts: 0% 0.05 / 17.6 us, 10% 16.1 / 28.5, 100% 151 / 132 (1.1x)
//   5000 parts: 0% 0.12 / 48.7 us, 10% 49.6 / 77.8, 100% 556 / 342 (1.6x)
// The update before, in the same sitting: 1000 parts 41 / 74 / 156 us, 2000 parts
// 109 / 146 / 347, 5000 parts 370 / 422 / 2285. Deeper chains cost more because a
// moved part updates all its descendants: 2000 parts at 10% take 55 us at depth 3 and
// 180 us at depth 6 (before 208 and 385; earlier still, with parents found by number
// on every walk, 717 us at depth 1 and 3214 us at depth 6).
// Scale rows (CPU medians of three, Release, taskset -c 7, one sitting), ns per part
// at 100 / 1,000 / 10,000 parts:
//   0%:   before 35 / 70 / 96,    after 0.43 / 0.04 / 0.02
//   10%:  before 47 / 85 / 191,   after 13.2 / 8.4 / 8.8
//   100%: before 194 / 242 / 649, after 94 / 83 / 97
// (In a quieter moment: 10% 8.0 / 7.7 / 8.1 and 100% 78 / 80 / 101.)
// Before, every frame walked every part, its four contents and its shown sprite's
// record to write show flags that had not changed. Now a part queues itself when
// anything a frame reads is set on it or one of its contents is handed out, and a
// frame visits the queued parts, their descendants and the parts that need every
// frame (clocks, show links, alpha clippers): the 0% row is the frame's fixed cost.
// A visit leaves out the contents known to be empty CG contents, the clock walk reads
// only the parts with a clock, a part's frame fields share its first cache lines, and
// GetParts is one load by number. What still grows at 100% is the memory a moved part
// must write: its first lines, its content and its sprite record.
// Then the sprite record shrank to one 64-byte line (its corners, colours, area and
// plug-in in a look made only when written): 10,000 records take 640 KB, inside the
// second-level cache, where they took 2.4 MB. 100% row, ns per part at 100 / 1,000 /
// 10,000, Release, cores 0,1 under the bench lock, sizes interleaved at random (9
// repetitions), old and new binaries in turn, three sittings:
//   before 67.6 / 75.2 / 221, 60.8 / 66.1 / 127, 63.3 / 66.8 / 76.5 (1.21-3.27x)
//   after  68.4 / 67.7 / 77.9, 69.0 / 72.8 / 78.8, 64.6 / 66.0 / 76.1 (1.14-1.18x)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "bench/warm_up.h"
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
#include "platform/files/path_resolver.h"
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
  const auto update = [&] {
    ++frame;
    // Spread over the chains: every k-th part moves.
    for (int32_t i = 0; i < moved; ++i) {
      const int32_t n = 1 + static_cast<int32_t>(static_cast<int64_t>(i) * count / moved);
      list.GetParts(n)->SetPos(frame % 7 + n % 600, n % 440);
    }
    engine.Update(16, false, true);
  };
  benchsupport::WarmUp(update);
  for (auto _ : state) update();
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
  const auto update = [&] {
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
  };
  benchsupport::WarmUp(update);
  for (auto _ : state) update();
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
