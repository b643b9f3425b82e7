// UZO entry look-up by name (Exists), beside std::unordered_map::find on the same
// names (goal: within 1.3x). Medians, ours / unordered_map, 256 and 16384 names:
// before (key string + std::map) 10.7x and 5.6x; then (seeded hash of the key
// made word by word, open addressing, key bytes side by side) 1.4-1.5x and 0.64x;
// after (16-byte ASCII runs folded at once, records of whole words led by the
// length, a quarter-full index entered at the hash's top bits, Exists without the
// map node) 1.1-1.2x and 0.45-0.55x. Runs on a shared machine vary by up to 50%.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "formats/archive/uzo_file.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "tools/writers/uzo_writer.h"

namespace {

// Names as games store them: folders, mixed case, an extension.
std::vector<std::string> EntryNames(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "CG/Ev%05zu_Face%c.qnt", i, static_cast<char>('A' + i % 26));
    names.emplace_back(name);
  }
  return names;
}

// The look-up order: every name once, shuffled the same way for both sides.
std::vector<std::string> Shuffled(std::vector<std::string> names) {
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

void BM_UzoExists_Ours(benchmark::State& state) {
  const auto names = EntryNames(static_cast<size_t>(state.range(0)));
  std::vector<tools::UzoWriterEntry> entries;
  for (const auto& name : names) entries.push_back({name, {}});
  const benchsupport::TempFolder folder("uzo-bench");
  if (!folder.ok() ||
      !benchsupport::WriteFixture(folder.path() / "a.uzo", tools::WriteUZO(entries)))
    return state.SkipWithError("the archive cannot be written");
  platform::SelectHeadless(true);
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(folder.path().string());
  uzofactory::CUZOFile file;
  if (!file.Open("a", true)) state.SkipWithError("the archive does not open");
  const auto order = Shuffled(names);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.Exists(order[i].c_str()));
    if (++i == order.size()) i = 0;
  }
  platform::Paths().Reset();
}

void BM_UzoExists_UnorderedMapFind(benchmark::State& state) {
  const auto names = EntryNames(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, uzofactory::UZOEntry> map;
  for (const auto& name : names) map[name] = {};
  const auto order = Shuffled(names);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(order[i]) != map.end());
    if (++i == order.size()) i = 0;
  }
}

BENCHMARK(BM_UzoExists_Ours)->Arg(256)->Arg(16384);
BENCHMARK(BM_UzoExists_UnorderedMapFind)->Arg(256)->Arg(16384);

}  // namespace
