// The source debugger's per-instruction work: the trace callback with many
// breakpoints, and line stepping over a large ".DebugA" (the cost must not grow with
// the line count).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "debugger/source_debugger.h"
#include "tools/asm/debuga_writer.h"

namespace {

// One file of `lines` lines, 8 code bytes each.
std::vector<uint8_t> LinesFile(int64_t lines) {
  dpanalysis::DebugInformation info;
  info.lineTables.resize(1);
  for (int64_t i = 0; i < lines; ++i)
    info.lineTables[0].offsets.push_back(static_cast<uint32_t>(i * 8));
  info.sources.resize(1);
  info.sources[0].name = "main.src";
  std::vector<uint8_t> file;
  tools::WrapDebugaBody(tools::WriteDebugaBody(info), {}, file);
  return file;
}

void BM_TraceBreakpoints(benchmark::State& state) {
  const auto file = LinesFile(100000);
  dpanalysis::CSourceDebugger debugger;
  debugger.Load(file.data(), file.size());
  debugger.ShowFile(0);
  // Breakpoints on every 50th line; the trace runs where none is.
  for (int64_t k = 0; k < state.range(0); ++k)
    debugger.ToggleBreakpointAtLine(static_cast<int32_t>(k * 50 + 1));
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) debugger.OnTrace(16 + (k % 48) * 8);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TraceBreakpoints)->Arg(0)->Arg(1000);

void BM_TraceLineStep(benchmark::State& state) {
  const auto file = LinesFile(state.range(0));
  dpanalysis::CSourceDebugger debugger;
  debugger.Load(file.data(), file.size());
  // Without a VM the position is offset -1, on the last line: stepping stays there.
  debugger.LineStep();
  const int32_t last = static_cast<int32_t>(state.range(0) - 1) * 8;
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) debugger.OnTrace(last + (k & 7));
  }
  if (debugger.Mode() != dpanalysis::RunMode::kLineStep) state.SkipWithError("stepping stopped");
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TraceLineStep)->Arg(1000)->Arg(100000);

}  // namespace
