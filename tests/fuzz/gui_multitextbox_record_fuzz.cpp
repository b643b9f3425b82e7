// The saved record of the GUI multi-line text box over arbitrary bytes. A record that
// loads must save bytes that load again and save the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_multitextbox_model.h"

namespace {

std::vector<uint8_t> LoadAndSave(const uint8_t* data, size_t size, bool* loaded) {
  auto* model = new guiengine::CGUIMultiTextBoxModel(1);
  auto cursor = common::FileImageCursor::Over(data, size);
  *loaded = model->Load(cursor);
  fileimage::CFileImageMaker maker;
  if (*loaded) model->Save(maker);
  model->Release();
  return maker.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool loaded = false;
  const std::vector<uint8_t> saved = LoadAndSave(data, size, &loaded);
  if (!loaded) return 0;
  const std::vector<uint8_t> again = LoadAndSave(saved.data(), saved.size(), &loaded);
  if (!loaded || again != saved) std::abort();
  return 0;
}
