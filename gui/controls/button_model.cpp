/*
 * Binds a button's own fields to the shared labelled-model helpers: the setters return the
 * helper's result, SetCGName passes cgStates along with the suffix table, and Save and Load name
 * the same four flags.
 */
#include "gui/controls/button_model.h"

#include "gui/controls/labelled_model_fields.h"
#include "gui/message_texts.h"

namespace guiengine {
namespace {

namespace m = messages::gui;

// ORDER: the suffixes follow the model's look order.
constexpr const char* kSuffixes[CGUIButtonModel::kLookCount] = {
    m::kSuffixNormal, m::kSuffixOnCursor, m::kSuffixPressed, m::kSuffixDisabled};

}  // namespace

bool CGUIButtonModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUIButtonModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

bool CGUIButtonModel::SetCGName(std::string_view name) {
  return ChangeGUICGStates(*this, name, cgStates, kSuffixes);
}

void CGUIButtonModel::Save(fileimage::CFileImageMaker& maker) const {
  SaveGUILabelledRecord(*this, {show, drag, enable, pixelDecide}, maker);
}

bool CGUIButtonModel::Load(common::FileImageCursor& cursor) {
  // The flags must stay in Save's order: with two swapped here, one would load the other's stored
  // value.
  return LoadGUILabelledRecord(*this, {&show, &drag, &enable, &pixelDecide}, cursor);
}

}  // namespace guiengine
