// The source view's mouse moves and the workspace trees: the token under the
// pointer on a 100k-token file through the per-line index against the plain scan,
// and both trees for 10,000 functions in 500 folders against a sort of the names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/source_view.h"
#include "debugger/workspace_tree.h"

namespace {

// Ten tokens a line, each five columns wide with a gap.
std::vector<dpanalysis::VariableToken> ManyTokens() {
  std::vector<dpanalysis::VariableToken> tokens(100000);
  for (size_t k = 0; k < tokens.size(); ++k) {
    tokens[k].line = static_cast<int32_t>(k / 10);
    tokens[k].firstColumn = static_cast<int32_t>(k % 10) * 6;
    tokens[k].endColumn = tokens[k].firstColumn + 5;
  }
  return tokens;
}

void BM_HoverIndexed(benchmark::State& state) {
  const auto tokens = ManyTokens();
  dpanalysis::CTokenIndex index;
  index.Build(tokens);
  int32_t move = 0;
  for (auto _ : state) {
    // Moves spread over the file, the last lines included.
    const int32_t row = (move * 7919) % 10000;
    benchmark::DoNotOptimize(index.Find(row, (move * 13) % 60));
    ++move;
  }
}
BENCHMARK(BM_HoverIndexed);

void BM_HoverScan(benchmark::State& state) {
  const auto tokens = ManyTokens();
  int32_t move = 0;
  for (auto _ : state) {
    const int32_t row = (move * 7919) % 10000;
    benchmark::DoNotOptimize(dpanalysis::ScanTokenAt(tokens, row, (move * 13) % 60));
    ++move;
  }
}
BENCHMARK(BM_HoverScan);

std::vector<dpanalysis::FunctionRecord> ManyFunctions() {
  std::vector<dpanalysis::FunctionRecord> functions(10000);
  for (size_t k = 0; k < functions.size(); ++k) {
    functions[k].name = "Function" + std::to_string((k * 7919) % 10000);
    functions[k].sourcePath =
        "src\\area" + std::to_string(k % 25) + "\\part" + std::to_string(k % 500) + "\\file.src";
    functions[k].arguments = {{10, 0, "", "n"}};
  }
  return functions;
}

void BM_BuildTrees(benchmark::State& state) {
  const auto functions = ManyFunctions();
  std::vector<dpanalysis::StructRecord> structs(500);
  for (size_t s = 0; s < structs.size(); ++s) {
    structs[s].name = "S" + std::to_string(s);
    structs[s].sourcePath = functions[s].sourcePath;
    structs[s].methods.assign(functions.begin() + static_cast<ptrdiff_t>(s * 20),
                              functions.begin() + static_cast<ptrdiff_t>(s * 20 + 20));
  }
  for (auto _ : state) {
    dpanalysis::TreeNode functionRoot, methodRoot;
    dpanalysis::BuildFunctionTree(functions, functionRoot);
    dpanalysis::BuildMethodTree(structs, methodRoot);
    benchmark::DoNotOptimize(functionRoot.children.size() + methodRoot.children.size());
  }
}
BENCHMARK(BM_BuildTrees)->Unit(benchmark::kMillisecond);

// The floor: sorting the same 20,000 names once each.
void BM_SortNames(benchmark::State& state) {
  const auto functions = ManyFunctions();
  for (auto _ : state) {
    std::vector<std::string> names;
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& f : functions) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_SortNames)->Unit(benchmark::kMillisecond);

}  // namespace
