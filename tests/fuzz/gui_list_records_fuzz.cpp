// The saved records of the list box and the combo box over arbitrary bytes (the
// first byte picks the control). A record that loads must save bytes that load again
// and save the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_combobox_model.h"
#include "gui/gui_listbox_model.h"

namespace {

template <typename Model>
std::vector<uint8_t> LoadAndSave(const uint8_t* data, size_t size, bool* loaded) {
  auto* model = new Model(1);
  auto cursor = common::FileImageCursor::Over(data, size);
  *loaded = model->Load(cursor);
  fileimage::CFileImageMaker maker;
  if (*loaded) model->Save(maker);
  model->Release();
  return maker.bytes;
}

template <typename Model>
void RoundTrip(const uint8_t* data, size_t size) {
  bool loaded = false;
  const std::vector<uint8_t> saved = LoadAndSave<Model>(data, size, &loaded);
  if (!loaded) return;
  const std::vector<uint8_t> again = LoadAndSave<Model>(saved.data(), saved.size(), &loaded);
  if (!loaded || again != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    RoundTrip<guiengine::CGUIListBoxModel>(data + 1, size - 1);
  else
    RoundTrip<guiengine::CGUIComboBoxModel>(data + 1, size - 1);
  return 0;
}
