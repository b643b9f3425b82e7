// The multi-line text box's per-frame cost with a full box: 2000 characters in 50
// lines. Every UpdateView lays the box out again (the caret and the scroll bars'
// sizes are measured from the text); a changed text is also set on the text part
// again. Both against the 16.7 ms of a frame, on the parts benches' world (a real
// sprite engine over a 640 x 480 headless surface).
// Medians of three (Release, shared machine): an unchanged frame 31.9 us (the 200
// unchanged labels of gui_bench take 3.0 us); a frame with a new text 15.4 ms, about
// 90% of it in the sprite engine handing the text content a free sprite number per
// laid-out piece (fenno::GetUnusedSpriteNumber walks every number in use from the
// start each time), not in the box.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/parts_bench_world.h"
#include "gui/gui_engine.h"
#include "gui/gui_multitextbox_model.h"
#include "parts/parts_engine.h"

namespace {

using namespace partsbench;

constexpr int32_t kBox = 7;

// 50 lines of 39 characters and a line break: 2000 characters.
std::string FullText(char c) {
  std::string text;
  for (int line = 0; line < 50; ++line) text += std::string(39, c) + "\n";
  return text;
}

guiengine::CGUIMultiTextBoxModel* BuildBox() {
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  if (!parts.Init() || !guiengine::CreateGUIEngine()) return nullptr;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  auto* box = gui.TypedModel<guiengine::CGUIMultiTextBoxModel>(kBox);
  box->SetPos(10, 10);
  box->Change(box->width, 400);
  box->Change(box->height, 300);
  box->SetText(FullText('x'));
  gui.Join(kBox);
  gui.UpdateView(16);
  parts.Update(16, false, true);
  gui.Messages().Release();
  return box;
}

void GUIMultiTextBoxFrameUnchanged(benchmark::State& state) {
  if (!TheWorld().ok || BuildBox() == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (auto _ : state) gui.UpdateView(16);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIMultiTextBoxFrameUnchanged)->Unit(benchmark::kMicrosecond);

// The text changes every frame, as while the player types.
void GUIMultiTextBoxFrameNewText(benchmark::State& state) {
  guiengine::CGUIMultiTextBoxModel* box = TheWorld().ok ? BuildBox() : nullptr;
  if (box == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  const std::string texts[2] = {FullText('y'), FullText('x')};
  int n = 0;
  for (auto _ : state) {
    box->SetText(texts[n ^= 1]);
    gui.UpdateView(16);
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIMultiTextBoxFrameNewText)->Unit(benchmark::kMicrosecond);

}  // namespace
