// The CG box's settings as plain data with their defaults, and its record in the GUI
// state image. Setters mark the model changed only on a real change; views may read
// every field and write through Change. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"

namespace guiengine {

class CGUICGBoxModel final : public CGUIModelBase<kCGBox> {
 public:
  explicit CGUICGBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  // Stored as given: no state names.
  bool SetCGName(std::string_view name) { return Change(cgName, name); }

  void Save(fileimage::CFileImageMaker& maker) const;
  // A record that ends anywhere, among the colours too, fails.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 200;
  int32_t alpha = 255;
  int32_t viewMode = 0;  // 0 cut, 1 fit keeping proportions, 2 stretch
  bool show = true, drag = false;
  std::string cgName;
  int32_t addR = 0, addG = 0, addB = 0;
  int32_t mulR = 255, mulG = 255, mulB = 255;
};

}  // namespace guiengine
