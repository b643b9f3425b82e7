/*
 * Wraps one flat animation document in a view and feeds it the part's placement, colours and
 * clock. LoadName binds the document, the setters and BuildAt write into view_.settings, and
 * ClearChanged runs view_.Update before it drops changed_. A new name, an accepted area or a
 * restore raises changed_, while the colour setters and BuildAt leave it alone. Without a document
 * the size is 0 by 0.
 */
#include "parts/contents/flat_sprite.h"

namespace partsengine {

CFlatSprite::CFlatSprite(const SpriteHandleContext& context, flatfiles::FlatAnimationEngine* engine,
                         PartsSoundPool* soundPool)
    : engine_(engine), view_(context, soundPool) {}

bool CFlatSprite::LoadName(const std::string& name) {
  if (engine_ == nullptr) return false;
  if (name == name_) return true;
  if (name.empty()) {
    view_.Reset();
  } else {
    CFlatData* document = engine_->Load(name);
    if (document == nullptr) return false;
    view_.Bind(document);
    // The reference that Load handed out is given up after Bind, so the view has taken the
    // document before this method lets go of it.
    document->Release();
  }
  name_ = name;
  changed_ = true;
  return true;
}

void CFlatSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  area_ = {x, y, width, height};
  FlatViewSettings& s = view_.settings;
  s.rectX = x, s.rectY = y, s.rectWidth = width, s.rectHeight = height;
  changed_ = true;
}

void CFlatSprite::ClearChanged() {
  view_.Update();
  changed_ = false;
}

void CFlatSprite::BuildAt(const PartsPlacement& at) {
  FlatViewSettings& s = view_.settings;
  s.x = at.x, s.y = at.y;
  // The anchor moves the document so its top-left lands where GetOriginX and
  // GetOriginY report, as with the other kinds.
  s.anchorX = -OriginOffsetX(at.originMode, GetWidth());
  // The sign flips because the anchor is a point in the document and the offset a shift of it: an
  // offset of -50 becomes an anchor of 50.
  s.anchorY = -OriginOffsetY(at.originMode, GetHeight());
  s.scaleX = at.magX, s.scaleY = at.magY;
  s.rotateX = at.rotX, s.rotateY = at.rotY, s.rotateZ = at.rotZ;
}

void CFlatSprite::SetAddColor(int32_t r, int32_t g, int32_t b) {
  view_.settings.addR = r, view_.settings.addG = g, view_.settings.addB = b;
}

void CFlatSprite::SetMultiplyColor(int32_t r, int32_t g, int32_t b) {
  view_.settings.mulR = r, view_.settings.mulG = g, view_.settings.mulB = b;
}

void CFlatSprite::CollectSpriteNumbers(std::vector<int32_t>& numbers) {
  if (view_.HasPlayer()) view_.CollectSpriteNumbers(numbers);
}

int32_t CFlatSprite::GetWidth() {
  return view_.Document() != nullptr ? view_.Document()->DocumentWidth() : 0;
}

int32_t CFlatSprite::GetHeight() {
  return view_.Document() != nullptr ? view_.Document()->DocumentHeight() : 0;
}

bool CFlatSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CFlatSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  SurfaceArea area;
  if (!cursor.ReadCString(name) || !cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) ||
      !cursor.ReadInt32(area.width) || !cursor.ReadInt32(area.height)) {
    return false;
  }
  if (!LoadName(name)) return false;
  // The area follows the name, so a document that fails to load leaves the old area in place.
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  // A restored animation shows its last frame.
  if (view_.HasPlayer()) view_.GoFinalFrame();
  // LoadName returns early for the name already held, so a successful restore raises the flag
  // itself.
  changed_ = true;
  return true;
}

}  // namespace partsengine
