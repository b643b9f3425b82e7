// The input method's composition for a script that takes typed text through
// "InputString" and draws no box for it: where the script put the IME's window, in
// the font it gave, as the input method's own window would stand, on the ground and
// with the segment mark of the GUI text boxes. A text box that began the input draws
// the composition in its own text instead.
#pragma once

#include <cstdint>
#include <string>

#include "gui/controls/textbox_view.h"
#include "parts/base/text_font.h"
#include "platform/window/text_input.h"

namespace partsengine {
class CParts;
class CPartsList;
}  // namespace partsengine

namespace trov0 {

class CInputString;

class CCompositionOverlay {
 public:
  // Above what a game shows; still inside the range a z offset cannot overflow.
  static constexpr int32_t kZ = 1 << 30;
  // The segment being converted, in the text boxes' default selection colour.
  static constexpr int32_t kSegment[3] = {200, 200, 200};

  CCompositionOverlay() = default;
  CCompositionOverlay(const CCompositionOverlay&) = delete;
  CCompositionOverlay& operator=(const CCompositionOverlay&) = delete;
  ~CCompositionOverlay();

  // Shown while text is collected or the IME is open, a composition is in progress
  // and no text box draws it; cut at the view's right and bottom edges, however long
  // the composition (what lies past the right edge is not laid out). Takes a
  // system part of the parts engine while shown and gives it back when hidden.
  void Update(const CInputString& input, const platform::Composition& composition, bool boxDraws,
              int32_t viewWidth, int32_t viewHeight);
  // The part drawn in; -1 while hidden.
  int32_t PartNumber() const { return number_; }

 private:
  void Hide();
  // The part is still the one taken: a release of every part takes it away.
  bool Owned(const partsengine::CPartsList* list) const;

  partsengine::CPartsList* list_ = nullptr;
  partsengine::CParts* part_ = nullptr;
  int32_t number_ = -1;
  std::string text_;
  int64_t visible_ = 0;  // the view's width right of the text when it was cut
  partsengine::TextFont font_;
  guiengine::GUICompositionMark mark_;
};

}  // namespace trov0
