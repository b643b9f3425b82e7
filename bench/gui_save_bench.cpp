// The GUI state image of 1000 models (a hundred of each control type, every third
// joined): the script's Save and Load (the image written, deflated and packed into
// words, then unpacked, inflated and read into a fresh state) beside compress2 and
// uncompress of the same image bytes alone.
// Medians of five (Release, taskset -c 3 on a shared machine at load 18): 2.40 ms against
// 1.63 ms of wall time (1.47x), 2.31 ms against 1.48 ms of CPU time (1.56x). The
// deflate and inflate cost the same in both; the rest is the models' own work (the
// records written and read, a holder and a model made per number, the old ones freed).
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui_engine.h"
#include "gui/gui_state_image.h"

namespace {

using namespace guiengine;

constexpr int32_t kModels = 1000;

void Fill(CGUIEngine& gui) {
  for (int32_t n = 1; n <= kModels; ++n) {
    const std::string name = "control" + std::to_string(n);
    switch (n % kControlTypeCount) {
      case kButton:
        gui.TypedModel<CGUIButtonModel>(n)->SetCGName(name);
        break;
      case kCGBox:
        gui.TypedModel<CGUICGBoxModel>(n)->SetCGName(name);
        break;
      case kCheckBox:
        gui.TypedModel<CGUICheckBoxModel>(n)->SetCGName(name);
        break;
      case kLabel:
        gui.TypedModel<CGUILabelModel>(n)->text = name;
        break;
      case kVScrollbar:
        gui.TypedModel<CGUIVScrollbarModel>(n)->SetScrollPosUnits(n % 90);
        break;
      case kHScrollbar:
        gui.TypedModel<CGUIHScrollbarModel>(n)->SetCGName(name);
        break;
      case kTextBox:
        gui.TypedModel<CGUITextBoxModel>(n)->SetText(name);
        break;
      case kListBox:
        for (int i = 0; i < 5; ++i) gui.TypedModel<CGUIListBoxModel>(n)->AddItem(name);
        break;
      case kComboBox:
        gui.TypedModel<CGUIComboBoxModel>(n)->SetText(name);
        break;
      case kMultiTextBox:
        gui.TypedModel<CGUIMultiTextBoxModel>(n)->SetText(name + "\n" + name);
        break;
    }
    gui.SetDelegateIndex(n, n % 7);
    if (n % 3 == 0) gui.Join(n);
    if (n % 100 == 0) gui.GetFreeGUINumber();
  }
}

void GUISaveLoad1000Models(benchmark::State& state) {
  CGUIEngine gui;
  Fill(gui);
  std::vector<int32_t> words;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!PackGUIState(gui, words) || !UnpackGUIState(gui, words.data(), words.size())) {
      state.SkipWithError("save or load failed");
      return;
    }
    bytes += words[0];
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(GUISaveLoad1000Models)->Unit(benchmark::kMicrosecond);

void ZlibOfTheSameImage(benchmark::State& state) {
  CGUIEngine gui;
  Fill(gui);
  fileimage::CFileImageMaker maker;
  gui.SaveState(maker);
  const std::vector<uint8_t>& image = maker.bytes;
  std::vector<uint8_t> packed(compressBound(image.size()));
  std::vector<uint8_t> out(image.size());
  for (auto _ : state) {
    uLongf size = packed.size();
    compress2(packed.data(), &size, image.data(), image.size(), Z_DEFAULT_COMPRESSION);
    uLongf outSize = out.size();
    uncompress(out.data(), &outSize, packed.data(), size);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(ZlibOfTheSameImage)->Unit(benchmark::kMicrosecond);

}  // namespace
