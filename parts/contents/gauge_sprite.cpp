/*
 * Shows a fraction of one CG by shrinking the sprite's source area. The setters store the name,
 * rate and area and raise changed_ on a difference; BuildAt later turns them into a cut with the
 * help of Cut. An identity placement moves a plain rectangle, any other projects four corners into
 * a textured quad. In both cases the origin comes from the uncut area, so the gauge does not shift
 * as its value changes.
 */
#include "parts/contents/gauge_sprite.h"

#include "sprite/sprite_record.h"

namespace partsengine {

bool CGaugeSprite::SetCG(const std::string& name) {
  if (name == name_) return true;
  // The sprite is tried first and the name stored after, so name_ keeps naming the last CG that
  // was set.
  if (!sprite_.SetCG(name)) return false;
  name_ = name;
  changed_ = true;
  return true;
}

void CGaugeSprite::SetRate(float value, float maximum) {
  if (value == value_ && maximum == maximum_) return;
  value_ = value;
  maximum_ = maximum;
  changed_ = true;
}

void CGaugeSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  const SurfaceArea area{x, y, width, height};
  if (area == area_) return;
  area_ = area;
  changed_ = true;
}

int32_t CGaugeSprite::Cut(int32_t full) const {
  // A maximum of 0 or less shows nothing, in the corners as in the area.
  if (!(maximum_ > 0)) return 0;
  // A full gauge skips the float arithmetic, so no pixel is lost to rounding.
  if (value_ == maximum_) return full;
  float r = value_ > 0 ? value_ : 0;
  if (r > maximum_) r = maximum_;
  // The fraction of a pixel is dropped: a full size of 100 with value 50 and maximum 150 gives 33.
  return static_cast<int32_t>(static_cast<float>(full) * r / maximum_);
}

void CGaugeSprite::BuildAt(const PartsPlacement& at) {
  if (!sprite_.HasSprite()) return;
  const SurfaceArea v = Visible();
  const bool empty = v.width <= 0 || v.height <= 0;
  const int32_t c = empty ? 0 : Cut(vertical_ ? v.height : v.width);
  if (vertical_) {
    // With a height of 200 and a cut of 60, the source starts 140 rows down and is 60 rows high.
    sprite_.SetSurfaceArea(v.x, v.y + v.height - c, v.width, c);
  } else {
    sprite_.SetSurfaceArea(v.x, v.y, c, v.height);
  }
  const int32_t drop = vertical_ ? v.height - c : 0;  // the cut part stays at the bottom
  if (at.IsIdentity()) {
    sprite_.SetTransformMode(fenno::kTransformRect);
    sprite_.SetPos(at.OriginX(v.width), at.OriginY(v.height) + drop);
    return;
  }
  if (v.width < 1 || v.height < 1) return;
  const float w = static_cast<float>(v.width), h = static_cast<float>(v.height);
  const float cut = static_cast<float>(c), top = static_cast<float>(drop);
  const float ox = OriginOffsetX(at.originMode, w), oy = OriginOffsetY(at.originMode, h);
  const float u0 = static_cast<float>(v.x), v0 = static_cast<float>(v.y);
  const float right = vertical_ ? w : cut;
  // Corners run top left, top right, bottom left, bottom right. The texture points below use the
  // same order and the same top and right, so the image is cut rather than squeezed.
  const float offsets[4][2] = {
      {ox, oy + top}, {ox + right, oy + top}, {ox, oy + h}, {ox + right, oy + h}};
  const float tex[4][2] = {
      {u0, v0 + top}, {u0 + right, v0 + top}, {u0, v0 + h}, {u0 + right, v0 + h}};
  float corners[24];
  for (int i = 0; i < 4; ++i) {
    const ProjectedPoint p = ProjectSpritePoint(projection_, offsets[i][0], offsets[i][1], at.magX,
                                                at.magY, at.rotX, at.rotY, at.rotZ);
    // Each corner takes six floats: projected x, y, z and w, then the source position in pixels.
    float* corner = corners + i * 6;
    corner[0] = static_cast<float>(at.x) + p.x;
    corner[1] = static_cast<float>(at.y) + p.y;
    corner[2] = p.z;
    corner[3] = p.w;
    corner[4] = tex[i][0];
    corner[5] = tex[i][1];
  }
  sprite_.SetTransformMode(fenno::kTransformQuad);
  sprite_.SetTransform(corners);
}

bool CGaugeSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  maker.WriteFloat(value_);
  maker.WriteFloat(maximum_);
  maker.WriteInt32(area_.x);
  maker.WriteInt32(area_.y);
  maker.WriteInt32(area_.width);
  maker.WriteInt32(area_.height);
  return true;
}

bool CGaugeSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  float value = 0, maximum = 0;
  SurfaceArea area;
  if (!cursor.ReadCString(name) || !cursor.ReadFloat(value) || !cursor.ReadFloat(maximum) ||
      !cursor.ReadInt32(area.x) || !cursor.ReadInt32(area.y) || !cursor.ReadInt32(area.width) ||
      !cursor.ReadInt32(area.height)) {
    return false;
  }
  SetSurfaceArea(area.x, area.y, area.width, area.height);
  if (!SetCG(name)) return false;
  // The rate is applied last, so a CG that cannot be set leaves the old value and maximum.
  SetRate(value, maximum);
  return true;
}

}  // namespace partsengine
