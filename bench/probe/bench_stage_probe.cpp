// What the benchmark stage's check is tried on (scripts/bench_once.py --self-test):
// one benchmark that runs, and one whose set-up fails as the parts benchmarks' did
// when another benchmark had replaced the engines they share.
#include <benchmark/benchmark.h>

namespace {

void BM_Clean(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(++value);
}
BENCHMARK(BM_Clean);

void BM_SetUpFails(benchmark::State& state) {
  state.SkipWithError("set-up failed");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_SetUpFails);

}  // namespace
