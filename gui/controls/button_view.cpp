/*
 * Draws a button from its model into a single part and hands the part's events on as GUI messages.
 * Rebuild first pushes position, depth, flags and sounds to the part, then draws the three input
 * states, so that the parts engine can switch between them without the view. A drag runs the other
 * way: the part's new position is stored in the model before the event is passed on.
 */
#include "gui/controls/button_view.h"

#include <algorithm>
#include <cstdint>

#include "gui/base/bridge.h"
#include "gui/base/plain_look.h"
#include "parts/parts_list.h"

namespace guiengine {

namespace {

// The input states the parts engine shows: normal, cursor over, pressed.
constexpr int32_t kStateCount = 3;
// How far the cursor-over, pressed and disabled plain states move from the colour.
constexpr int32_t kStateShift[kStateCount] = {0, 20, -20};
// With the default colour 200 a disabled button gets 250, paler than the enabled 200, 220 and 180.
constexpr int32_t kDisabledShift = 50;

// The script may store any int as a colour; the fills clamp what they get anyway.
int32_t Shifted(int32_t value, int32_t shift) {
  // The sum is made in 64 bits because a colour near the int32 limit would overflow a 32-bit
  // addition, which is undefined for signed values.
  return ClampToInt32(int64_t{value} + shift);
}

}  // namespace

CGUIButtonView::CGUIButtonView(const GUIViewContext& context) : CGUIViewBase(kButton, context, 1) {}

void CGUIButtonView::Rebuild(bool) {
  // The model is dereferenced unchecked: a button model must be attached before a rebuild.
  const CGUIButtonModel& model = *ModelAs<CGUIButtonModel>();
  ApplyToParts(model);
  BuildStates(model);
}

void CGUIButtonView::ApplyToParts(const CGUIButtonModel& model) {
  partsengine::CParts* part = PartOf(Part(0));
  if (part == nullptr) return;
  part->SetClickable(true);
  part->SetPos(model.x, model.y);
  part->SetZ(model.z);
  part->SetShow(model.show);
  part->SetDrag(model.drag);
  // The second argument is the input state that plays the sound: 2 is cursor over, 3 is pressed.
  part->SetSoundNumber(model.cursorSoundNumber, 2);
  part->SetSoundNumber(model.clickSoundNumber, 3);
  part->SetPixelDecide(model.pixelDecide);
}

void CGUIButtonView::BuildStates(const CGUIButtonModel& model) {
  const int32_t part = Part(0);
  if (part <= 0) return;
  using Look = CGUIButtonModel::Look;
  // Each enabled state chooses for itself between CG and plain box, so a button with only some of
  // its CGs mixes both. For i = 1 the state is 2 and a plain colour of 200 is drawn as 220.
  if (model.enable) {
    for (int32_t i = 0; i < kStateCount; ++i) {
      const int32_t state = i + 1;
      const std::string& cg = model.cgStates[i];
      if (GUIBridge::CGExists(cg)) {
        BuildButtonCGState(part, state, cg, model.text, model.font);
      } else {
        const int32_t shift = kStateShift[i];
        BuildButtonPlainState(part, state, model.width, model.height, Shifted(model.r, shift),
                              Shifted(model.g, shift), Shifted(model.b, shift), model.looks[i],
                              true, model.text, model.font);
      }
    }
    return;
  }
  // The same disabled look goes into all three states, so hovering or pressing changes nothing on
  // the screen. One lookup is enough, as the name does not depend on the state.
  const std::string& cg = model.cgStates[Look::kLookDisabled];
  const bool withCG = GUIBridge::CGExists(cg);
  for (int32_t state = 1; state <= kStateCount; ++state) {
    if (withCG) {
      BuildButtonCGState(part, state, cg, model.text, model.font);
    } else {
      BuildButtonPlainState(part, state, model.width, model.height,
                            Shifted(model.r, kDisabledShift), Shifted(model.g, kDisabledShift),
                            Shifted(model.b, kDisabledShift), model.looks[Look::kLookDisabled],
                            false, model.text, model.font);
    }
  }
}

void CGUIButtonView::SetFocus() {
  CGUIViewBase::SetFocus();
  // A focus move alters no field, so the flag has to be raised by hand to get a redraw.
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

void CGUIButtonView::OnClick(int32_t number, int32_t x, int32_t y) {
  const CGUIButtonModel* model = ModelAs<CGUIButtonModel>();
  // The flag is read from the model at the moment of the click, so disabling works even before the
  // states are redrawn.
  if (model == nullptr || !model->enable) return;
  CGUIViewBase::OnClick(number, x, y);
}

void CGUIButtonView::OnDrag(int32_t number, int32_t x, int32_t y) {
  CGUIButtonModel* model = ModelAs<CGUIButtonModel>();
  // The write-back goes through the manager's model, so a view without one stays out.
  if (model == nullptr || Manager() == nullptr) return;
  // Stored before the base class passes the drag on, so that a handler reading the model finds the
  // new position. If the part is gone, the model keeps its old one.
  if (partsengine::CParts* part = PartOf(Part(0))) model->SetPos(part->GetX(), part->GetY());
  CGUIViewBase::OnDrag(number, x, y);
}

}  // namespace guiengine
