/*
 * Carries the label model over to its one part and brings dragging back. Rebuild sets the part's
 * place and flags, then its text; both steps quietly do nothing when the part or its text cannot
 * be had.
 */
#include "gui/controls/label_view.h"

#include "gui/base/bridge.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts_list.h"

namespace guiengine {

CGUILabelView::CGUILabelView(const GUIViewContext& context) : CGUIViewBase(kLabel, context, 1) {}

void CGUILabelView::Rebuild(bool) {
  const CGUILabelModel& model = *ModelAs<CGUILabelModel>();
  ApplyToParts(model);
  ApplyText(model);
}

void CGUILabelView::ApplyToParts(const CGUILabelModel& model) {
  partsengine::CParts* part = PartOf(Part(0));
  if (part == nullptr) return;
  part->SetClickable(true);
  part->SetPos(model.x, model.y);
  part->SetZ(model.z);
  part->SetAlpha(model.alpha);
  part->SetShow(model.show);
  part->SetDrag(model.drag);
}

void CGUILabelView::ApplyText(const CGUILabelModel& model) {
  partsengine::CTextSprite* text = TextOf(Part(0));
  if (text == nullptr) return;
  // The font first: the text is laid out in the font current when it is set.
  text->SetFont(model.font);
  GUIBridge::SetPartText(Part(0), model.text);
  // Fetched again: the text went in through the parts engine's own function.
  text = TextOf(Part(0));
  if (text == nullptr) return;
  // Without clipping the area goes back to four zeros, which undoes an earlier cut. With clipping
  // on, a negative width or height makes no call at all.
  if (!model.clip) {
    text->SetSurfaceArea(0, 0, 0, 0);
  } else if (model.width >= 0 && model.height >= 0) {
    text->SetSurfaceArea(0, 0, model.width, model.height);
  }
}

void CGUILabelView::SetFocus() {
  CGUIViewBase::SetFocus();
  if (IGUIModel* model = Model()) model->SetChanged(true);
}

void CGUILabelView::OnDrag(int32_t number, int32_t x, int32_t y) {
  CGUILabelModel* model = ModelAs<CGUILabelModel>();
  if (model == nullptr) return;
  // SetPos marks the model changed only when the part's position differs from the stored one.
  if (partsengine::CParts* part = PartOf(Part(0))) model->SetPos(part->GetX(), part->GetY());
  CGUIViewBase::OnDrag(number, x, y);
}

}  // namespace guiengine
