// The single-line text box's per-frame cost with a full box: 2000 characters with
// the caret at the end. Every UpdateView lays the box out again and measures the
// text before the caret character by character (and the selected text when there
// is a selection); a typed character also sets the text part's text again. Against
// the 16.7 ms of a frame, on the parts benches' world.
// Medians of three (Release, shared machine): an unchanged frame 32.3 us, with the
// whole text selected 64.4 us, a frame after a Backspace 9.6 ms, about 90% of it in
// the sprite engine finding free sprite numbers for the text part's laid-out pieces
// (fenno::GetUnusedSpriteNumber), not in the box.
// The whole-frame rows add the parts engine's update: UpdateView places the parts
// it set at once (a frame drawn before the update shows them in place), so an edit's
// placing of the new text moved from the update into UpdateView, and the update
// leaves what was placed. Instructions per frame (callgrind, 2026-12-15): edited
// 6.67 M whole (UpdateView 6.45 M, update 0.11 M); moved 2.51 M whole, where drawing
// ahead while the update placed everything again took 3.66 M.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/parts_bench_world.h"
#include "gui/controls/textbox_model.h"
#include "gui/controls/textbox_view.h"
#include "gui/gui_engine.h"
#include "parts/parts_engine.h"

namespace {

using namespace partsbench;

constexpr int32_t kBox = 8;
constexpr int32_t kRight = 39, kBackspace = 8, kControl = 17, kA = 65;

guiengine::CGUITextBoxView* ViewOf(guiengine::CGUIEngine& gui) {
  guiengine::CGUIView* holder = gui.Views().Find(gui.FindModel(kBox));
  return holder != nullptr ? dynamic_cast<guiengine::CGUITextBoxView*>(holder->Typed()) : nullptr;
}

// The caret from the start to the end of the full text, a key press a character.
void CaretToEnd(guiengine::CGUITextBoxView& view) {
  for (int i = 0; i < 2000; ++i) view.OnKeyRepeat(view.Parts()[0], kRight);
}

// A joined box of 2000 characters, the caret moved to the end; null on failure.
guiengine::CGUITextBoxView* BuildBox() {
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  if (!parts.Init() || !guiengine::CreateGUIEngine()) return nullptr;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  auto* box = gui.TypedModel<guiengine::CGUITextBoxModel>(kBox);
  box->SetPos(10, 10);
  box->Change(box->width, 400);
  box->SetText(std::string(2000, 'x'));
  gui.Join(kBox);
  gui.UpdateView(16);
  guiengine::CGUITextBoxView* view = ViewOf(gui);
  if (view == nullptr || view->Parts().empty()) return nullptr;
  CaretToEnd(*view);
  gui.UpdateView(16);
  parts.Update(16, false, true);
  gui.Messages().Release();
  return view;
}

// The full box for a benchmark, or null with the benchmark skipped.
guiengine::CGUITextBoxView* BoxOrSkip(benchmark::State& state) {
  guiengine::CGUITextBoxView* view = TheWorld().ok ? BuildBox() : nullptr;
  if (view == nullptr) state.SkipWithError("set-up failed");
  return view;
}

// The full text again, the caret at its end, once deleting has taken half of it (the
// edit benchmarks call it with the timing paused); whether it did.
bool RefillWhenHalved(guiengine::CGUIEngine& gui, guiengine::CGUITextBoxModel& box,
                      guiengine::CGUITextBoxView& view) {
  if (box.text.size() >= 1000) return false;
  box.SetText(std::string(2000, 'x'));
  gui.UpdateView(16);
  CaretToEnd(view);
  return true;
}

void GUITextBoxFrameUnchanged(benchmark::State& state) {
  if (BoxOrSkip(state) == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (auto _ : state) gui.UpdateView(16);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUITextBoxFrameUnchanged)->Unit(benchmark::kMicrosecond);

// The whole text selected: the selection is measured too.
void GUITextBoxFrameAllSelected(benchmark::State& state) {
  guiengine::CGUITextBoxView* view = BoxOrSkip(state);
  if (view == nullptr) return;
  view->OnKeyHold(view->Parts()[0], kControl);
  view->OnKeyRepeat(view->Parts()[0], kA);
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (auto _ : state) gui.UpdateView(16);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUITextBoxFrameAllSelected)->Unit(benchmark::kMicrosecond);

// One character off the end every frame, as while the player deletes.
void GUITextBoxFrameEdited(benchmark::State& state) {
  guiengine::CGUITextBoxView* view = BoxOrSkip(state);
  if (view == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  auto* box = gui.TypedModel<guiengine::CGUITextBoxModel>(kBox);
  for (auto _ : state) {
    view->OnKeyRepeat(view->Parts()[0], kBackspace);
    gui.UpdateView(16);
    state.PauseTiming();
    RefillWhenHalved(gui, *box, *view);
    state.ResumeTiming();
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUITextBoxFrameEdited)->Unit(benchmark::kMicrosecond);

// The same with the parts engine's update after it: the whole frame's cost of the
// edit, wherever its parts are written.
void GUITextBoxWholeFrameEdited(benchmark::State& state) {
  guiengine::CGUITextBoxView* view = BoxOrSkip(state);
  if (view == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  auto* box = gui.TypedModel<guiengine::CGUITextBoxModel>(kBox);
  for (auto _ : state) {
    view->OnKeyRepeat(view->Parts()[0], kBackspace);
    gui.UpdateView(16);
    parts.Update(16, false, true);
    state.PauseTiming();
    if (RefillWhenHalved(gui, *box, *view)) {
      gui.UpdateView(16);
      parts.Update(16, false, true);
    }
    state.ResumeTiming();
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUITextBoxWholeFrameEdited)->Unit(benchmark::kMicrosecond);

// The full box moved by a pixel every frame, with the parts engine's update after
// it: its parts are placed ahead of the frame and not placed again by the update.
void GUITextBoxWholeFrameMoved(benchmark::State& state) {
  guiengine::CGUITextBoxView* view = BoxOrSkip(state);
  if (view == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  partsengine::CPartsEngine& parts = *partsengine::GetPartsEngine();
  auto* box = gui.TypedModel<guiengine::CGUITextBoxModel>(kBox);
  int32_t x = 10;
  for (auto _ : state) {
    x = x == 10 ? 11 : 10;
    box->SetPos(x, 10);
    gui.UpdateView(16);
    parts.Update(16, false, true);
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUITextBoxWholeFrameMoved)->Unit(benchmark::kMicrosecond);

}  // namespace
