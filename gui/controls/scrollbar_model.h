// The scroll bars' settings: one model for both axes, the vertical (type 4) and the
// horizontal (type 5) bar differing only in their default size. The position is kept
// as a ratio of the range max(total - view, 0), a 32-bit float from 0.0 to 1.0,
// which the script sets and reads in units and the view moves as the user scrolls.
// Both bars share one record in the GUI state image. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"

namespace guiengine {

// The float products of the scroll bars as ints: truncated toward zero, NaN as 0 and
// anything past the int range as its nearest end.
int32_t TruncToInt32(float value);

template <int32_t Type>
class CGUIScrollbarModel final : public CGUIModelBase<Type> {
  static_assert(Type == kVScrollbar || Type == kHScrollbar);

 public:
  static constexpr bool kVertical = Type == kVScrollbar;
  // ORDER: the children's private GUI numbers less one, and the derived CG names.
  enum Child { kFirstButton, kSecondButton, kBar, kBackground, kChildCount };

  explicit CGUIScrollbarModel(int32_t number) : CGUIModelBase<Type>(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  // Derives the four child names: "／上ボタン", "／下ボタン" (vertical) or
  // "／左ボタン", "／右ボタン" (horizontal), then "／バー", "／背景". An equal name
  // changes nothing; an empty one after another leaves the bare suffixes.
  bool SetCGName(std::string_view name);

  // max(total - view, 0), without overflow.
  int64_t Range() const;
  // trunc(position x range) in float: 50 of 99 reads back as 49.
  int32_t GetScrollPosUnits() const;
  // position / range, kept within 0 to 1 by ScrollbarSetPosition; with no range, 1.0
  // for units of 0 or more and 0.0 for negative ones.
  bool SetScrollPosUnits(int32_t units);
  // The views' own scrolling to a whole unit, kept within the range: the ratio of
  // SetScrollPosUnits, raised by the least float steps that read back the unit itself
  // (7 of 23 would read 6: 6.9999995), so a step of one unit always moves.
  bool ScrollToUnits(int64_t units);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read. The ratio goes through
  // ScrollbarSetPosition, the child names are derived again and the model is marked
  // changed when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  bool show = true;
  int32_t cursorSoundNumber = 0, clickSoundNumber = 0;
  int32_t width = kVertical ? 24 : 256;
  int32_t height = kVertical ? 256 : 24;
  // Along the axis: the up (left) and the down (right) arrow button.
  int32_t firstButtonSize = 24, secondButtonSize = 24;
  int32_t totalSize = 100, viewSize = 1;
  float position = 0.0f;  // the ratio; written through ScrollbarSetPosition
  int32_t moveSizeByButton = 1;
  int32_t moveSizeByClick = 5;  // kept and saved, never used
  std::string cgName;
  std::string cgChildren[kChildCount];
};

using CGUIVScrollbarModel = CGUIScrollbarModel<kVScrollbar>;
using CGUIHScrollbarModel = CGUIScrollbarModel<kHScrollbar>;

// Stores the fraction kept within 0 to 1 (NaN gives 1) and marks the model changed
// when the stored ratio changes; true then.
template <int32_t Type>
bool ScrollbarSetPosition(CGUIScrollbarModel<Type>& model, float fraction) {
  float value = fraction < 1.0f ? fraction : 1.0f;
  value = value > 0.0f ? value : 0.0f;
  return model.Change(model.position, value);
}

extern template class CGUIScrollbarModel<kVScrollbar>;
extern template class CGUIScrollbarModel<kHScrollbar>;

}  // namespace guiengine
