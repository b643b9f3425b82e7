// The GUI state image reader over arbitrary bytes: an even first byte reads the rest
// as an image, an odd one as the words of a script array (size, then the stream). A
// state that loads must save an image that loads again and saves the same, and a
// refused one must leave the GUI as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_engine.h"
#include "gui/gui_state_image.h"

namespace gui_state_image_fuzz {

namespace {

std::vector<uint8_t> Save(const guiengine::CGUIEngine& gui) {
  fileimage::CFileImageMaker maker;
  if (!gui.SaveState(maker) || maker.failed) std::abort();
  return maker.bytes;
}

bool LoadImage(guiengine::CGUIEngine& gui, const uint8_t* data, size_t size) {
  auto cursor = common::FileImageCursor::Over(data, size);
  return gui.LoadState(cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  guiengine::CGUIEngine gui;
  gui.Join(5);  // something a refused load must keep
  const std::vector<uint8_t> before = Save(gui);
  bool loaded = false;
  if (data[0] % 2 == 0) {
    loaded = LoadImage(gui, data + 1, size - 1);
  } else {
    std::vector<int32_t> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
    loaded = guiengine::UnpackGUIState(gui, words.data(), words.size());
  }
  if (!loaded) {
    if (Save(gui) != before) std::abort();
    return 0;
  }
  const std::vector<uint8_t> saved = Save(gui);
  if (!LoadImage(gui, saved.data(), saved.size()) || Save(gui) != saved) std::abort();
  return 0;
}

}  // namespace gui_state_image_fuzz
