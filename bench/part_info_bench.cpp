// The parts inspector's panes on one refresh tick over 10,000 parts (ten roots, each
// part the child of its number / 10, so chains four deep): the child view read from
// the engine and laid out, beside formatting the same lines with snprintf from parents
// already known; and the listing pane rebuilt for a construction part of 1,000 fill
// steps, beside snprintf of as many lines. Goals: within 3x of snprintf, under 5 ms a
// tick.
// Measured (Release, shared machine at load 11, medians of 3): the child view 8.2 ms
// against snprintf's 8.5 ms (2.1 ms when the machine was quiet: each of the 10,000
// lines is its own allocation in both); the listing pane 0.58 ms against 0.97 ms.
// Before the line vector was reserved, its regrowth moved every line and faulted in
// fresh pages each tick: 11.2 ms against 2.1 ms.
#include <benchmark/benchmark.h>

#include "bench/parts_bench_world.h"

#include <cstdio>
#include <string>
#include <vector>

#include "debugger/part_children.h"
#include "debugger/part_listing.h"
#include "parts/contents/construction_sprite.h"
#include "parts/parts_list.h"

namespace {

constexpr int32_t kParts = 10000, kSteps = 1000;

partsengine::CPartsList* PartInfoBenchParts() {
  partsbench::World& world = partsbench::TheWorld();
  if (!world.ok) return nullptr;
  partsengine::CPartsEngine& engine = *partsengine::GetPartsEngine();
  if (engine.PartsList() == nullptr && !engine.Init()) return nullptr;
  partsengine::CPartsList* list = engine.PartsList();
  std::vector<int32_t> numbers;
  list->GetPartsNumbers(numbers);
  if (numbers.size() != static_cast<size_t>(kParts)) {
    list->ReleaseAllParts();
    for (int32_t i = 1; i <= kParts; ++i) {
      list->GetParts(i)->SetParentPartsNumber(i >= 10 ? i / 10 : 0);
    }
  }
  return list;
}

void BM_PartChildViewTick(benchmark::State& state) {
  partsengine::CPartsList* list = PartInfoBenchParts();
  if (list == nullptr) return state.SkipWithError("no parts engine");
  // The parts tab reads the numbers; the view takes them.
  std::vector<int32_t> numbers;
  list->GetPartsNumbers(numbers);
  for (auto _ : state) {
    std::vector<std::string> lines =
        dpparts::BuildHierarchyLines(dpparts::ReadPartParents(list, numbers));
    benchmark::DoNotOptimize(lines.data());
    state.counters["lines"] = static_cast<double>(lines.size());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_PartChildViewTick)->Unit(benchmark::kMicrosecond);

// The same lines, each chain walked from the known parents and printed step by step.
void BM_PartChildViewSnprintf(benchmark::State& state) {
  std::vector<int32_t> parent(kParts + 1);
  for (int32_t i = 1; i <= kParts; ++i) parent[static_cast<size_t>(i)] = i >= 10 ? i / 10 : 0;
  for (auto _ : state) {
    std::vector<std::string> lines;
    lines.reserve(kParts);
    for (int32_t i = 1; i <= kParts; ++i) {
      int32_t chain[8];
      int32_t depth = 0;
      for (int32_t at = i; at != 0 && depth < 8; at = parent[static_cast<size_t>(at)]) {
        chain[depth++] = at;
      }
      char line[128];
      int used = 0;
      while (depth > 0) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " - %010d",
                              chain[--depth]);
      }
      lines.emplace_back(line, static_cast<size_t>(used));
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_PartChildViewSnprintf)->Unit(benchmark::kMicrosecond);

partsengine::CSprite* MakePartInfoBenchConstruction(
    const partsengine::SpriteHandleContext& context,
    const partsengine::PartsProjection* projection) {
  return partsengine::MakeContentOfKind(partsengine::kContentConstruction, context, projection, {});
}

void BM_PartListingTick(benchmark::State& state) {
  partsengine::CPartsList* list = PartInfoBenchParts();
  if (list == nullptr) return state.SkipWithError("no parts engine");
  auto* built = static_cast<partsengine::CConstructionSprite*>(list->GetParts(1)->GetContentOfKind(
      1, partsengine::kContentConstruction, &MakePartInfoBenchConstruction));
  if (built == nullptr) return state.SkipWithError("no construction content");
  if (built->StepCount() != kSteps) {
    built->ClearSteps();
    for (int32_t i = 0; i < kSteps; ++i) built->AddFill(i, i, 4, 4, i & 255, 1, 2);
  }
  dpparts::PartListingModel pane;
  for (auto _ : state) {
    pane.Describe(list, 1);
    benchmark::DoNotOptimize(pane.GetSelectedSpriteNumber());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pane.Lines().size()));
}
BENCHMARK(BM_PartListingTick)->Unit(benchmark::kMicrosecond);

// As many lines of the same shape (a label and a number each).
void BM_PartListingSnprintf(benchmark::State& state) {
  const int32_t lines = 3 + kSteps * 10;
  for (auto _ : state) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < lines; ++i) {
      char line[64];
      const int used = std::snprintf(line, sizeof line, "\x82\x77        \x81\x46%d", i);
      out.emplace_back(line, static_cast<size_t>(used));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_PartListingSnprintf)->Unit(benchmark::kMicrosecond);

}  // namespace
