/*
 * Composes a combo box from three inner controls: a CG box as the face, a label for the text and a
 * button for the arrow. Settings flow from the combo box's model into the inner models, whose own
 * views then draw them. Events come back through the listener under the inner numbers 1 to 3 and
 * are gathered into hover and focus messages for the whole. Inner models must exist before
 * listeners are attached or views updated.
 */
#include "gui/controls/combobox_view.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/window_interfaces.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/label_model.h"
#include "parts/gui_controller_stack.h"

namespace guiengine {

int32_t GUISum(int64_t a, int64_t b, int64_t c) {
  // Three int32 values cannot overflow a 64-bit sum, so extreme script positions are clamped
  // instead of wrapping.
  return ClampToInt32(a + b + c);
}

// The source is left with null pointers, so the model and view keep one owner and are not released
// twice.
GUIInnerControl::GUIInnerControl(GUIInnerControl&& other) noexcept
    : holder_(std::exchange(other.holder_, nullptr)), view_(std::exchange(other.view_, nullptr)) {}

GUIInnerControl& GUIInnerControl::operator=(GUIInnerControl&& other) noexcept {
  // Without this test a self-move would release the very objects it is meant to keep.
  if (this != &other) {
    Reset();
    holder_ = std::exchange(other.holder_, nullptr);
    view_ = std::exchange(other.view_, nullptr);
  }
  return *this;
}

bool GUIInnerControl::MakeModel(int32_t number) {
  // An existing model is kept, so this can be called on every rebuild; the number matters only at
  // the first call. A failed allocation gives false.
  if (holder_ == nullptr) holder_ = new (std::nothrow) CGUIModel(number);
  return holder_ != nullptr;
}

void GUIInnerControl::Update(const GUIViewContext& composite, int32_t elapsed) {
  // The view is made at the first update. If the allocation fails, the next update tries again.
  if (view_ == nullptr) view_ = new (std::nothrow) CGUIView(InnerViewContext(composite));
  if (view_ != nullptr && holder_ != nullptr) view_->Update(holder_->Typed(), elapsed);
}

void GUIInnerControl::ReleaseView() {
  common::SafeRelease(view_);
}

void GUIInnerControl::Reset() {
  // The view goes before the model it shows.
  common::SafeRelease(view_);
  common::SafeRelease(holder_);
}

CGUIComboBoxView::CGUIComboBoxView(const GUIViewContext& context)
    : CGUIViewBase(kComboBox, context, 0) {
  // The order matches the button model's looks: normal, on cursor, pressed.
  arrowLooks_[0].SetDrawRoutine(&PlainDownButtonNormal);
  arrowLooks_[1].SetDrawRoutine(&PlainDownButtonOnCursor);
  arrowLooks_[2].SetDrawRoutine(&PlainDownButtonPressed);
}

CGUIComboBoxView::~CGUIComboBoxView() {
  // All views are released before any model. The arrow's model points at arrowLooks_, which are
  // still alive while this body runs.
  for (GUIInnerControl& inner : inner_) inner.ReleaseView();
  for (GUIInnerControl& inner : inner_) inner.Reset();
}

GUIInnerControl* CGUIComboBoxView::InnerControl(int32_t number) {
  return number >= 1 && number <= kInnerCount ? &inner_[number - 1] : nullptr;
}

void CGUIComboBoxView::Rebuild(bool first) {
  const CGUIComboBoxModel& model = *ModelAs<CGUIComboBoxModel>();
  // Creates the inner models that the listeners below need.
  ApplyToInner(model);
  // Attached at the first rebuild only; repeating it would add the same listener again.
  if (first) {
    if (auto* box = inner_[0].Get<CGUICGBoxModel>()) box->AddListener(AsEvent());
    if (auto* text = inner_[1].Get<CGUILabelModel>()) text->AddListener(AsEvent());
    if (auto* arrow = inner_[2].Get<CGUIButtonModel>()) arrow->AddListener(AsEvent());
  }
  UpdateInner(elapsed_);
  TrackHover();
  TrackFocus();
}

void CGUIComboBoxView::Idle(int32_t elapsed) {
  // The inner controls have models and views of their own, so they need their update even when the
  // combo box itself has not changed.
  UpdateInner(elapsed);
  TrackHover();
  TrackFocus();
}

void CGUIComboBoxView::ApplyToInner(const CGUIComboBoxModel& model) {
  // The numbers 1 to 3 are what the event handlers get back; they subtract 1 to find the slot.
  for (int32_t i = 0; i < kInnerCount; ++i) inner_[i].MakeModel(i + 1);
  // The face leaves room for the arrow: a width of 200 gives 184.
  const int32_t faceWidth = GUISum(model.width, -kArrowWidth);
  if (auto* box = inner_[0].Get<CGUICGBoxModel>()) {
    // A blue tint while the combo box has the focus.
    const int32_t tint = IsFocus() ? 200 : 255;
    // Only red and green are lowered; blue stays at its default of 255, which makes the tint.
    box->Change(box->mulR, tint);
    box->Change(box->mulG, tint);
    box->SetPos(model.x, model.y);
    box->Change(box->show, model.show);
    box->Change(box->width, faceWidth);
    box->Change(box->height, model.height);
    box->Change(box->z, model.z);
    box->Change(box->drag, false);
    box->SetCGName(model.cgName);
  }
  if (auto* text = inner_[1].Get<CGUILabelModel>()) {
    text->SetFont(model.font);
    text->Change(text->clip, true);
    text->SetPos(GUISum(model.x, model.textWidthMargin), GUISum(model.y, model.textHeightMargin));
    text->Change(text->show, model.show);
    text->Change(text->width, faceWidth);
    // The margin is taken off at top and bottom: 16 - 2 * 2 = 12 by default.
    text->Change(text->height, GUISum(model.height, -2 * int64_t{model.textHeightMargin}));
    // One above the face, with the arrow at two above, so neither is hidden by it.
    text->Change(text->z, GUISum(model.z, 1));
    text->Change(text->text, model.text);
    text->Change(text->drag, false);
  }
  if (auto* arrow = inner_[2].Get<CGUIButtonModel>()) {
    // Flush with the right edge: x = 100 and width 200 put the arrow at 284.
    arrow->SetPos(GUISum(model.x, model.width, -kArrowWidth), model.y);
    arrow->Change(arrow->width, kArrowWidth);
    arrow->Change(arrow->height, model.height);
    arrow->Change(arrow->z, GUISum(model.z, 2));
    arrow->Change(arrow->show, model.show);
    arrow->Change(arrow->text, std::string());
    arrow->Change(arrow->drag, false);
    for (int32_t i = 0; i < 3; ++i)
      arrow->Change(arrow->looks[i], static_cast<IAddConstructionPartsProcess*>(&arrowLooks_[i]));
  }
}

void CGUIComboBoxView::UpdateInner(int32_t elapsed) {
  // All or nothing: unless all three models exist, none of the controls is updated.
  for (GUIInnerControl& inner : inner_)
    if (!inner.HasModel()) return;
  for (GUIInnerControl& inner : inner_) inner.Update(Context(), elapsed);
}

void CGUIComboBoxView::TrackHover() {
  bool over = false;
  for (int32_t rest : rest_) over = over || rest != -1;
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  if (over) {
    if (hoverTime_ == -1) {
      hoverTime_ = 0;
      Post(kMsgCursorIn, {x, y});
    }
    // Earlier rests plus the running ones, summed in 64 bits and clamped because a long hover
    // could pass the int32 limit.
    int64_t total = hoverTime_;
    for (int32_t rest : rest_)
      if (rest != -1) total += rest;
    Post(kMsgCursorOn, {x, y, ClampToInt32(total)});
  } else if (hoverTime_ != -1) {
    hoverTime_ = -1;
    Post(kMsgCursorOut, {x, y});
  }
}

void CGUIComboBoxView::TrackFocus() {
  IGUIModel* model = Model();
  if (model == nullptr) return;
  // Until all three views exist IsFocus answers false, which must not be taken for a lost focus.
  for (const GUIInnerControl& inner : inner_)
    if (!inner.HasView()) return;
  const bool now = IsFocus();
  // The standard messages and forwarding, for the control as a whole.
  if (!focused_ && now)
    CGUIViewBase::OnFocusIn(0);
  else if (focused_ && !now)
    CGUIViewBase::OnFocusOut(0);
  focused_ = now;
  // Raised on every pass, not just on a focus change, so that the next update applies the tint
  // afresh.
  model->SetChanged(true);
}

void CGUIComboBoxView::MarkChanged() {
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

bool CGUIComboBoxView::IsFocus() {
  bool focus = false;
  for (const GUIInnerControl& inner : inner_) {
    // One missing view makes the answer false, even if an earlier control has the focus.
    if (!inner.HasView()) return false;
    focus = focus || inner.IsFocus();
  }
  return focus;
}

void CGUIComboBoxView::SetFocus() {
  // The face takes the focus for the whole control.
  inner_[0].SetFocus();
  MarkChanged();
}

void CGUIComboBoxView::OnCursorOut(int32_t number, int32_t, int32_t) {
  if (number >= 1 && number <= kInnerCount) {
    int32_t& rest = rest_[number - 1];
    // The time counts while the control as a whole is hovered.
    if (hoverTime_ != -1 && rest != -1) hoverTime_ = ClampToInt32(int64_t{hoverTime_} + rest);
    rest = -1;
  }
  MarkChanged();
}

void CGUIComboBoxView::OnWheel(int32_t number, int32_t forward, int32_t backward) {
  CGUIViewBase::OnWheel(number, forward, backward);
  MarkChanged();
}

void CGUIComboBoxView::OnClick(int32_t number, int32_t x, int32_t y) {
  CGUIViewBase::OnClick(number, x, y);
  MarkChanged();
}

void CGUIComboBoxView::OnCursorStay(int32_t number, int32_t, int32_t, int32_t msOver) {
  // msOver is the length of the current rest, so it replaces the stored value; OnCursorOut adds it
  // to the total.
  if (number >= 1 && number <= kInnerCount) rest_[number - 1] = msOver;
  MarkChanged();
}

}  // namespace guiengine
