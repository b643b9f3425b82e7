// Definitions by name at 10^4, 10^5 and 10^6 names (one in three repeated, a
// cell without a name after every fourth): the store's look-up and GetHandle
// beside std::unordered_map::find of the same names (goal: within 3x, the same
// per look-up at every size), and the index's build at the first look-up beside
// filling the unordered_map (linear in the names).
//
// Release, one core, same sitting: look-ups 17.6 / 21.2 / 20.4 ns (GetHandle 19.9 /
// 32.1 / 22.8) against the map's 11.2 / 13.2 / 18.9 ns: 1.1-2.4x. Built at 12 / 31 /
// 74 ns a name, the map filled at 65 / 188 / 1,210 (both grow with cache misses).
// Before the index the walk took 13.5 us on 10^5 names (extf_load_bench.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "formats/definition/ex_store.h"

namespace {

struct Names {
  explicit Names(int count) {
    for (int i = 0; i < count; ++i) {
      const int id = i % 3 == 2 ? i / 7 : i;
      exfile::CEXNode* node = store.CreateNode();
      node->kind = exfile::EX_INT;
      node->name = "Value" + std::to_string(id);
      if (i % 4 == 0) store.CreateNode()->kind = exfile::EX_FLOAT;
    }
    // Spread over the whole store, a few absent.
    for (int i = 0; i < count; i += count / 1000) {
      asked.push_back("Value" + std::to_string(i % 10 == 9 ? count + i : i));
    }
  }
  exfile::CEXStore store;
  std::vector<std::string> asked;
};

// Every asked name looked up once before the timing: a short run (one pass) would
// time the first touch of the index's lines, which a long one spreads thin.
template <class Find>
void FirstPass(const Names& names, Find find) {
  for (const std::string& name : names.asked) find(name);
}

// The look-up benchmarks only read their names, and the benchmark library calls each
// one several times while it settles its iteration count: the last size's names are
// kept rather than built again (a million names take about a second).
Names& SharedNames(int count) {
  static std::unique_ptr<Names> names;
  static int made = -1;
  if (made != count) {
    names.reset();
    names = std::make_unique<Names>(count);
    made = count;
  }
  return *names;
}

void BM_StoreFindNode(benchmark::State& state) {
  Names& names = SharedNames(static_cast<int>(state.range(0)));
  // The index is built at the first look-up.
  const auto find = [&names](const std::string& name) { return names.store.FindNode(name); };
  FirstPass(names, find);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(names.asked[next]));
    next = next + 1 == names.asked.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_StoreFindNode)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_StoreGetHandle(benchmark::State& state) {
  Names& names = SharedNames(static_cast<int>(state.range(0)));
  const auto find = [&names](const std::string& name) {
    int32_t handle = 0;
    names.store.GetHandle(name, &handle);
    return handle;
  };
  FirstPass(names, find);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(names.asked[next]));
    next = next + 1 == names.asked.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_StoreGetHandle)->Arg(10000)->Arg(100000)->Arg(1000000);

std::unordered_map<std::string, int32_t> MapOf(const exfile::CEXStore& store) {
  std::unordered_map<std::string, int32_t> byName;
  for (int32_t h = 1; h <= store.Size(); ++h) {
    const exfile::CEXNode* node = store.Node(h);
    if (!node->name.empty()) byName.emplace(node->name, h);
  }
  return byName;
}

void BM_UnorderedMapFind(benchmark::State& state) {
  const Names& names = SharedNames(static_cast<int>(state.range(0)));
  // Kept as the names are, for the same reason.
  static std::unordered_map<std::string, int32_t> byName;
  static int mapped = -1;
  if (mapped != state.range(0)) {
    byName = MapOf(names.store);
    mapped = static_cast<int>(state.range(0));
  }
  const auto find = [](const std::string& name) {
    const auto found = byName.find(name);
    return found == byName.end() ? 0 : found->second;
  };
  FirstPass(names, find);
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(names.asked[next]));
    next = next + 1 == names.asked.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(10000)->Arg(100000)->Arg(1000000);

// A node added marks the index stale, so every look-up here builds it whole.
void BM_StoreIndexBuild(benchmark::State& state) {
  Names names(static_cast<int>(state.range(0)));
  benchsupport::WarmUp([&names] {
    names.store.CreateNode();
    benchmark::DoNotOptimize(names.store.FindNode("Value0"));
  });
  for (auto _ : state) {
    state.PauseTiming();
    names.store.CreateNode();
    state.ResumeTiming();
    benchmark::DoNotOptimize(names.store.FindNode("Value0"));
  }
  state.counters["ns_per_name"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreIndexBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapBuild(benchmark::State& state) {
  const Names& names = SharedNames(static_cast<int>(state.range(0)));
  const auto build = [&names] { benchmark::DoNotOptimize(MapOf(names.store).size()); };
  benchsupport::WarmUp(build);  // as the store's builds
  for (auto _ : state) build();
  state.counters["ns_per_name"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnorderedMapBuild)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
