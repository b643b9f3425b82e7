// The multi-line text box's view: four parts (background, a reserved part that is
// never shown, caret, text) and two inner scroll bars under private numbers, the text
// split at the caret, editing from keys, the mouse, the clipboard and the IME while
// the box has the focus, and the text scrolled in steps of one font size so that the
// caret stays in sight, and by the wheel over it. Caret, anchor and selection count
// characters. Every edit goes back into the model. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "gui/base/view_base.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_view.h"
#include "platform/window/text_input.h"

namespace guiengine {

class CGUIMultiTextBoxView final : public CGUIViewBase {
 public:
  static constexpr int32_t kMargin = 3;
  static constexpr int32_t kDefaultBarThickness = 16;
  // Lines (font sizes) moved by one notch of the wheel.
  static constexpr int32_t kWheelLines = 3;
  // ORDER: the part numbers are taken in this order.
  enum PartIndex { kBackground, kReserved, kCaret, kText, kPartCount };
  // ORDER: the cursor times: the four parts, then the vertical and the horizontal bar.
  enum Element { kVerticalBar = kPartCount, kHorizontalBar, kElementCount };

  explicit CGUIMultiTextBoxView(const GUIViewContext& context);

  bool IsFocus() override;

  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t number, int32_t x, int32_t y) override;
  void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) override;
  void OnKeyDown(int32_t number, int32_t key) override;
  void OnKeyHold(int32_t number, int32_t key) override;
  void OnKeyRepeat(int32_t number, int32_t key) override;
  void OnKeyUp(int32_t number, int32_t key) override;
  // The focus is followed at each update instead.
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}

  // The view's edit state, for the tests.
  std::string ViewText() const { return before_ + after_; }
  // What the text part shows: the view's text, with the composition in place of the
  // selection (or at the caret) while the box has the focus.
  std::string ShownText() const;
  int32_t Caret() const;
  int32_t Anchor() const { return anchor_; }
  int32_t VerticalBarNumber() const { return barNumbers_[0]; }
  int32_t HorizontalBarNumber() const { return barNumbers_[1]; }
  // Null until the first update.
  CGUIVScrollbarModel* VerticalBar() const;
  CGUIHScrollbarModel* HorizontalBar() const;

 protected:
  void Rebuild(bool first) override;
  // The caret's blink; the wheel's new notches scroll the text while the cursor rests
  // on the box or its bars, whether or not it has the focus.
  void Tick(int32_t elapsed) override;
  void Idle(int32_t elapsed) override;

 private:
  ~CGUIMultiTextBoxView() override;

  CGUIMultiTextBoxModel& TheModel() const { return *ModelAs<CGUIMultiTextBoxModel>(); }
  void Frame(bool first);
  void Layout();
  void LayOutBars(int64_t textWidth, int64_t textHeight);
  void PlaceCaret(int64_t cx, int64_t cy);
  void ShowSelection();
  void ShowText();
  // The characters of the view's text a composition takes the place of: the
  // selection, or none at the caret.
  std::pair<int32_t, int32_t> Replaced() const;
  // The shown text before the caret a composition's cursor places.
  std::string ShownBeforeCaret() const;
  void BuildParts();
  void UpdateBars();
  void TrackCursor();
  void TrackFocus();

  bool FromBar(int32_t number) const;
  // 0 to 3 for the parts, 4 and 5 for the bars, -1 for any other number.
  int32_t ElementOf(int32_t number) const;
  void CaretFromCursor();
  // Brings the caret into the text area: sideways one step (a font size) for every
  // half font size it lies outside, up and down one step for every font size.
  void ScrollToCaret(int64_t cx, int64_t cy);
  void Insert(const std::string& text);
  // Characters from min(a, b) to max(a, b) go; nothing when either lies off the text.
  void Delete(int64_t a, int64_t b);
  void DeleteSelection() { Delete(anchor_, Caret()); }
  void SyncToModel();
  void MoveCaretToByte(size_t at);
  void CaretUp();
  void CaretDown();
  void Copy();
  void Paste();

  bool composing_ = false;
  bool shiftHeld_ = false;
  bool ctrlHeld_ = false;
  bool scrollToCaret_ = false;
  bool focus_ = false;
  int32_t anchor_ = -1;
  int32_t drawnAnchor_ = -1, drawnCaret_ = -1;
  int64_t blink_ = 0;
  int32_t elapsed_ = 0;
  int64_t hoverTotal_ = -1;  // -1 while the cursor is over none of the elements
  int32_t times_[kElementCount] = {-1, -1, -1, -1, -1, -1};
  std::string before_, after_;
  int32_t barNumbers_[2] = {-1, -1};  // vertical, horizontal
  CGUIModel* barModels_[2] = {};      // owned
  CGUIView* barViews_[2] = {};        // owned
  // This frame's layout: the bars' thickness and the scroll in font sizes.
  int64_t v_ = kDefaultBarThickness, h_ = kDefaultBarThickness;
  int64_t hs_ = 0, vs_ = 0;
  // What the text part shows.
  bool textShown_ = false;
  std::string shownText_;
  TextFont shownFont_;
  // The composition while the box has the focus (none otherwise), and its mark.
  platform::Composition composition_;
  GUICompositionMark shownMark_;
};

}  // namespace guiengine
