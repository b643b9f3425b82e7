// The source debugger's per-instruction work: the trace callback with many
// breakpoints, and line stepping over a large ".DebugA" (the cost must not grow with
// the line count); and a whole loop of about 10^8 instructions on the VM, traced
// against the plain fused path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "debugger/source_debugger.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "tools/asm/assembler.h"
#include "tools/asm/code_image.h"
#include "tools/asm/debuga_writer.h"
#include "tools/writers/fake_main_system.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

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

// 12 instructions a turn, 8 * 10^6 turns; a dead function gives the breakpoints
// addresses the loop never reaches.
constexpr int kDeadLines = 2000;

std::string DebugLoopSource() {
  std::string source = R"(.main main
.keyc 7
.global int result
.func main void
.local int i
loop:
    PUSH_LOCALPAGE
    PUSH local:i
    REF
    PUSH 8000000
    LT
    IFZ done
    PUSH_LOCALPAGE
    PUSH local:i
    PUSH 1
    PLUSA
    POP
    JUMP loop
done:
    PUSH 0
    CALLSYS system.Exit
    RETURN
.func Dead void
)";
  for (int k = 0; k < kDeadLines / 2; ++k) source += "    PUSH 0\n    POP\n";
  return source + "    RETURN\n";
}

// The loop's code image and ".DebugA" in a folder of their own.
class DebugLoopGame {
 public:
  DebugLoopGame() {
    platform::SelectHeadless(true);
    platform::Paths().SetBaseFolder(folder_.path().string());
    const std::string source = DebugLoopSource();
    tools::AsmListing listing;
    tools::AssembleOptions options;
    options.fileName = "loop.zasm";
    options.listing = &listing;
    tools::CodeImage image;
    std::string errors;
    std::vector<uint8_t> code;
    tools::DebugaHeader header;
    header.key = 7;
    ok_ = tools::Assemble(source, options, image, errors) &&
          tools::CCodeImageWriter::Write(image, code) &&
          tools::WrapDebugaBody(tools::WriteDebugaBody(tools::MakeAsmDebugInformation(
                                    source, "loop.zasm", image, listing)),
                                header, debug_);
    if (!ok_) return;
    failure_ = "the loop cannot be written";
    ok_ = folder_.ok() && Write("loop.tvb", code) &&
          Write(tools::DebugInfoPathFor("loop.tvb"), debug_);
  }
  bool ok() const { return ok_; }
  const char* failure() const { return failure_; }
  const std::vector<uint8_t>& DebugFile() const { return debug_; }

  // One run to the script's exit, with `trace` installed when not null; with
  // `onlyAt` the debugger asks for its breakpoints only.
  bool Run(IVMTraceCallback* trace, dpanalysis::CSourceDebugger* attach, bool onlyAt) {
    vmprograms::FakeMainSystem host;
    host.gameFolder = folder_.path().string() + "\\";
    host.codeName = "loop.tvb";
    // The traced loop lets window messages in every few thousand instructions.
    host.maxPumps = INT32_MAX;
    trov3vm::CreateVMInstance(nullptr, nullptr);
    auto* vm = static_cast<trov3vm::CTolvaVM*>(trov3vm::g_vm);
    bool ok = vm->Init(&host, &host) && vm->IsDebugMode();
    if (ok && trace != nullptr) {
      const auto face = [vm](const common::GUID& guid) { return vm->QueryInterface(&guid); };
      attach->Attach(
          static_cast<IVMDebug*>(face(trov3vm::kVMDebugGuid)),
          static_cast<IVMDebugPage3*>(face(trov3vm::kVMDebugPage3Guid)),
          static_cast<IVMDebugTvbFile*>(face(trov3vm::kVMDebugTvbFileGuid)),
          onlyAt ? static_cast<IVMTraceAddresses*>(face(trov3vm::kVMTraceAddressesGuid)) : nullptr);
      auto* setter = static_cast<IVMSetTraceCallback*>(face(trov3vm::kVMSetTraceCallbackGuid));
      ok = setter != nullptr && setter->Set(trace);
    }
    ok = ok && vm->Run() && host.shutdownRequested;
    common::SafeRelease(trov3vm::g_vm);
    return ok;
  }

 private:
  bool Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return benchsupport::WriteFixture(folder_.path() / name, bytes);
  }

  benchsupport::TempFolder folder_{"debug-bench"};
  std::vector<uint8_t> debug_;
  bool ok_ = false;
  const char* failure_ = "the loop does not assemble";
};

// Args: breakpoints set (-1 plain: no trace callback, the fused path), and 1 when
// the debugger asks for its breakpoints only (0: a call after every instruction).
void BM_DebugLoop(benchmark::State& state) {
  DebugLoopGame game;
  if (!game.ok()) {
    state.SkipWithError(game.failure());
    return;
  }
  dpanalysis::CSourceDebugger debugger;
  debugger.Load(game.DebugFile().data(), game.DebugFile().size());
  const dpanalysis::DebugInformation& info = debugger.Info();
  const int32_t deadFirst = static_cast<int32_t>(info.sources[0].text.LineCount()) - kDeadLines - 2;
  for (int64_t k = 0; k < state.range(0); ++k) {
    uint32_t address = 0;
    const auto line = static_cast<int32_t>(deadFirst + k);
    if (info.FindLineAddress(0, line, address)) debugger.ToggleBreakpoint(0, address, line);
  }
  const bool traced = state.range(0) >= 0;
  for (auto _ : state) {
    if (!game.Run(traced ? &debugger : nullptr, &debugger, state.range(1) != 0)) {
      state.SkipWithError("the loop did not run to its end");
      return;
    }
  }
  state.counters["breakpoints"] = static_cast<double>(debugger.Breakpoints().size());
}
// Whole runs of a second or more.
BENCHMARK(BM_DebugLoop)
    ->Args({-1, 0})
    ->Args({0, 0})
    ->Args({1000, 0})
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
