// The parts inspector's refresh tick over 10k parts beside formatting the same rows
// with snprintf alone: a tick should stay within 3x of the plain formatting and under
// 5 ms.
//
// PartsListRefreshTick: the tick that reads the engine (once in 31): every part's
//   values, the sort, and the rows that fit a page formatted.
// PartsListSortTick: the other ticks: the stored rows re-sorted by width, a page formatted.
// PartsInspectorTicks: the page's own ticks, 31 of them (one refresh cycle) per
//   iteration with the state the page reads after each: list, listing, parent chains,
//   the view and the status text.
// PartsRowsSnprintf: every part's row of the default six columns through snprintf,
//   from values read the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "bench/warm_up.h"
#include "debugger/parts_inspector_window.h"
#include "debugger/parts_list.h"
#include "debugger/plugins.h"
#include "parts/contents/cg_sprite.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"
#include "platform/clock.h"

namespace {

using namespace partsbench;

constexpr int32_t kInspectorPageRows = 50;

bool BuildInspectedParts(int32_t count) {
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  if (!engine.Init()) return false;
  partsengine::CPartsList& list = *engine.PartsList();
  for (int32_t n = 1; n <= count; ++n) {
    partsengine::CParts* part = list.GetParts(n);
    if (!part->GetCGSprite(1)->SetCG("tile", 0)) return false;
    part->SetPos(n % 600, n % 440);
    part->SetZ(n % 17);
    part->SetShow(n % 5 != 0);
  }
  engine.Update(16, false, true);
  return true;
}

void PartsListRefreshTick(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  if (!TheWorld().ok || !BuildInspectedParts(count)) {
    state.SkipWithError("set-up failed");
    return;
  }
  dpparts::CDPPartsList list;
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  const auto tick = [&] {
    list.RequestRefresh();
    list.Tick(engine);
    benchmark::DoNotOptimize(list.RowTexts(0, kInspectorPageRows));
  };
  benchsupport::WarmUp(tick);  // as the sort row's tick before the timing
  for (auto _ : state) tick();
  state.SetItemsProcessed(state.iterations() * count);
}

void PartsListSortTick(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  if (!TheWorld().ok || !BuildInspectedParts(count)) {
    state.SkipWithError("set-up failed");
    return;
  }
  dpparts::CDPPartsList list;
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  list.Tick(engine);
  list.ClickCaption(4);
  for (auto _ : state) {
    list.Tick(engine);
    benchmark::DoNotOptimize(list.RowTexts(count / 2, kInspectorPageRows));
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void PartsInspectorTicks(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  if (!TheWorld().ok || !BuildInspectedParts(count) || !dpparts::CreatePlugin(nullptr)) {
    state.SkipWithError("set-up failed");
    return;
  }
  platform::VirtualClock clock(1000);
  platform::SetClock(&clock);
  auto window = dpparts::MakePartsInspectorWindow();
  debugger::Json reply;
  window->Open(reply);
  debugger::InputEvent click;
  click.pane = "parts";
  window->Input(click, reply);  // the first part's listing
  for (auto _ : state) {
    for (int32_t tick = 0; tick <= dpparts::CDPPartsList::kRefreshPeriod; ++tick) {
      clock.Advance(dpparts::kPartsRefreshMs);
      window->Tick();
      benchmark::DoNotOptimize(window->State());
    }
  }
  window->Close(reply);
  platform::SetClock(nullptr);
  dpparts::DestroyPlugin();
  state.SetItemsProcessed(state.iterations() * (dpparts::CDPPartsList::kRefreshPeriod + 1));
}

void PartsRowsSnprintf(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  if (!TheWorld().ok || !BuildInspectedParts(count)) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsList& list = *partsengine::GetPartsEngine()->PartsList();
  std::vector<std::string> rows(static_cast<size_t>(count));
  for (auto _ : state) {
    for (int32_t n = 1; n <= count; ++n) {
      partsengine::CParts* part = list.FindParts(n);
      partsengine::CSprite* content = part->PeekContent(1);
      char line[128];
      const int32_t w = content->GetWidth(), h = content->GetHeight();
      const int size =
          std::snprintf(line, sizeof line, " %10d%9s   (%5d,%5d)   [%5d,%5d]%8d     %3d %10d%c", n,
                        "CG", part->GetX(), part->GetY(), w, h, w * h, part->GetAlpha(),
                        part->GetZ(), part->GetShow() ? '1' : '0');
      rows[static_cast<size_t>(n - 1)].assign(line, static_cast<size_t>(size));
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(PartsListRefreshTick)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartsListSortTick)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartsInspectorTicks)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PartsRowsSnprintf)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
