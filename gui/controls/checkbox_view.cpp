/*
 * Runs a check box made of two parts, box and text, as if it were one control. Each update first
 * compares cursor and focus with what was last seen and posts entered, resting, left and focus
 * messages; the base update follows. Part events only feed this tracking or are filtered, and a
 * left-button release over the control toggles the model and makes the click. Rebuild places both
 * parts before it draws them.
 */
#include "gui/controls/checkbox_view.h"

#include "common/window_interfaces.h"
#include "gui/base/bridge.h"
#include "gui/base/plain_look.h"
#include "parts/contents/construction_sprite.h"
#include "parts/gui_controller_stack.h"
#include "parts/parts_list.h"

namespace guiengine {

namespace {

// The input states of the box: normal, cursor over, pressed.
constexpr int32_t kCheckBoxStateCount = 3;
// These numbers serve both as the input states to show and as the slots for the part's sounds.
constexpr int32_t kStatePressed = 3;
constexpr int32_t kStateOnCursor = 2;
// Left edge, vertical centre: the box stands centred on the text's first line.
constexpr int32_t kOriginLeftMiddle = 4;
constexpr int32_t kLeftButton = 1;

// The first index is the checked flag, the second the input state less one.
constexpr PlainDrawRoutine kPlainLooks[2][kCheckBoxStateCount] = {
    {&PlainBoxNormal, &PlainBoxOnCursor, &PlainBoxPressed},
    {&PlainCheckedBoxNormal, &PlainCheckedBoxOnCursor, &PlainCheckedBoxPressed},
};

// One box state drawn anew with a plain look.
void BuildPlainState(int32_t part, int32_t state, int32_t width, int32_t height,
                     PlainDrawRoutine routine) {
  // The earlier drawing steps go first, so that a redraw does not add to them; BuildPart comes
  // last, once the new steps are in place.
  GUIBridge::ClearPartProcess(part, state);
  partsengine::CConstructionSprite* sprite = GUIBridge::GetConstructionSprite(part, state);
  if (sprite == nullptr) return;
  sprite->AddCreate(width, height);
  CGUIPlainCG look;
  look.SetDrawRoutine(routine);
  look.AddProcess(part, width, height, state);
  GUIBridge::BuildPart(state, part);
}

}  // namespace

CGUICheckBoxView::CGUICheckBoxView(const GUIViewContext& context)
    : CGUIViewBase(kCheckBox, context, 2) {}

void CGUICheckBoxView::Update(int32_t elapsed, IGUIModel* model) {
  if (model == nullptr || model->GetType() != kCheckBox) return;
  // Tracking posts messages for an attached model; until there is one, only the base update runs.
  if (Model() != nullptr) {
    TrackHover();
    TrackFocus();
  }
  CGUIViewBase::Update(elapsed, model);
}

void CGUICheckBoxView::Rebuild(bool) {
  CGUICheckBoxModel& model = *ModelAs<CGUICheckBoxModel>();
  // Placing the parts before Build has stored the CG's size is fine, because TextOffset asks the
  // CG for its width directly.
  ApplyToParts(model);
  Build(model);
}

int32_t CGUICheckBoxView::TextOffset(const CGUICheckBoxModel& model) const {
  // The unchecked CG is measured even while the box is checked, so the text does not shift on a
  // toggle. Without that CG the default box gives 10 + 12 = 22; a CG 20 wide gives 30.
  const int32_t cgWidth = GUIBridge::GetCGWidth(model.cgStates[CGUICheckBoxModel::kLookNormal]);
  return kGap + (cgWidth != 0 ? cgWidth : model.width);
}

void CGUICheckBoxView::ApplyToParts(const CGUICheckBoxModel& model) {
  const GUITextSize text = MeasureGUIText(model.text, model.font);
  if (partsengine::CParts* box = PartOf(BoxPart())) {
    // The box's origin is its vertical centre: with y = 100 and a text 16 high it is put at 108.
    box->SetPos(model.x, model.y + text.height / 2);
    box->SetZ(model.z);
    box->SetShow(model.show);
    box->SetDrag(model.drag);
    box->SetClickable(true);
    box->SetOriginMode(kOriginLeftMiddle);
    box->SetSoundNumber(model.cursorSoundNumber, kStateOnCursor);
    box->SetSoundNumber(model.clickSoundNumber, kStatePressed);
  }
  if (partsengine::CParts* part = PartOf(TextPart())) {
    part->SetPos(model.x + TextOffset(model), model.y);
    part->SetZ(model.z);
    // An emptied text is not drawn again (it measures 0 wide): the old one must not
    // stay on the screen.
    part->SetShow(model.show && text.width > 0);
    part->SetDrag(model.drag);
    part->SetClickable(true);
  }
}

// Takes the model non-const because the box's size may be written back from its CG.
void CGUICheckBoxView::Build(CGUICheckBoxModel& model) {
  const int32_t box = BoxPart();
  if (box > 0) {
    // The looks lie in two runs of three. For a checked box first is 3, so i = 1 draws look 4,
    // checked with the cursor over, into state 2.
    const int32_t first =
        model.checked ? CGUICheckBoxModel::kLookCheckedNormal : CGUICheckBoxModel::kLookNormal;
    for (int32_t i = 0; i < kCheckBoxStateCount; ++i) {
      const int32_t state = i + 1;
      const std::string& cg = model.cgStates[first + i];
      if (GUIBridge::CGExists(cg)) {
        GUIBridge::SetPartStateCG(box, cg, state);
        // The unchecked box's own CG decides the box's size.
        if (first + i == CGUICheckBoxModel::kLookNormal) {
          // This happens at i = 0, so plain states drawn later in the loop already use the new
          // size. Change marks the model only on a difference, so an unchanged CG does not cause
          // endless redraws.
          model.Change(model.width, GUIBridge::GetCGWidth(cg));
          model.Change(model.height, GUIBridge::GetCGHeight(cg));
        }
      } else if (model.width > 0 && model.height > 0) {
        // Without a CG and with a size of zero or less, the state is left untouched.
        BuildPlainState(box, state, model.width, model.height,
                        kPlainLooks[model.checked ? 1 : 0][i]);
      }
    }
  }
  const int32_t part = TextPart();
  const GUITextSize text = MeasureGUIText(model.text, model.font);
  if (part > 0 && text.width > 0 && text.height > 0) {
    // Only state 1 is drawn for the text; in the other states the part falls back to it.
    GUIBridge::ClearPartProcess(part, 1);
    GUIBridge::AddPartCreate(part, text.width, text.height);
    GUIBridge::AddPartClearAlpha(part, text.width, text.height);
    GUIBridge::AddPartCopyText(part, model.text, model.font);
    GUIBridge::BuildPart(1, part);
  }
}

void CGUICheckBoxView::ShowState(int32_t state) {
  for (int32_t number : Parts())
    if (partsengine::CParts* part = PartOf(number)) part->SetInputState(state);
}

void CGUICheckBoxView::TrackHover() {
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  if (CursorResting()) {
    // hoverTime_ turns from -1 to 0 on entry, so the entered message is sent once per visit, with
    // the first resting message right after it.
    if (hoverTime_ == -1) {
      hoverTime_ = 0;
      Post(kMsgCursorIn, {x, y});
    }
    // Adds the time from finished rests to the running ones: 50 ms spent on the box and then 30 on
    // the text report 80. A value of -1 means no rest and must stay out of the sum.
    int32_t over = hoverTime_;
    if (boxRest_ != -1) over += boxRest_;
    if (textRest_ != -1) over += textRest_;
    Post(kMsgCursorOn, {x, y, over});
  } else if (hoverTime_ != -1) {
    // Both parts return to the normal look together, once neither is hovered.
    ShowState(1);
    hoverTime_ = -1;
    Post(kMsgCursorOut, {x, y});
  }
}

void CGUICheckBoxView::TrackFocus() {
  partsengine::GUIControllerStack* stack = Controllers();
  partsengine::CGUIController* top = stack != nullptr ? stack->EnsureTop() : nullptr;
  const int32_t focus = top != nullptr ? top->FocusPart() : 0;
  // The test for focus > 0 keeps "no focus" from matching a part number of 0. Either part counts,
  // so moving between them posts nothing.
  const bool now = focus > 0 && (focus == BoxPart() || focus == TextPart());
  if (!focused_ && now) {
    Post(kMsgFocusGot);
    Forward([](IEvent* listener, int32_t number) { listener->OnFocusIn(number); });
  } else if (focused_ && !now) {
    Post(kMsgFocusLost);
    Forward([](IEvent* listener, int32_t number) { listener->OnFocusOut(number); });
  }
  focused_ = now;
}

void CGUICheckBoxView::SetFocus() {
  CGUIViewBase::SetFocus();
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

void CGUICheckBoxView::OnCursorOut(int32_t number, int32_t, int32_t) {
  if (number != BoxPart() && number != TextPart()) return;
  int32_t& rest = number == BoxPart() ? boxRest_ : textRest_;
  // The time counts while the control as a whole is hovered.
  if (hoverTime_ != -1 && rest != -1) hoverTime_ += rest;
  rest = -1;
}

void CGUICheckBoxView::OnCursorStay(int32_t number, int32_t, int32_t, int32_t msOver) {
  if (number == BoxPart())
    boxRest_ = msOver;
  else if (number == TextPart())
    textRest_ = msOver;
  else
    return;
  // Either part lights up both.
  ShowState(kStateOnCursor);
}

void CGUICheckBoxView::OnDragBegin(int32_t number) {
  // Only the text part reports drags; the same filter stands in OnDrag and OnDragEnd.
  if (number == TextPart()) CGUIViewBase::OnDragBegin(number);
}

void CGUICheckBoxView::OnDrag(int32_t number, int32_t x, int32_t y) {
  if (number != TextPart()) return;
  // The text part has followed the cursor; the box follows through the model.
  CGUICheckBoxModel* model = ModelAs<CGUICheckBoxModel>();
  // Undoes the placement from ApplyToParts: a text part at 122 with an offset of 22 puts the
  // control at x = 100.
  if (model != nullptr && Manager() != nullptr) {
    if (partsengine::CParts* part = PartOf(number))
      model->SetPos(part->GetX() - TextOffset(*model), part->GetY());
  }
  CGUIViewBase::OnDrag(number, x, y);
}

void CGUICheckBoxView::OnDragEnd(int32_t number) {
  if (number == TextPart()) CGUIViewBase::OnDragEnd(number);
}

void CGUICheckBoxView::OnKeyHold(int32_t number, int32_t key) {
  if (Model() == nullptr) return;
  // Requires a resting cursor, so a button held down away from the control does not show it
  // pressed.
  if (key == kLeftButton && CursorResting()) ShowState(kStatePressed);
  CGUIViewBase::OnKeyHold(number, key);
}

void CGUICheckBoxView::OnKeyUp(int32_t number, int32_t key) {
  CGUICheckBoxModel* model = ModelAs<CGUICheckBoxModel>();
  if (model == nullptr) return;
  CGUIViewBase::OnKeyUp(number, key);
  if (key != kLeftButton || !CursorResting()) return;
  // Toggled before anything is posted, so handlers of both messages see the new state. The click
  // is made here because OnClick ignores the parts' own clicks.
  model->Change(model->checked, !model->checked);
  Post(kMsgCheckToggled);
  int32_t x = 0, y = 0;
  GUICursorPosition(x, y);
  // The message carries coordinates relative to the control, the listeners get the cursor position
  // itself: cursor x 130 on a box at 100 posts 30 but forwards 130.
  Post(kMsgClick, {x - model->x, y - model->y});
  Forward([&](IEvent* listener, int32_t guiNumber) { listener->OnClick(guiNumber, x, y); });
}

}  // namespace guiengine
