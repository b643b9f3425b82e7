// The saved records of the button, CG box, check box and label over arbitrary bytes
// (the first byte picks the control). A record that loads must save bytes that load
// again and save the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/file_image.h"
#include "gui/gui_models.h"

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
  switch (data[0] % 4) {
    case 0:
      RoundTrip<guiengine::CGUIButtonModel>(data + 1, size - 1);
      break;
    case 1:
      RoundTrip<guiengine::CGUICGBoxModel>(data + 1, size - 1);
      break;
    case 2:
      RoundTrip<guiengine::CGUICheckBoxModel>(data + 1, size - 1);
      break;
    default:
      RoundTrip<guiengine::CGUILabelModel>(data + 1, size - 1);
      break;
  }
  return 0;
}
