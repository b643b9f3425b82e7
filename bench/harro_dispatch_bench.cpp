// One "HarroEngine" call through the dispatcher, as CALLHLL makes it (the argument
// block, the number, the result word), beside the same answer asked of the CApp
// directly.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine3d/core/app.h"
#include "engine3d/script/harro_engine_library.h"
#include "vm/program/hll.h"

namespace {

void HarroGetNumofPluginDispatched(benchmark::State& state) {
  harroengine::CreateApp(nullptr);
  const auto number =
      static_cast<uint32_t>(harroengine::ResolveHarroEngineFunction("GetNumofPlugin"));
  trov3vm::HLLArgumentBlock args;
  uintptr_t result = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(harroengine::DispatchHarroEngineFunction(number, &args, &result));
    benchmark::DoNotOptimize(result);
  }
  harroengine::DestroyApp();
}
BENCHMARK(HarroGetNumofPluginDispatched);

void HarroGetNumofPluginDirect(benchmark::State& state) {
  harroengine::CreateApp(nullptr);
  for (auto _ : state) {
    harroengine::CApp* app = harroengine::GetApp();
    benchmark::DoNotOptimize(app != nullptr ? app->GetNumofPlugin() : 0);
  }
  harroengine::DestroyApp();
}
BENCHMARK(HarroGetNumofPluginDirect);

}  // namespace
