#include "app/composition_overlay.h"

#include <algorithm>
#include <cstdlib>

#include "app/input_devices.h"
#include "graphics/surface/surface_factory.h"
#include "gui/base/bridge.h"
#include "gui/base/text.h"
#include "gui/base/view_base.h"
#include "parts/contents/content_kind.h"
#include "parts/contents/text_sprite.h"
#include "parts/parts.h"
#include "parts/parts_engine.h"
#include "parts/parts_list.h"

namespace trov0 {

namespace {

// The composition as far as `visible` pixels of the view show it: the characters up
// to the first that reaches the edge. The ground behind the text is one surface as
// wide as the text, and one wider than the widest texture is refused: a long
// composition then showed no ground and no segment at all.
std::string VisiblePart(const std::string& text, const partsengine::TextFont& font,
                        int64_t visible) {
  const int64_t widest = surfacefactory::kMaxRequestedSide;
  const int64_t edge = std::min(visible, widest);
  if (guiengine::MeasureGUIText(text, font).width <= edge) return text;
  int64_t width = 0;
  size_t end = 0;
  while (end < text.size() && width < edge) {
    const size_t length =
        guiengine::IsSJISLeadByte(static_cast<uint8_t>(text[end])) && end + 1 < text.size() ? 2 : 1;
    const int64_t next = width + guiengine::MeasureGUIText(text.substr(end, length), font).width;
    if (next > widest) break;
    width = next;
    end += length;
  }
  return text.substr(0, end);
}

}  // namespace

CCompositionOverlay::~CCompositionOverlay() {
  // The parts engine may be gone already; only a part it still has is given back.
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  if (engine != nullptr && Owned(engine->PartsList())) list_->ReleaseParts(number_);
}

bool CCompositionOverlay::Owned(const partsengine::CPartsList* list) const {
  return number_ > 0 && list != nullptr && list == list_ && list->FindParts(number_) == part_;
}

void CCompositionOverlay::Hide() {
  if (number_ > 0 && list_ != nullptr && list_->FindParts(number_) == part_)
    list_->ReleaseParts(number_);
  list_ = nullptr;
  part_ = nullptr;
  number_ = -1;
  text_.clear();
  visible_ = 0;
  mark_ = {};
}

void CCompositionOverlay::Update(const CInputString& input,
                                 const platform::Composition& composition, bool boxDraws,
                                 int32_t viewWidth, int32_t viewHeight) {
  partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
  partsengine::CPartsList* list = engine != nullptr ? engine->PartsList() : nullptr;
  if (number_ > 0 && !Owned(list)) {
    // Released with every other part: the number may be someone else's now.
    list_ = nullptr;
    part_ = nullptr;
    number_ = -1;
  }
  const int64_t width = int64_t{viewWidth} - input.ViewX();
  const int64_t height = int64_t{viewHeight} - input.ViewY();
  const bool wanted = !composition.text.empty() && !boxDraws &&
                      (input.IsActive() || input.IsImeOpen()) && list != nullptr && width > 0 &&
                      height > 0;
  if (!wanted) {
    Hide();
    return;
  }
  if (number_ < 0) {
    number_ = list->GetFreeSystemPartsNumberNotSaved();
    part_ = number_ > 0 ? list->GetParts(number_) : nullptr;
    list_ = list;
    if (part_ == nullptr) {
      Hide();
      return;
    }
  }
  partsengine::CSprite* content =
      part_->GetContentOfKind(1, partsengine::kContentText, &guiengine::MakeTextContent);
  if (content == nullptr) return;
  auto& text = *static_cast<partsengine::CTextSprite*>(content);

  // The size the script gave (a character height), kept inside the view.
  const int32_t size = static_cast<int32_t>(
      std::clamp<int64_t>(std::abs(int64_t{input.FontSize()}), 1, std::max(viewHeight, 1)));
  const partsengine::TextFont font = partsengine::MakeTextFont(
      guiengine::GUIFontTypeOfFace(input.FaceName()), size, 0, 0, 0, 0, 0, 0, 0, 0);
  if (text_ != composition.text || !partsengine::TextFontEquals(font, font_) || width != visible_ ||
      !text.HasContent()) {
    text.SetFont(font);
    text.ClearSegments();
    text.ClearText();
    text.AddText(VisiblePart(composition.text, font, width));
    text_ = composition.text;
    font_ = font;
    visible_ = width;
    mark_ = {};
  }
  const guiengine::GUICompositionMark mark =
      guiengine::MarkComposition(composition, 0, kSegment[0], kSegment[1], kSegment[2]);
  if (mark != mark_) {
    text.ClearHighlight();
    guiengine::HighlightComposition(text, mark);
    mark_ = mark;
  }
  const partsengine::SurfaceArea& area = text.Area();
  const auto w = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
  const auto h = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
  if (area.x != 0 || area.y != 0 || area.width != w || area.height != h)
    text.SetSurfaceArea(0, 0, w, h);
  part_->SetPos(input.ViewX(), input.ViewY());
  part_->SetZ(kZ);
  part_->SetShow(true);
}

}  // namespace trov0
