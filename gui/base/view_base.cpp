/*
 * Carries a model's state out to a set of parts and the parts' input back to the model. Update
 * ticks, takes the model in, runs the derived view's Rebuild or Idle and has touched parts shown;
 * the event slots post a message and repeat the event on the model's listeners. Both directions
 * meet in model_: until an Update has taken in a model of the view's type, the slots here do
 * nothing beyond the wheel sampling in OnCursorStay. Parts are kept as numbers and looked up anew
 * at each use.
 */
#include "gui/base/view_base.h"

#include "common/window_interfaces.h"
#include "gui/base/wheel.h"
#include "parts/contents/text_sprite.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"

namespace guiengine {

void GUICursorPosition(int32_t& x, int32_t& y) {
  x = y = 0;
  const partsengine::MainSystemInput input;
  const partsengine::InputSources& sources = input.Sources();
  int32_t px = 0, py = 0;
  // Copied only when the call succeeds, so whatever a failed call wrote does not replace the 0, 0.
  if (sources.Bound() && sources.device->GetCursorPos(&px, &py)) x = px, y = py;
}

CGUIViewBase::CGUIViewBase(int32_t type, const GUIViewContext& context, int32_t partCount)
    : type_(type), context_(context) {
  partsengine::CPartsList* list = PartsList();
  parts_.reserve(static_cast<size_t>(partCount));
  // One entry goes in per requested part even without a list, so the indexes given to Part() keep
  // their meaning and -1 marks an entry with no part.
  for (int32_t i = 0; i < partCount; ++i)
    parts_.push_back(list != nullptr ? list->GetFreeSystemPartsNumberNotSaved() : -1);
}

CGUIViewBase::~CGUIViewBase() {
  // touchMark_ is a member and ends with the view, so the engine drops it first, before the parts
  // are released.
  if (partsengine::CPartsEngine* engine = partsengine::GetPartsEngine())
    engine->DropTouchMark(touchMark_, parts_);
  if (partsengine::CPartsList* list = PartsList()) {
    for (int32_t number : parts_)
      if (number > 0) list->ReleaseParts(number);
  }
  common::SafeRelease(model_);
}

// The count starts at 1 for the creator, so that reference needs a Release too. After the delete
// no member may be read, hence the literal 0.
int32_t CGUIViewBase::Release() {
  if (--refCount_ > 0) return refCount_;
  delete this;
  return 0;
}

partsengine::CPartsList* CGUIViewBase::PartsList() {
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  return engine != nullptr ? engine->PartsList() : nullptr;
}

partsengine::CParts* CGUIViewBase::PartOf(int32_t number) {
  partsengine::CPartsList* list = PartsList();
  return list != nullptr && number > 0 ? list->GetParts(number) : nullptr;
}

partsengine::CSprite* MakeTextContent(const partsengine::SpriteHandleContext& context,
                                      const partsengine::PartsProjection*) {
  return new partsengine::CTextSprite(context);
}

partsengine::CTextSprite* CGUIViewBase::TextOf(int32_t number) {
  partsengine::CParts* part = PartOf(number);
  partsengine::CSprite* content =
      part != nullptr ? part->GetContentOfKind(1, partsengine::kContentText, &MakeTextContent)
                      : nullptr;
  // The cast holds because the content was asked for as kContentText and MakeTextContent makes a
  // CTextSprite.
  return static_cast<partsengine::CTextSprite*>(content);
}

partsengine::GUIControllerStack* CGUIViewBase::Controllers() {
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  return engine != nullptr ? &engine->Controllers() : nullptr;
}

void CGUIViewBase::Update(int32_t elapsed, IGUIModel* model) {
  Tick(elapsed);
  // Tick has run by now, so timers advance even when the model is null or of another type; model_
  // and built_ then stay as they were.
  if (model == nullptr || model->GetType() != type_) return;
  // A model object the view has not shown yet (the number was retyped and back
  // between two updates) is rebuilt even when its own flag is clear.
  if (built_ && model == model_ && !model->IsChanged()) {
    Idle(elapsed);
    ShowPartsNow();
    return;
  }
  // Held before Rebuild and Post, which both reach the model through model_.
  common::ReplaceRef(model_, model);
  const bool first = !built_;
  Rebuild(first);
  if (first) Post(kMsgRealised);
  // Done once: parts_ does not change after the constructor, so later rebuilds have no new numbers
  // to register.
  if (!registered_) {
    if (partsengine::GUIControllerStack* stack = Controllers()) {
      for (int32_t number : parts_) stack->AddEventListener(number, AsEvent());
    }
    registered_ = true;
  }
  built_ = true;
  // Cleared after Rebuild, so a flag raised while rebuilding does not cause another rebuild at the
  // next Update.
  model->SetChanged(false);
  ShowPartsNow();
}

void CGUIViewBase::ShowPartsNow() {
  // A frame may be drawn before the parts engine's next update (a transition's loop):
  // what the view just set or rebuilt is drawn in place by it, not at a fresh
  // sprite's corner.
  if (!touchMark_.touched) return;
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  if (engine != nullptr) engine->ShowTouchedPartsNow(touchMark_, parts_);
}

bool CGUIViewBase::IsFocus() {
  partsengine::GUIControllerStack* stack = Controllers();
  if (stack == nullptr || parts_.empty()) return false;
  partsengine::CGUIController* top = stack->EnsureTop();
  if (top == nullptr) return false;
  // The test for above 0 keeps -1 entries from matching a focus part of -1.
  for (int32_t number : parts_)
    if (number > 0 && top->FocusPart() == number) return true;
  return false;
}

void CGUIViewBase::SetFocus() {
  partsengine::GUIControllerStack* stack = Controllers();
  if (stack == nullptr || parts_.empty()) return;
  if (partsengine::CGUIController* top = stack->EnsureTop()) top->SetFocusPartsNumber(parts_[0]);
}

void CGUIViewBase::Post(int32_t type, std::initializer_list<int32_t> ints) {
  if (model_ != nullptr) PostGUIMessage(context_.queue, type, model_, ints);
}

// The pattern of the slots below: the message is posted before a listener runs, and the part
// number is dropped, so a view with parts 12 and 13 reports both under its one GUI number.
void CGUIViewBase::OnCursorIn(int32_t, int32_t x, int32_t y) {
  if (model_ == nullptr) return;
  Post(kMsgCursorIn, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorIn(number, x, y); });
}

