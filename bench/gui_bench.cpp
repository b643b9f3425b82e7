// The GUI engine's per-frame cost when nothing changed: UpdateView over 200 joined
// labels whose models are unchanged, beside the parts engine's Update of the 200
// parts they show (the frame's other half); and a script setter that gets the value
// it already holds, through the dispatcher, beside a bare std::map lookup and
// compare. Both on the parts benches' world (a real sprite engine over a 640 x 480
// headless surface).
// Medians of three (Release, taskset -c 3 on a shared machine):
//   UpdateView of 200 unchanged labels 4.5 us against the parts Update's 51.8 us
//   (0.09x); an unchanged SetButtonWidth 17.1 ns against the bare map's 7.9 ns (2.2x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>

#include "bench/parts_bench_world.h"
#include "gui/controls/button_model.h"
#include "gui/controls/label_model.h"
#include "gui/gui_engine.h"
#include "gui/gui_engine_library.h"
#include "parts/parts_engine.h"

namespace {

using namespace partsbench;

constexpr int32_t kControls = 200;
constexpr auto kSetButtonWidth =
    static_cast<uint32_t>(guiengine::GUIEngineFunction::SetButtonWidth);

// 200 joined labels, built once.
bool BuildLabels() {
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  if (!parts.Init() || !guiengine::CreateGUIEngine()) return false;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (int32_t n = 1; n <= kControls; ++n) {
    guiengine::CGUILabelModel* label = gui.TypedModel<guiengine::CGUILabelModel>(n);
    label->SetPos(n % 600, n % 440);
    label->Change(label->text, std::string("label"));
    gui.Join(n);
  }
  gui.UpdateView(16);
  parts.Update(16, false, true);
  // Only a view that realised itself posts message 20.
  const bool built = gui.Messages().Count() == kControls;
  gui.Messages().Release();
  return built;
}

void GUIUpdateViewUnchanged(benchmark::State& state) {
  if (!TheWorld().ok || !BuildLabels()) {
    state.SkipWithError("set-up failed");
    return;
  }
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (auto _ : state) gui.UpdateView(16);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIUpdateViewUnchanged)->Unit(benchmark::kMicrosecond);

void GUIPartsUpdateOfTheLabels(benchmark::State& state) {
  if (!TheWorld().ok || !BuildLabels()) {
    state.SkipWithError("set-up failed");
    return;
  }
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  for (auto _ : state) parts.Update(16, false, true);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIPartsUpdateOfTheLabels)->Unit(benchmark::kMicrosecond);

// SetButtonWidth with each button's own width: a lookup and a compare, no change.
void GUISetterUnchanged(benchmark::State& state) {
  if (!guiengine::CreateGUIEngine()) {
    state.SkipWithError("set-up failed");
    return;
  }
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (int32_t n = 1; n <= kControls; ++n) gui.TypedModel<guiengine::CGUIButtonModel>(n);
  trov3vm::HLLArgumentBlock args;
  uintptr_t result = 0;
  int32_t n = 0;
  for (auto _ : state) {
    n = n % kControls + 1;
    args.words[0] = static_cast<uintptr_t>(n);
    args.words[1] = 200;
    benchmark::DoNotOptimize(guiengine::DispatchGUIEngine(kSetButtonWidth, &args, &result));
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUISetterUnchanged);

void GUISetterBareMap(benchmark::State& state) {
  std::map<int32_t, int32_t> widths;
  for (int32_t n = 1; n <= kControls; ++n) widths[n] = 200;
  int32_t n = 0;
  for (auto _ : state) {
    n = n % kControls + 1;
    auto at = widths.find(n);
    if (at != widths.end() && at->second != 200) at->second = 200;
    benchmark::DoNotOptimize(at);
  }
}
BENCHMARK(GUISetterBareMap);

}  // namespace
