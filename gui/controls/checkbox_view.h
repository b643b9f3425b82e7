// The check box's view: a box part (three input states drawn from the CG names of
// the current checked state, or with the plain box looks) and a text part to its
// right, vertically centred on each other's first line. The view follows the cursor
// over both parts itself, so that box and text light up together and the entered,
// resting and left messages speak for the control as a whole. A left-button release
// while the cursor rests over either part toggles the checked state. Main thread
// only.
#pragma once

#include <cstdint>

#include "gui/base/view_base.h"
#include "gui/controls/checkbox_model.h"

namespace guiengine {

class CGUICheckBoxView final : public CGUIViewBase {
 public:
  // Between the box and the text.
  static constexpr int32_t kGap = 10;

  explicit CGUICheckBoxView(const GUIViewContext& context);

  // The cursor and the focus are followed at every update, changed or not.
  void Update(int32_t elapsed, IGUIModel* model) override;
  // The focus moves to the box part and the control is drawn again at the next update.
  void SetFocus() override;

  int32_t BoxPart() const { return Part(0); }
  int32_t TextPart() const { return Part(1); }

  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t number, int32_t x, int32_t y) override;
  void OnClick(int32_t, int32_t, int32_t) override {}
  void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) override;
  void OnDragBegin(int32_t number) override;
  void OnDrag(int32_t number, int32_t x, int32_t y) override;
  void OnDragEnd(int32_t number) override;
  void OnKeyHold(int32_t number, int32_t key) override;
  void OnKeyUp(int32_t number, int32_t key) override;
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}

 protected:
  void Rebuild(bool first) override;

 private:
  ~CGUICheckBoxView() override = default;

  void ApplyToParts(const CGUICheckBoxModel& model);
  void Build(CGUICheckBoxModel& model);
  void TrackHover();
  void TrackFocus();
  bool CursorResting() const { return boxRest_ != -1 || textRest_ != -1; }
  // Both parts show the state, or the highest one below it that has content.
  void ShowState(int32_t state);
  // Where the text part stands right of the box's left edge.
  int32_t TextOffset(const CGUICheckBoxModel& model) const;

  int32_t hoverTime_ = -1;  // -1: the cursor is not over the control
  int32_t boxRest_ = -1;    // how long the cursor has rested over each part; -1: not
  int32_t textRest_ = -1;
  bool focused_ = false;
};

}  // namespace guiengine