void CGUIViewBase::OnCursorMove(int32_t, int32_t x, int32_t y) {
  if (model_ == nullptr) return;
  Post(kMsgCursorMove, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorMove(number, x, y); });
}

void CGUIViewBase::OnCursorOut(int32_t, int32_t x, int32_t y) {
  if (model_ == nullptr) return;
  Post(kMsgCursorOut, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorOut(number, x, y); });
}

// The two counts go out as received; what they grew by is worked out apart from this, by the
// sampling in OnCursorStay.
void CGUIViewBase::OnWheel(int32_t, int32_t forward, int32_t backward) {
  if (model_ == nullptr) return;
  Post(kMsgWheel, {forward, backward});
  Forward([&](IEvent* listener, int32_t number) { listener->OnWheel(number, forward, backward); });
}

void CGUIViewBase::OnClick(int32_t, int32_t x, int32_t y) {
  if (model_ == nullptr) return;
  Post(kMsgClick, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnClick(number, x, y); });
}

void CGUIViewBase::OnCursorStay(int32_t, int32_t x, int32_t y, int32_t msOver) {
  // Sampled before the model test, so the counts are looked at even while no model is held.
  SampleGUIWheel(context_);
  if (model_ == nullptr) return;
  Post(kMsgCursorOn, {x, y, msOver});
  Forward([&](IEvent* listener, int32_t number) { listener->OnCursorStay(number, x, y, msOver); });
}

void CGUIViewBase::OnDragBegin(int32_t) {
  if (model_ == nullptr) return;
  Post(kMsgDragBegin);
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragBegin(number); });
}

void CGUIViewBase::OnDrag(int32_t, int32_t x, int32_t y) {
  if (model_ == nullptr) return;
  Post(kMsgDrag, {x, y});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDrag(number, x, y); });
}

void CGUIViewBase::OnDragEnd(int32_t) {
  if (model_ == nullptr) return;
  Post(kMsgDragEnd);
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragEnd(number); });
}

// Only the target becomes a GUI number for the listeners; `dragged` is passed on unchanged, here
// and in OnDrop and OnDragLeave.
void CGUIViewBase::OnDragEnter(int32_t, int32_t dragged) {
  if (model_ == nullptr) return;
  Post(kMsgDragEnter, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragEnter(number, dragged); });
}

void CGUIViewBase::OnDrop(int32_t, int32_t dragged) {
  if (model_ == nullptr) return;
  Post(kMsgDrop, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDrop(number, dragged); });
}

void CGUIViewBase::OnDragLeave(int32_t, int32_t dragged) {
  if (model_ == nullptr) return;
  Post(kMsgDragLeave, {dragged});
  Forward([&](IEvent* listener, int32_t number) { listener->OnDragLeave(number, dragged); });
}

void CGUIViewBase::OnKeyDown(int32_t, int32_t key) {
  if (model_ == nullptr) return;
  Post(kMsgKeyDown, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyDown(number, key); });
}

void CGUIViewBase::OnKeyHold(int32_t, int32_t key) {
  if (model_ == nullptr) return;
  Post(kMsgKeyHold, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyHold(number, key); });
}

void CGUIViewBase::OnKeyRepeat(int32_t, int32_t key) {
  if (model_ == nullptr) return;
  Post(kMsgKeyRepeat, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyRepeat(number, key); });
}

void CGUIViewBase::OnKeyUp(int32_t, int32_t key) {
  if (model_ == nullptr) return;
  Post(kMsgKeyUp, {key});
  Forward([&](IEvent* listener, int32_t number) { listener->OnKeyUp(number, key); });
}

// No focus state is stored in the view: IsFocus asks the top input layer each time.
void CGUIViewBase::OnFocusIn(int32_t) {
  if (model_ == nullptr) return;
  Post(kMsgFocusGot);
  Forward([&](IEvent* listener, int32_t number) { listener->OnFocusIn(number); });
}

void CGUIViewBase::OnFocusOut(int32_t) {
  if (model_ == nullptr) return;
  Post(kMsgFocusLost);
  Forward([&](IEvent* listener, int32_t number) { listener->OnFocusOut(number); });
}

}  // namespace guiengine
