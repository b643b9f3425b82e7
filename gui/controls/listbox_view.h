// The list box's view: no part of its own but inner controls under private GUI
// numbers, each with its own model and view: 1 a vertical scroll bar at the right
// edge, 2 the background (a CG box), 3 the selection and 4 the cursor highlights
// (tinted white boxes), and from 5 one label per visible line. It lays them out from
// the list box's model and the scroll bar's position, listens to their models, turns
// a click on a line into a selection (message 21 before the click's 5) and each
// notch of the wheel over it into one line, and speaks for the control as a whole:
// the cursor entering, resting on and leaving it, and its focus. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/base/view_base.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/combobox_view.h"
#include "gui/controls/listbox_model.h"

namespace guiengine {

class CGUIListBoxView final : public CGUIViewBase {
 public:
  // ORDER: the private numbers of the inner controls; line i takes kFirstLine + i.
  enum Inner { kScrollbar = 1, kBackground = 2, kSelection = 3, kHover = 4, kFirstLine = 5 };
  static constexpr int32_t kInnerCount = 4;
  static constexpr int32_t kScrollbarWidth = 16;
  // Lines moved by one notch of the wheel: more would carry a short list (the usual
  // four or five lines) from end to end at one notch.
  static constexpr int32_t kWheelLines = 1;

  explicit CGUIListBoxView(const GUIViewContext& context);

  // True when one of the four inner views has the focus (lines are not asked).
  bool IsFocus() override;
  // The background takes the focus; the list is laid out again at the next update.
  void SetFocus() override;

  // The inner control of a private number (1 to 4, then the lines); null otherwise.
  GUIInnerControl* InnerControl(int32_t number);
  int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
  int32_t HoverIndex() const { return hoverIndex_; }
  // The first item shown: the scroll bar's position in lines.
  int32_t FirstVisible();
  // Makes `line` (kept within the scroll range) the first one shown.
  void ScrollTo(int64_t line);
  // Whether the cursor rests on the list (on any inner control or line).
  bool CursorInside() const;

  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t number, int32_t x, int32_t y) override;
  void OnClick(int32_t number, int32_t x, int32_t y) override;
  void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) override;
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}
  // The scroll bar moved: the lines follow at the next update.
  void OnReserved(int32_t number, int32_t value) override;

 protected:
  // The wheel's new notches scroll the list while the cursor rests on it, whether or
  // not it has the focus.
  void Tick(int32_t elapsed) override;
  void Rebuild(bool first) override;
  void Idle(int32_t elapsed) override;

 private:
  // The line views, the inner views, the line models, the inner models, then (in the
  // base) the held model.
  ~CGUIListBoxView() override;

  void Layout(CGUIListBoxModel& model);
  void PlaceHighlight(CGUICGBoxModel* box, const CGUIListBoxModel& model, int32_t line, int32_t z,
                      int32_t mulG);
  void UpdateInner(int32_t elapsed);
  void TrackCursor();
  void TrackFocus();
  // The element time of a private number; null for any other.
  int32_t* TimeOf(int32_t number);
  void MarkChanged();

  GUIInnerControl inner_[kInnerCount];
  std::vector<GUIInnerControl> lines_;
  std::vector<int32_t> lineTimes_;  // -1: the cursor is not resting on the line
  int32_t innerTimes_[kInnerCount] = {-1, -1, -1, -1};
  int32_t accumulated_ = -1;  // -1: the cursor is outside the list
  int32_t hoverIndex_ = -1;
  int32_t lastSelected_ = -1;
  bool focused_ = false;
  int32_t elapsed_ = 0;
};

}  // namespace guiengine
