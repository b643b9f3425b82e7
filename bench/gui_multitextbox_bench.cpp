// The multi-line text box's per-frame cost with a full box: 2000 characters in 50
// lines. Every UpdateView lays the box out again (the caret and the scroll bars'
// sizes are measured from the text); a changed text is also set on the text part
// again. Both against the 16.7 ms of a frame, on the parts benches' world (a real
// sprite engine over a 640 x 480 headless surface). A box of 2000 characters, 1950
// of them two-byte, with a new text every frame is set beside FreeType loading the
// advance of each of them alone. Goal: within 3x of FreeType.
// Medians of five (Release, taskset -c 3 on a shared machine): an unchanged frame
// 32.0 us (the 200 unchanged labels of gui_bench take 3.0 us); a frame with a new
// text 0.86 ms; with a new two-byte text 1.45 to 1.48 ms against FreeType's 6.7 to
// 9.1 ms, 0.16x to 0.22x (the widths come from the glyph cache). Before the sprite
// tables kept their runs of used numbers, handing the text content a free sprite
// number per laid-out piece walked every number in use from the start each time:
// 14.5 ms and 15.9 ms.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/parts_bench_world.h"
#include "gui/base/model_fields.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/gui_engine.h"
#include "parts/parts_engine.h"
#include "platform/font/font_rasterizer.h"
#include "platform/text.h"

namespace {

using namespace partsbench;

constexpr int32_t kBox = 7;

// 50 lines of 39 characters and a line break: 2000 characters.
std::string FullText(char c) {
  std::string text;
  for (int line = 0; line < 50; ++line) text += std::string(39, c) + "\n";
  return text;
}

// 50 lines of 39 hiragana and level-1 kanji (two bytes each) and a line break:
// 2000 characters. Another shift gives another text of the same shape.
std::string FullSjisText(int shift) {
  std::string text;
  for (int line = 0; line < 50; ++line) {
    for (int column = 0; column < 39; ++column) {
      const int i = line * 39 + column + shift;
      if (i % 2 == 0) {
        text += static_cast<char>(0x82);
        text += static_cast<char>(0x9F + i / 2 % 83);
      } else {
        text += static_cast<char>(0x88 + i / 2 % 8);
        text += static_cast<char>(0x9F + i % 90);
      }
    }
    text += '\n';
  }
  return text;
}

// Code points of UTF-8 text (valid input only), line breaks left out.
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (code != U'\n') out.push_back(code);
    i += n;
  }
  return out;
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

// The full box for a benchmark, or null with the benchmark skipped.
guiengine::CGUIMultiTextBoxModel* BoxOrSkip(benchmark::State& state) {
  guiengine::CGUIMultiTextBoxModel* box = TheWorld().ok ? BuildBox() : nullptr;
  if (box == nullptr) state.SkipWithError("set-up failed");
  return box;
}

void GUIMultiTextBoxFrameUnchanged(benchmark::State& state) {
  if (BoxOrSkip(state) == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  for (auto _ : state) gui.UpdateView(16);
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIMultiTextBoxFrameUnchanged)->Unit(benchmark::kMicrosecond);

// The text changes every frame, as while the player types.
void GUIMultiTextBoxFrameNewText(benchmark::State& state) {
  guiengine::CGUIMultiTextBoxModel* box = BoxOrSkip(state);
  if (box == nullptr) return;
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

// The same, with a box of two-byte text: each frame lays out and measures every
// character of a new text again.
void GUIMultiTextBoxFrameNewSjisText(benchmark::State& state) {
  guiengine::CGUIMultiTextBoxModel* box = BoxOrSkip(state);
  if (box == nullptr) return;
  guiengine::CGUIEngine& gui = *guiengine::GetGUIEngine();
  const std::string texts[2] = {FullSjisText(1), FullSjisText(0)};
  box->SetText(texts[1]);
  gui.UpdateView(16);
  int n = 0;
  for (auto _ : state) {
    box->SetText(texts[n ^= 1]);
    gui.UpdateView(16);
  }
  guiengine::DestroyGUIEngine();
}
BENCHMARK(GUIMultiTextBoxFrameNewSjisText)->Unit(benchmark::kMicrosecond);

// FreeType alone: the advance of every character of that text, loaded as the font
// rasterizer loads them, at the box's font size, with no cache.
void GUIMultiTextBoxFreeTypeAdvances(benchmark::State& state) {
  const std::vector<char32_t> codes = CodePoints(platform::SjisToUtf8Lossy(FullSjisText(0)));
  const int32_t size = guiengine::BlackGUIFont().size;  // the box's own font
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  const std::string file = platform::FindFaceFile(platform::kGothicFace);
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
    state.SkipWithError("no face");
  } else {
    for (auto _ : state) {
      int64_t width = 0;
      for (char32_t code : codes) {
        if (FT_Load_Char(face, code, FT_LOAD_TARGET_MONO) == 0) width += face->glyph->advance.x;
      }
      benchmark::DoNotOptimize(width);
    }
  }
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
}
BENCHMARK(GUIMultiTextBoxFreeTypeAdvances)->Unit(benchmark::kMicrosecond);

}  // namespace
