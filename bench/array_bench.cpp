// A_SORT's insertion sort against std::stable_sort on 10^4 ints: random input
// (the quadratic case the instruction pays for its stability without extra
// memory) and input already in order (one comparison per element).
#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "vm/exec/instructions/array_sort.h"

namespace {

constexpr size_t kCount = 10000;

std::vector<int32_t> Input(bool ordered) {
  std::vector<int32_t> values(kCount);
  std::mt19937 random(12345);
  for (int32_t& v : values) v = static_cast<int32_t>(random());
  if (ordered) std::sort(values.begin(), values.end());
  return values;
}

// Each run sorts a fresh copy; the copy is part of both timings alike.
void BM_InsertionSort(benchmark::State& state) {
  const std::vector<int32_t> input = Input(state.range(0) != 0);
  for (auto _ : state) {
    std::vector<int32_t> values = input;
    trov3vm::InsertionSort(std::span<int32_t>(values), [](int32_t x, int32_t e) { return x < e; });
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

void BM_StdStableSort(benchmark::State& state) {
  const std::vector<int32_t> input = Input(state.range(0) != 0);
  for (auto _ : state) {
    std::vector<int32_t> values = input;
    std::stable_sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}

// Argument: 0 random, 1 already in order.
BENCHMARK(BM_InsertionSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStableSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
