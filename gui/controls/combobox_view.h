// The combo box's view: no part of its own, three inner controls under private GUI
// numbers (1 a CG box as background, 2 a label with the text, 3 a 16-pixel button
// with a plain down arrow at the right edge), set from the combo box's model and
// shown by their own views, which post nothing themselves. It listens to the three
// inner models, so every event on any of them becomes a message of the combo box; it
// follows the cursor and the focus over the three as one control. Main thread only.
#pragma once

#include <cstdint>

#include "gui/base/holders.h"
#include "gui/base/plain_look.h"
#include "gui/base/view_base.h"
#include "gui/controls/combobox_model.h"

namespace guiengine {

// A sum of script values for an inner control: the script may store any int, so the
// sum is taken wide and kept at the int range's ends.
int32_t GUISum(int64_t a, int64_t b, int64_t c = 0);

// One inner control of a composite view: a model holder under a private number,
// never entered in the manager's map, and the view holder that shows it without a
// queue of its own (the composite posts for it). The view goes before the model.
class GUIInnerControl {
 public:
  GUIInnerControl() = default;
  ~GUIInnerControl() { Reset(); }
  GUIInnerControl(GUIInnerControl&& other) noexcept;
  GUIInnerControl& operator=(GUIInnerControl&& other) noexcept;
  GUIInnerControl(const GUIInnerControl&) = delete;
  GUIInnerControl& operator=(const GUIInnerControl&) = delete;

  // The holder, made when missing; false when it cannot be.
  bool MakeModel(int32_t number);
  // Typed access (which makes the model); null without a holder.
  template <class Model>
  Model* Get() {
    return holder_ != nullptr ? holder_->Get<Model>() : nullptr;
  }
  bool HasModel() const { return holder_ != nullptr; }
  bool HasView() const { return view_ != nullptr; }
  // The view holder, made when missing, then its Update with the model (nothing
  // without the holder or when the view cannot be made).
  void Update(const GUIViewContext& composite, int32_t elapsed);
  bool IsFocus() const { return view_ != nullptr && view_->IsFocus(); }
  void SetFocus() {
    if (view_ != nullptr) view_->SetFocus();
  }
  void ReleaseView();
  void Reset();
  CGUIView* View() const { return view_; }

 private:
  CGUIModel* holder_ = nullptr;  // owned
  CGUIView* view_ = nullptr;     // owned
};

class CGUIComboBoxView final : public CGUIViewBase {
 public:
  // ORDER: the private numbers of the inner controls.
  enum Inner { kBackground = 1, kText = 2, kArrow = 3 };
  static constexpr int32_t kInnerCount = 3;
  static constexpr int32_t kArrowWidth = 16;

  explicit CGUIComboBoxView(const GUIViewContext& context);

  // True when one of the three inner views has the focus; false before all three exist.
  bool IsFocus() override;
  // The background takes the focus; the combo box is set up again at the next update.
  void SetFocus() override;

  // The inner control of a private number (1 to 3); null otherwise.
  GUIInnerControl* InnerControl(int32_t number);

  void OnCursorIn(int32_t, int32_t, int32_t) override {}
  void OnCursorOut(int32_t number, int32_t x, int32_t y) override;
  void OnWheel(int32_t number, int32_t forward, int32_t backward) override;
  void OnClick(int32_t number, int32_t x, int32_t y) override;
  void OnCursorStay(int32_t number, int32_t x, int32_t y, int32_t msOver) override;
  void OnFocusIn(int32_t) override {}
  void OnFocusOut(int32_t) override {}

 protected:
  void Tick(int32_t elapsed) override { elapsed_ = elapsed; }
  void Rebuild(bool first) override;
  void Idle(int32_t elapsed) override;

 private:
  // The inner views go first, then their models, then (in the base) the held model.
  ~CGUIComboBoxView() override;

  void ApplyToInner(const CGUIComboBoxModel& model);
  void UpdateInner(int32_t elapsed);
  void TrackHover();
  // Always marks the model changed: every other update is a full one.
  void TrackFocus();
  void MarkChanged();

  GUIInnerControl inner_[kInnerCount];
  int32_t hoverTime_ = -1;                    // -1: the cursor is not over the control
  int32_t rest_[kInnerCount] = {-1, -1, -1};  // per inner control; -1: not resting
  bool focused_ = false;
  int32_t elapsed_ = 0;
  CGUIPlainCG arrowLooks_[3];  // normal, cursor over, pressed
};

}  // namespace guiengine
