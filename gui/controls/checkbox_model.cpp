/*
 * Gives the check box its position, font and CG names, and its saved record, by handing the
 * model's fields to helpers shared with other controls.
 */
#include "gui/controls/checkbox_model.h"

#include "gui/controls/labelled_model_fields.h"
#include "gui/message_texts.h"

namespace guiengine {
namespace {

namespace m = messages::gui;

// ORDER: the suffixes follow the model's look order.
constexpr const char* kCheckBoxSuffixes[CGUICheckBoxModel::kLookCount] = {
    m::kSuffixNormal,        m::kSuffixOnCursor,        m::kSuffixPressed,
    m::kSuffixCheckedNormal, m::kSuffixCheckedOnCursor, m::kSuffixCheckedPressed};

}  // namespace

bool CGUICheckBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUICheckBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

// Fills cgStates with one name per suffix; the view later picks from them by look index.
bool CGUICheckBoxModel::SetCGName(std::string_view name) {
  return ChangeGUICGStates(*this, name, cgStates, kCheckBoxSuffixes);
}

// The flags must stand in the same order here and in Load, or a saved checked state would come
// back as another flag.
void CGUICheckBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  SaveGUILabelledRecord(*this, {show, drag, checked}, maker);
}

bool CGUICheckBoxModel::Load(common::FileImageCursor& cursor) {
  return LoadGUILabelledRecord(*this, {&show, &drag, &checked}, cursor);
}

}  // namespace guiengine
