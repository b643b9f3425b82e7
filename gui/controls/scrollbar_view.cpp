/*
 * Builds a scroll bar from four child controls (two arrow buttons, a draggable bar and a
 * background) and turns what the user does to them into a new ratio. Update copies the model's
 * settings into the child models through Layout, updates the child views and clears the changed
 * flag last; with no change it only follows hover and focus and updates the children. The view
 * listens to its children and reports to the queue and the model's listeners under the control's
 * own number. A new ratio marks the model changed, so the next Update moves the bar.
 */
#include "gui/controls/scrollbar_view.h"

#include <algorithm>
#include <new>

#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/view_base.h"
#include "gui/base/wheel.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/message_texts.h"
#include "parts/gui_controller_stack.h"

namespace guiengine {
namespace {

// ORDER: normal, on cursor, pressed, disabled; the first button's, then the second's.
constexpr PlainDrawRoutine kVerticalLooks[8] = {PlainUpButtonNormal,    PlainUpButtonOnCursor,
                                                PlainUpButtonPressed,   PlainUpButtonDisabled,
                                                PlainDownButtonNormal,  PlainDownButtonOnCursor,
                                                PlainDownButtonPressed, PlainDownButtonDisabled};
constexpr PlainDrawRoutine kHorizontalLooks[8] = {
    PlainLeftButtonNormal,   PlainLeftButtonOnCursor, PlainLeftButtonPressed,
    PlainLeftButtonDisabled, PlainRightButtonNormal,  PlainRightButtonOnCursor,
    PlainRightButtonPressed, PlainRightButtonDisabled};

// A child's rectangle: `along` and `size` on the bar's axis, the bar's own position
// and thickness across it.
template <class Child, class Model>
void Place(Child& child, const Model& model, int64_t along, int64_t size) {
  // Sizes go through Change, so an equal value does not mark the child changed. For a vertical bar
  // at x 10 and 24 wide, along 40 and size 30 give a child at (10, 40), 24 wide and 30 high.
  if constexpr (Model::kVertical) {
    child.SetPos(model.x, ClampToInt32(along));
    child.Change(child.width, model.width);
    child.Change(child.height, ClampToInt32(size));
  } else {
    child.SetPos(ClampToInt32(along), model.y);
    child.Change(child.width, ClampToInt32(size));
    child.Change(child.height, model.height);
  }
}

}  // namespace

template <int32_t Type>
CGUIScrollbarView<Type>::CGUIScrollbarView(const GUIViewContext& context) : context_(context) {
  // Entries 0 to 3 of looks_ serve the first button and 4 to 7 the second. Layout hands their
  // addresses to the button models, which the destructor's body releases before the members
  // themselves go.
  const auto& routines = Model::kVertical ? kVerticalLooks : kHorizontalLooks;
  for (int i = 0; i < 8; ++i) looks_[i].SetDrawRoutine(routines[i]);
}

template <int32_t Type>
CGUIScrollbarView<Type>::~CGUIScrollbarView() {
  // The children's views (and their parts) go before the models they show.
  for (CGUIView*& view : childViews_) common::SafeRelease(view);
  for (CGUIModel*& holder : childModels_) common::SafeRelease(holder);
  common::SafeRelease(model_);
}

template <int32_t Type>
int32_t CGUIScrollbarView<Type>::Release() {
  // The last release deletes the object, so 0 is returned as a literal: refCount_ can no longer be
  // read.
  if (--refCount_ > 0) return refCount_;
  delete this;
  return 0;
}

template <int32_t Type>
void CGUIScrollbarView<Type>::Update(int32_t elapsed, IGUIModel* model) {
  // The cast to Model further down relies on this type check.
  if (model == nullptr || model->GetType() != Type) return;
  // A model object not shown yet (the number was retyped and back) is laid out even
  // when its own flag is clear.
  if (registered_ && model == model_ && !model->IsChanged()) {
    TrackHover();
    TrackFocus();
    UpdateChildren(elapsed);
    return;
  }
  // The model is taken before hover and focus are followed, because Post and Forward work on
  // model_ and do nothing while it is null.
  common::ReplaceRef(model_, static_cast<Model*>(model));
  TrackHover();
  TrackFocus();
  Layout();
  UpdateChildren(elapsed);
  // The child models last as long as this view, so it joins their listeners once, on the first
  // pass.
  if (!registered_) {
    for (CGUIModel* holder : childModels_)
      if (holder != nullptr && holder->Typed() != nullptr) holder->Typed()->AddListener(this);
  }
  registered_ = true;
  // Cleared last: Layout may lengthen the model and so mark it changed again, which would cause
  // one more layout at the next update.
  model->SetChanged(false);
}

template <int32_t Type>
int64_t CGUIScrollbarView<Type>::Track() const {
  // The length between the two buttons: 256 with buttons of 24 leaves 208. It can be negative
  // until Layout has lengthened a control shorter than its buttons.
  if (model_ == nullptr) return 0;
  const int32_t length = Model::kVertical ? model_->height : model_->width;
  return int64_t{length} - model_->firstButtonSize - model_->secondButtonSize;
}

template <int32_t Type>
int32_t CGUIScrollbarView<Type>::BarLength() const {
  // A total of 0 or less with a range (a negative view) has no share to show.
  if (model_ == nullptr || model_->Range() <= 0 || model_->totalSize <= 0) return 0;
  const std::string& bar = model_->cgChildren[Model::kBar];
  // With an image the bar has the image's own length, whatever share of the total is in view.
  if (!bar.empty()) {
    const std::string normal = bar + messages::gui::kSuffixNormal;
    if (GUIBridge::CGExists(normal))
      return Model::kVertical ? GUIBridge::GetCGHeight(normal) : GUIBridge::GetCGWidth(normal);
  }
  // Without an image the bar takes the view's share of the track: a track of 208, a total of 104
  // and a view of 26 give 52, before the minimum is applied. A negative track or view ends at the
  // minimum too.
  const float length = static_cast<float>(Track()) / static_cast<float>(model_->totalSize) *
                       static_cast<float>(model_->viewSize);
  return std::max(TruncToInt32(length), kMinimumBarLength);
}

template <int32_t Type>
void CGUIScrollbarView<Type>::Layout() {
  // A child's number is its index plus one, which ChildOf undoes. A model that could not be
  // allocated is tried again at the next layout.
  for (int i = 0; i < kChildCount; ++i)
    if (childModels_[i] == nullptr) childModels_[i] = new (std::nothrow) CGUIModel(i + 1);
  Model& m = *model_;
  const int32_t bar = BarLength();
  // A reference into the model: once Change has raised it, Track and the second button's place
  // below both use the new length.
  int32_t& length = Model::kVertical ? m.height : m.width;
  // The control must hold both buttons and the bar. Buttons of 24 and a bar of 16 need 64, so a
  // length of 50 becomes 64.
  const int64_t least = int64_t{m.firstButtonSize} + m.secondButtonSize + bar;
  if (length < least) m.Change(length, ClampToInt32(least));
  const bool scrolls = m.Range() > 0;
  const int64_t track = Track();
  // The ratio is applied to the free travel, not to the whole track: a track of 208, a bar of 52
  // and a position of 0.5 give 78. OnDrag and OnKeyHold do the reverse.
  const int32_t offset =
      std::max(TruncToInt32(static_cast<float>(track - bar) * m.position), int32_t{0});
  const int64_t start = Model::kVertical ? m.y : m.x;

  for (int i = Model::kFirstButton; i <= Model::kSecondButton; ++i) {
    CGUIButtonModel* button =
        childModels_[i] != nullptr ? childModels_[i]->template Get<CGUIButtonModel>() : nullptr;
    if (button == nullptr) continue;
    const bool first = i == Model::kFirstButton;
    const int32_t size = first ? m.firstButtonSize : m.secondButtonSize;
    // The second button is measured back from the far end: start 10, length 256 and size 24 put it
    // at 242.
    Place(*button, m, first ? start : start + length - size, size);
    button->Change(button->z, m.z);
    button->Change(button->show, m.show);
    button->Change(button->cursorSoundNumber, m.cursorSoundNumber);
    button->Change(button->clickSoundNumber, m.clickSoundNumber);
    button->Change(button->drag, false);
    // With nothing to scroll, both arrows are disabled.
    button->Change(button->enable, scrolls);
    button->SetCGName(m.cgChildren[i]);
    // The same addresses are passed at each layout, so after the first one Change finds nothing
    // new here.
    for (int look = 0; look < CGUIButtonModel::kLookCount; ++look)
      button->Change(button->looks[look],
                     static_cast<IAddConstructionPartsProcess*>(&looks_[(first ? 0 : 4) + look]));
  }

  // The bar keeps the button's own click sound and looks: without CGs it is a plain
  // grey button.
  if (CGUIButtonModel* thumb = childModels_[Model::kBar] != nullptr
                                   ? childModels_[Model::kBar]->template Get<CGUIButtonModel>()
                                   : nullptr) {
    Place(*thumb, m, start + m.firstButtonSize + offset, bar);
    // One more than the z of the background it overlaps; widened first so that a z of INT32_MAX
    // stays there instead of overflowing.
    thumb->Change(thumb->z, ClampToInt32(int64_t{m.z} + 1));
    // A hidden control hides its bar too.
    thumb->Change(thumb->show, scrolls && m.show);
    thumb->Change(thumb->cursorSoundNumber, m.cursorSoundNumber);
    thumb->SetCGName(m.cgChildren[Model::kBar]);
    // The only child with dragging on; OnDrag turns its movement into the ratio.
    thumb->Change(thumb->drag, true);
  }

  if (CGUICGBoxModel* background =
          childModels_[Model::kBackground] != nullptr
              ? childModels_[Model::kBackground]->template Get<CGUICGBoxModel>()
              : nullptr) {
    // The background covers the track alone, not the buttons, so its start matches the one
    // OnKeyHold subtracts.
    Place(*background, m, start + m.firstButtonSize, TruncToInt32(static_cast<float>(track)));
    background->Change(background->z, m.z);
    background->Change(background->show, m.show);
    background->Change(background->drag, false);
    const std::string& cg = m.cgChildren[Model::kBackground];
    if (GUIBridge::CGExists(cg)) {
      background->SetCGName(cg);
    } else {
      for (int32_t* channel : {&background->mulR, &background->mulG, &background->mulB})
        background->Change(*channel, 200);
    }
  }
}

template <int32_t Type>
void CGUIScrollbarView<Type>::UpdateChildren(int32_t elapsed) {
  // The loop below calls Typed() on each holder, so one missing model skips the whole round.
  for (CGUIModel* holder : childModels_)
    if (holder == nullptr) return;
  for (CGUIView*& view : childViews_)
    if (view == nullptr) view = new (std::nothrow) CGUIView(InnerViewContext(context_));
  for (int i = 0; i < kChildCount; ++i)
    if (childViews_[i] != nullptr) childViews_[i]->Update(childModels_[i]->Typed(), elapsed);
  // Update sets registered_ only after this call, so the message belongs to the first pass.
  if (!registered_) Post(kMsgRealised);
}

template <int32_t Type>
bool CGUIScrollbarView<Type>::AllChildViews() const {
  // IsFocus and TrackFocus need all four views, as IsFocus calls through each pointer without a
  // check.
  return std::all_of(std::begin(childViews_), std::end(childViews_),
                     [](const CGUIView* view) { return view != nullptr; });
}

template <int32_t Type>
bool CGUIScrollbarView<Type>::IsFocus() {
  // The control counts as focused when one of its children is, so focus passing from an arrow to
  // the bar between two updates is no change to TrackFocus.
  if (!AllChildViews()) return false;
  return std::any_of(std::begin(childViews_), std::end(childViews_),
                     [](const CGUIView* view) { return view->IsFocus(); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::SetFocus() {
  // The background takes the focus on the control's behalf, and IsFocus asks it along with the
  // other children.
  if (CGUIView* background = childViews_[Model::kBackground]) background->SetFocus();
  if (model_ != nullptr) model_->SetChanged(true);
}

template <int32_t Type>
void CGUIScrollbarView<Type>::TrackHover() {
  // A child's time is -1 while the cursor is off it. hoverTime_ is -1 while the cursor is off the
  // control, and otherwise holds the time gathered on children already left. After 300 ms on an
  // arrow and 200 ms so far on the bar, 500 is reported, provided the cursor was on some child at
  // each update between; otherwise it counts as having left.
  int64_t resting = 0;
  bool over = false;
  for (int32_t time : childHoverTimes_) {
    if (time == -1) continue;
    over = true;
    resting += time;
  }
  if (!over && hoverTime_ == -1) return;
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  if (!over) {
    hoverTime_ = -1;
    Post(kMsgCursorOut, {x, y});
    Forward([&](IEvent* listener, int32_t number) { listener->OnCursorOut(number, x, y); });
    return;
  }
  // Entering does not return: the same pass goes on to report the resting time as well.
  if (hoverTime_ == -1) {
    hoverTime_ = 0;
    Post(kMsgCursorIn, {x, y});
    Forward([&](IEvent* listener, int32_t number) { listener->OnCursorIn(number, x, y); });
  }
  const int32_t ms = ClampToInt32(resting + hoverTime_);
  Post(kMsgCursorOn, {x, y, ms});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorStay(number, x, y, ms); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::TrackFocus() {
  if (!AllChildViews()) return;
  // Compared with the state of the last pass, so gaining or losing the focus is reported once and
  // not at each update.
  const bool focused = IsFocus();
  if (focused && !wasFocused_) {
    Post(kMsgFocusGot);
    Forward([](IEvent* listener, int32_t number) { listener->OnFocusIn(number); });
  } else if (!focused && wasFocused_) {
    Post(kMsgFocusLost);
    Forward([](IEvent* listener, int32_t number) { listener->OnFocusOut(number); });
  }
  wasFocused_ = focused;
}

template <int32_t Type>
void CGUIScrollbarView<Type>::SetPositionAndNotify(float fraction) {
  // The comparison is made after the clamp, so dragging on past an end sends nothing. Listeners
  // get units, not the ratio, and two different ratios can give the same number twice running.
  if (model_ == nullptr || !ScrollbarSetPosition(*model_, fraction)) return;
  const int32_t units = model_->GetScrollPosUnits();
  Post(kMsgScrollPosition, {units});
  Forward([&](IEvent* listener, int32_t number) { listener->OnReserved(number, units); });
}

template <int32_t Type>
int32_t CGUIScrollbarView<Type>::CursorAlong() {
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  return Model::kVertical ? y : x;
}

template <int32_t Type>
int32_t CGUIScrollbarView<Type>::ChildOf(int32_t number) {
  // Numbers 1 to 4 become child indexes 0 to 3. Any other gives kChildCount, which matches no
  // child, so callers can compare without a separate check.
  return number >= 1 && number <= kChildCount ? number - 1 : kChildCount;
}

template <int32_t Type>
void CGUIScrollbarView<Type>::Post(int32_t type, std::initializer_list<int32_t> ints) {
  if (model_ != nullptr) PostGUIMessage(context_.queue, type, model_, ints);
}

template <int32_t Type>
template <class Call>
void CGUIScrollbarView<Type>::Forward(Call call) {
  if (model_ == nullptr) return;
  // Listeners hear the control's number, not that of the child the event came from.
  const int32_t number = model_->GetGUINumber();
  // A copy: a listener may change the list while it hears the event.
  const std::vector<IEvent*> listeners = model_->Listeners();
  for (IEvent* listener : listeners) call(listener, number);
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnCursorMove(int32_t, int32_t x, int32_t y) {
  Post(kMsgCursorMove, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorMove(number, x, y); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnCursorOut(int32_t child, int32_t, int32_t) {
  // Only gathers the time. TrackHover reports the leaving, since the cursor may merely have
  // crossed to another child.
  const int32_t c = ChildOf(child);
  if (c == kChildCount) return;
  // Time rested before the view first noticed the cursor is not the control's.
  if (hoverTime_ != -1 && childHoverTimes_[c] != -1)
    hoverTime_ = ClampToInt32(int64_t{hoverTime_} + childHoverTimes_[c]);
  childHoverTimes_[c] = -1;
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnWheel(int32_t, int32_t forward, int32_t backward) {
  Post(kMsgWheel, {forward, backward});
  Forward([&](IEvent* listener, int32_t number) { listener->OnWheel(number, forward, backward); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnClick(int32_t, int32_t x, int32_t y) {
  Post(kMsgClick, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnClick(number, x, y); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnCursorStay(int32_t child, int32_t, int32_t, int32_t msOver) {
  // The wheel is sampled while the cursor rests on a child. The time is only stored here;
  // TrackHover adds the children up and reports the sum.
  SampleGUIWheel(context_);
  const int32_t c = ChildOf(child);
  if (c != kChildCount) childHoverTimes_[c] = msOver;
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnDrag(int32_t child, int32_t x, int32_t y) {
  if (model_ == nullptr || model_->Range() <= 0 || ChildOf(child) != Model::kBar) return;
  const int64_t divisor = Track() - BarLength();
  // A bar as long as its track has nowhere to go.
  if (divisor <= 0) return;
  const int64_t start = Model::kVertical ? model_->y : model_->x;
  // Where the bar's start should lie within the track, keeping the point it was grabbed at under
  // the cursor. With the control at 10, a button of 24, a grip of 5 and the cursor at 117 this is
  // 78; over a free travel of 156 that makes 0.5. Results outside 0 to 1 are clamped when stored.
  const int64_t at =
      int64_t{Model::kVertical ? y : x} - model_->firstButtonSize - start - dragOffset_;
  SetPositionAndNotify(static_cast<float>(at) / static_cast<float>(divisor));
  // The bar followed the cursor freely; the next update puts it in its place.
  model_->SetChanged(true);
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnDragEnter(int32_t, int32_t dragged) {
  Post(kMsgDragEnter, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragEnter(number, dragged); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnDrop(int32_t, int32_t dragged) {
  Post(kMsgDrop, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDrop(number, dragged); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnDragLeave(int32_t, int32_t dragged) {
  Post(kMsgDragLeave, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragLeave(number, dragged); });
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnKeyDown(int32_t child, int32_t key) {
  Post(kMsgKeyDown, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyDown(number, key); });
  // The key is reported for whichever child it came from; only on the bar does it also set the
  // grip that OnDrag subtracts.
  if (model_ == nullptr || model_->Range() <= 0 || ChildOf(child) != Model::kBar) return;
  CGUIButtonModel* thumb = childModels_[Model::kBar] != nullptr
                               ? static_cast<CGUIButtonModel*>(childModels_[Model::kBar]->Typed())
                               : nullptr;
  if (thumb == nullptr) return;
  // How far into the bar it was grabbed: the cursor at 117 on a bar starting at 112 gives 5.
  // Without it the bar's start would jump to the cursor at the first drag.
  dragOffset_ = ClampToInt32(int64_t{CursorAlong()} - (Model::kVertical ? thumb->y : thumb->x));
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnKeyHold(int32_t child, int32_t key) {
  Post(kMsgKeyHold, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyHold(number, key); });
  if (model_ == nullptr || model_->Range() <= 0 || ChildOf(child) != Model::kBackground || key != 1)
    return;
  const int32_t bar = BarLength();
  const int64_t divisor = Track() - bar;
  if (divisor <= 0) return;
  // The bar's centre follows the cursor.
  const int64_t start = Model::kVertical ? model_->y : model_->x;
  // Half the bar's length stands in for the grip of a drag. With the control at 10, a button of
  // 24, a bar of 52 and the cursor at 138 this is 78, or 0.5 of a travel of 156.
  const int64_t at = int64_t{CursorAlong()} - bar / 2 - model_->firstButtonSize - start;
  SetPositionAndNotify(static_cast<float>(at) / static_cast<float>(divisor));
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnKeyRepeat(int32_t child, int32_t key) {
  Post(kMsgKeyRepeat, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyRepeat(number, key); });
  if (model_ == nullptr || key != 1) return;
  const int64_t range = model_->Range();
  // No range, no step.
  if (range <= 0) return;
  // The step is a share of the range: 1 unit of 50 moves the ratio by 0.02. It is added to the
  // stored ratio, not to whole units, so a fraction of a unit left by a drag is kept; past either
  // end the clamp stops it.
  const float step = static_cast<float>(model_->moveSizeByButton) / static_cast<float>(range);
  const int32_t c = ChildOf(child);
  if (c == Model::kFirstButton)
    SetPositionAndNotify(model_->position - step);
  else if (c == Model::kSecondButton)
    SetPositionAndNotify(model_->position + step);
}

template <int32_t Type>
void CGUIScrollbarView<Type>::OnKeyUp(int32_t, int32_t key) {
  Post(kMsgKeyUp, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyUp(number, key); });
}

// The members are defined in this file, so both axes are instantiated here, after the last
// definition: an explicit instantiation covers only members defined before it.
template class CGUIScrollbarView<kVScrollbar>;
template class CGUIScrollbarView<kHScrollbar>;

}  // namespace guiengine
