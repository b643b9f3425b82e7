// Definition text loads from memory: 10^4 definitions of every value kind and an
// integer-keyed table of 10^4 rows (about 1 MB), or of 10^5 rows, beside a pass that
// only splits the same bytes at blanks into token strings. Goals: within 10x of the
// split, and 10^5 rows at most 12x the time of 10^4.
//
// Medians, Release, one core, 973 KB, both run in one process in the order below:
// the load 13.8-15.9 ms, the split 2.5-3.2 ms (5-5.8x; it was 24.7-28.9 ms, 11.4-12.3x);
// 10^5 rows (6.5 MB) 106-117 ms, 7.4-7.7x the 10^4 load. The split's time depends on
// the heap the load leaves behind: alone in a fresh process it takes 6.5-9 ms. What
// remains of the load is about a third the tokenizer's two passes, a third the
// parser, the rest the store's nodes and the allocator.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/warm_up.h"
#include "formats/definition/ex_store.h"

namespace {

std::string DefinitionText(int rows) {
  std::string text;
  text.reserve(static_cast<size_t>(rows) * 64 + 700000);
  text += "#define LIMIT = 1000\n";
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        text += "Value" + n + " = " + n + "\n";
        break;
      case 1:
        text += "Rate" + n + " = -float " + n + ".25\n";
        break;
      case 2:
        text += "Label" + n + " = \"label text " + n + " for the definition load benchmark\"\n";
        break;
      case 3:
        text += "List" + n + " = [" + n + ", (LIMIT * 2 + 1), 3.5, \"x\"]\n";
        break;
      default:
        text += "Tree" + n + " * a = " + n + " * b ** c = 2 ** d = \"e\" * f\n";
        break;
    }
  }
  text += "Table(key int id, string name = \"none\", float weight = 1.0, int count) {\n";
  for (int r = 0; r < rows; ++r) {
    const std::string n = std::to_string(r);
    text += "  " + n + ", \"row name " + n + " of the bench table\", " + n + ".5, " + n + ";\n";
  }
  text += "}\n";
  return text;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void BM_ExLoadFromMemory(benchmark::State& state) {
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  const auto load = [&] {
    exfile::CEXStore store;
    std::string log;
    if (!store.ParseTextMemory(Bytes(text), &log)) state.SkipWithError("the text did not load");
    benchmark::DoNotOptimize(store.Size());
  };
  benchsupport::WarmUp(load);  // here and in the floor's row
  for (auto _ : state) load();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

// The floor: the same bytes cut at blanks into strings, nothing classified.
void BM_SplitAtBlanks(benchmark::State& state) {
  const std::string text = DefinitionText(static_cast<int>(state.range(0)));
  const auto split = [&text] {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      const bool blank = i == text.size() || text[i] == ' ' || text[i] == '\n' || text[i] == '\t' ||
                         text[i] == '\r';
      if (!blank) continue;
      if (i > start) tokens.emplace_back(text, start, i - start);
      start = i + 1;
    }
    benchmark::DoNotOptimize(tokens.data());
  };
  benchsupport::WarmUp(split);
  for (auto _ : state) split();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ExLoadFromMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitAtBlanks)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
