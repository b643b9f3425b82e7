#include "gui/controls/cgbox_view.h"

#include "gui/base/bridge.h"
#include "parts/parts_list.h"

namespace guiengine {

namespace {

enum ViewMode : int32_t { kViewCut = 0, kViewFit = 1, kViewStretch = 2 };
enum OriginMode : int32_t { kOriginTopLeft = 1, kOriginCentre = 5 };

struct Scale {
  float x = 1.0f;
  float y = 1.0f;
};

// A named CG that cannot be found measures 0 x 0: the fitting modes then keep the
// scale 1 rather than divide by nothing.
Scale ScaleOf(const CGUICGBoxModel& model) {
  int32_t cw = model.width, ch = model.height;
  if (!model.cgName.empty()) {
    cw = GUIBridge::GetCGWidth(model.cgName);
    ch = GUIBridge::GetCGHeight(model.cgName);
  }
  Scale scale;
  if (cw == 0 || ch == 0) return scale;
  const float fx = static_cast<float>(model.width) / static_cast<float>(cw);
  const float fy = static_cast<float>(model.height) / static_cast<float>(ch);
  if (model.viewMode == kViewStretch) {
    scale = {fx, fy};
  } else if (model.viewMode == kViewFit) {
    const float fit = fy < fx ? fy : fx;
    scale = {fit, fit};
  }
  return scale;
}

}  // namespace

CGUICGBoxView::CGUICGBoxView(const GUIViewContext& context) : CGUIViewBase(kCGBox, context, 1) {}

void CGUICGBoxView::Rebuild(bool) {
  const CGUICGBoxModel& model = *ModelAs<CGUICGBoxModel>();
  ApplyToParts(model);
  Build(model);
}

void CGUICGBoxView::ApplyToParts(const CGUICGBoxModel& model) {
  partsengine::CParts* part = PartOf(Part(0));
  if (part == nullptr) return;
  // Fitted, the CG is centred on the box's middle.
  const bool fit = model.viewMode == kViewFit;
  part->SetOriginMode(fit ? kOriginCentre : kOriginTopLeft);
  offsetX_ = fit ? model.width / 2 : 0;
  offsetY_ = fit ? model.height / 2 : 0;
  const Scale scale = ScaleOf(model);
  part->SetMagX(scale.x);
  part->SetMagY(scale.y);
  part->SetClickable(true);
  part->SetPos(model.x + offsetX_, model.y + offsetY_);
  part->SetZ(model.z);
  part->SetAlpha(model.alpha);
  part->SetShow(model.show);
  part->SetDrag(model.drag);
  part->SetAddColor(model.addR, model.addG, model.addB);
  part->SetMultiplyColor(model.mulR, model.mulG, model.mulB);
}

void CGUICGBoxView::Build(const CGUICGBoxModel& model) {
  const int32_t part = Part(0);
  if (part <= 0) return;
  if (model.cgName.empty() && model.width >= 1 && model.height >= 1) {
    GUIBridge::ClearPartProcess(part, 1);
    GUIBridge::AddPartCreate(part, model.width, model.height);
    GUIBridge::AddPartFillWhite(part, model.width, model.height);
    GUIBridge::BuildPart(1, part);
    return;
  }
  // An empty name takes the CG away.
  GUIBridge::SetPartStateCG(part, model.cgName, 1);
  GUIBridge::SetPartCGArea(part, model.width, model.height);
  // The fitting modes scale the whole CG: no cut.
  if (model.viewMode != kViewCut) GUIBridge::SetPartCGArea(part, 0, 0);
}

void CGUICGBoxView::SetFocus() {
  CGUIViewBase::SetFocus();
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

void CGUICGBoxView::OnDrag(int32_t number, int32_t x, int32_t y) {
  CGUICGBoxModel* model = ModelAs<CGUICGBoxModel>();
  // The write-back goes through the manager's model, so a view without one stays out.
  if (model == nullptr || Manager() == nullptr) return;
  if (partsengine::CParts* part = PartOf(Part(0)))
    model->SetPos(part->GetX() - offsetX_, part->GetY() - offsetY_);
  CGUIViewBase::OnDrag(number, x, y);
}

}  // namespace guiengine
