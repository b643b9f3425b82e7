/*
 * Converts a scroll bar's stored ratio to and from whole units, derives the names of its four
 * parts from one base name, and writes and reads its record. Ratios are written through
 * ScrollbarSetPosition, which clamps them, so the conversions here can assume 0 to 1.
 * ScrollToUnits builds on SetScrollPosUnits and GetScrollPosUnits and makes up for the float
 * rounding between them. Save and Load must go through the same fields in the same order, since
 * Load tells them apart by order alone.
 */
#include "gui/controls/scrollbar_model.h"

#include <algorithm>
#include <cmath>

#include "gui/base/model_fields.h"
#include "gui/message_texts.h"

namespace guiengine {
namespace {

namespace m = messages::gui;

using Vertical = CGUIVScrollbarModel;
using Horizontal = CGUIHScrollbarModel;

// ORDER: the models' child order.
constexpr const char* kVerticalSuffixes[Vertical::kChildCount] = {
    m::kSuffixUpButton, m::kSuffixDownButton, m::kSuffixBar, m::kSuffixBackground};
constexpr const char* kHorizontalSuffixes[Horizontal::kChildCount] = {
    m::kSuffixLeftButton, m::kSuffixRightButton, m::kSuffixBar, m::kSuffixBackground};

}  // namespace

int32_t TruncToInt32(float value) {
  // The cast at the end is undefined for NaN and for values an int cannot hold, so those are
  // settled first; -3.7 reaches the cast and gives -3.
  if (std::isnan(value)) return 0;
  // 2^31 is the first float past the int range either way.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

template <int32_t Type>
bool CGUIScrollbarModel<Type>::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

template <int32_t Type>
bool CGUIScrollbarModel<Type>::SetCGName(std::string_view name) {
  if (cgName == name) return false;
  cgName = name;
  const auto& suffixes = kVertical ? kVerticalSuffixes : kHorizontalSuffixes;
  for (int i = 0; i < kChildCount; ++i) cgChildren[i] = cgName + suffixes[i];
  this->SetChanged(true);
  return true;
}

template <int32_t Type>
int64_t CGUIScrollbarModel<Type>::Range() const {
  // Widened before the subtraction: a total of INT32_MAX with a view of -1 gives 2147483648.
  return std::max<int64_t>(int64_t{totalSize} - viewSize, 0);
}

template <int32_t Type>
int32_t CGUIScrollbarModel<Type>::GetScrollPosUnits() const {
  // A range above 2^24 may be rounded when it becomes a float, so very large units can read back
  // slightly off.
  return TruncToInt32(position * static_cast<float>(Range()));
}

template <int32_t Type>
bool CGUIScrollbarModel<Type>::SetScrollPosUnits(int32_t units) {
  const int64_t range = Range();
  // No range: what the quotient's infinity (or NaN for 0) comes to after the clamp.
  if (range == 0) return ScrollbarSetPosition(*this, units >= 0 ? 1.0f : 0.0f);
  // Both integers are exact as doubles, so rounding enters only with the quotient and its
  // narrowing to float.
  return ScrollbarSetPosition(
      *this, static_cast<float>(static_cast<double>(units) / static_cast<double>(range)));
}

template <int32_t Type>
bool CGUIScrollbarModel<Type>::ScrollToUnits(int64_t units) {
  // A negative view can push the range past INT32_MAX, hence the second clamp.
  const int32_t target = ClampToInt32(std::clamp<int64_t>(units, 0, Range()));
  bool changed = SetScrollPosUnits(target);
  // One step is one float ulp of the ratio, and the product was at most a few off.
  for (int step = 0; step < 4 && GetScrollPosUnits() < target && position < 1.0f; ++step)
    changed = ScrollbarSetPosition(*this, std::nextafter(position, 2.0f)) || changed;
  return changed;
}

template <int32_t Type>
void CGUIScrollbarModel<Type>::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(this->GetDelegateIndex());
  for (int32_t value : {x, y, z}) maker.WriteInt32(value);
  maker.WriteBool(show);
  for (int32_t value : {cursorSoundNumber, clickSoundNumber, width, height, firstButtonSize,
                        secondButtonSize, totalSize, viewSize})
    maker.WriteInt32(value);
  maker.WriteFloat(position);
  maker.WriteInt32(moveSizeByButton);
  maker.WriteInt32(moveSizeByClick);
  maker.WriteCString(cgName);
}

template <int32_t Type>
bool CGUIScrollbarModel<Type>::Load(common::FileImageCursor& cursor) {
  // The ratio and the name are read into locals because their setters keep a rule: the clamp, and
  // the derived child names.
  float ratio = 0;
  std::string name;
  if (!ReadGUIDelegateIndex(cursor, *this) || !ReadGUIInts(cursor, {&x, &y, &z}) ||
      !ReadGUIBools(cursor, {&show}))
    return false;
  if (!ReadGUIInts(cursor, {&cursorSoundNumber, &clickSoundNumber, &width, &height,
                            &firstButtonSize, &secondButtonSize, &totalSize, &viewSize}) ||
      !cursor.ReadFloat(ratio))
    return false;
  // A record from elsewhere may hold any float: NaN and values outside 0 to 1 are
  // clamped as a scrolled position is.
  ScrollbarSetPosition(*this, ratio);
  if (!ReadGUIInts(cursor, {&moveSizeByButton, &moveSizeByClick}) || !cursor.ReadCString(name))
    return false;
  SetCGName(name);
  // SetCGName marks nothing for an equal name, but the other fields may still differ.
  this->SetChanged(true);
  return true;
}

// The header declares these two extern, so code that uses them links against the instantiations
// here.
template class CGUIScrollbarModel<kVScrollbar>;
template class CGUIScrollbarModel<kHScrollbar>;

}  // namespace guiengine
