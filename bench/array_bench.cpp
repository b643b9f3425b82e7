// A_SORT's sort, before and after: the insertion sort it was (quadratic: 10^4 random
// ints take about 10^8 moves) against the stable merge sort it is now, which gives the
// same order, with std::stable_sort beside them. Inputs random, already in order and
// descending; the merge sort also at the million elements of a game that held its end
// for minutes with the insertion sort.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "vm/exec/instructions/array_sort.h"

namespace {

constexpr int64_t kSmall = 10000;
constexpr int64_t kMillion = 1000000;

enum Shape : int64_t { kRandom = 0, kOrdered = 1, kDescending = 2 };

std::vector<int32_t> Input(int64_t count, int64_t shape) {
  std::vector<int32_t> values(static_cast<size_t>(count));
  std::mt19937 random(12345);
  for (int32_t& v : values) v = static_cast<int32_t>(random());
  if (shape == kOrdered) std::sort(values.begin(), values.end());
  if (shape == kDescending) std::sort(values.begin(), values.end(), std::greater<>());
  return values;
}

bool Less(int32_t x, int32_t e) {
  return x < e;
}

// Each run sorts a fresh copy; the copy is part of every timing alike.
template <class Sort>
void RunSort(benchmark::State& state, Sort sort) {
  const std::vector<int32_t> input = Input(state.range(0), state.range(1));
  for (auto _ : state) {
    std::vector<int32_t> values = input;
    sort(std::span<int32_t>(values));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InsertionSort(benchmark::State& state) {
  RunSort(state, [](std::span<int32_t> values) { trov3vm::InsertionSort(values, Less); });
}

void BM_StableSort(benchmark::State& state) {
  // With the stop test A_SORT asks, which is no end yet.
  RunSort(state, [](std::span<int32_t> values) {
    trov3vm::StableSort(values, Less, [] { return false; });
  });
}

void BM_StdStableSort(benchmark::State& state) {
  RunSort(state, [](std::span<int32_t> values) { std::stable_sort(values.begin(), values.end()); });
}

// Texts by byte order, as A_SORT sorts a string array: keys beside the page numbers.
struct Keyed {
  int32_t page;
  std::string_view text;
};

void BM_StringSort(benchmark::State& state) {
  const bool merge = state.range(0) != 0;
  std::mt19937 random(6789);
  std::vector<std::string> texts(kSmall);
  for (std::string& text : texts) text = "name" + std::to_string(random() % 2000);
  std::vector<Keyed> input;
  for (size_t i = 0; i < texts.size(); ++i) input.push_back({static_cast<int32_t>(i), texts[i]});
  const auto before = [](const Keyed& x, const Keyed& e) { return x.text < e.text; };
  for (auto _ : state) {
    std::vector<Keyed> items = input;
    if (merge)
      trov3vm::StableSort(std::span<Keyed>(items), before);
    else
      trov3vm::InsertionSort(std::span<Keyed>(items), before);
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}

// Arguments: element count, then the input's shape (0 random, 1 in order, 2 descending).
BENCHMARK(BM_InsertionSort)
    ->Args({kSmall, kRandom})
    ->Args({kSmall, kOrdered})
    ->Args({kSmall, kDescending})
    ->Unit(benchmark::kMicrosecond);
// Every shape at the small count, the random and descending ones at a million.
void MergeSortArgs(benchmark::internal::Benchmark* b) {
  for (const Shape shape : {kRandom, kOrdered, kDescending}) b->Args({kSmall, shape});
  b->Args({kMillion, kRandom})->Args({kMillion, kDescending})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_StableSort)->Apply(MergeSortArgs);
BENCHMARK(BM_StdStableSort)->Apply(MergeSortArgs);
// Argument: 0 the insertion sort, 1 the merge sort; 10^4 texts of 2,000 values.
BENCHMARK(BM_StringSort)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
