/*
 * Decides whether a screen point lies on a content that is not drawn, by mapping the point back to
 * a pixel of the content. The base class does the geometry from the placement and the clipped
 * surface area, then asks the derived class through HitAt. The rectangle accepts what it is asked,
 * while the CG reads a mask that SetCG copied from the image's alpha. Each Load reads its values
 * in the order Save wrote them.
 */
#include "parts/contents/detection_sprite.h"

#include <cmath>

namespace partsengine {
namespace {

struct Point {
  float x;
  float y;
};

float Cross(Point a, Point b) {
  return a.x * b.y - a.y * b.x;
}
Point Minus(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}
int32_t Trunc(float value) {
  return static_cast<int32_t>(std::trunc(value));
}

constexpr float kEpsilon = 0.0001f;

}  // namespace

bool CDetectionSprite::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool) {
  const int32_t W = AreaWidth(), H = AreaHeight();
  const SurfaceArea visible = ClipSurfaceArea(area_, W, H);
  const int32_t w = visible.width, h = visible.height;
  // With an identity placement the point minus the anchored origin is already the pixel: origin
  // 100 and width 40 turn px 100 to 139 into lx 0 to 39.
  if (at.IsIdentity()) {
    const int32_t lx = px - at.OriginX(w);
    const int32_t ly = py - at.OriginY(h);
    return lx >= 0 && lx < w && ly >= 0 && ly < h && HitAt(lx, ly);
  }
  if (w < 1 || h < 1) return false;
  float c[24];
  MakeTransformCorners(projection_, visible, at, c);
  const Point tl{c[0], c[1]}, tr{c[6], c[7]}, bl{c[12], c[13]}, br{c[18], c[19]};
  // Twice the areas of the two triangles, positive when the corners run clockwise on screen. A 10
  // by 10 square gives 100 for both. The divisions by a below rely on the check that follows.
  const float a = Cross(Minus(tr, tl), Minus(bl, tl));
  const float b = Cross(Minus(br, tr), Minus(bl, tr));
  // Seen from its back, or collapsed.
  if (!(a >= kEpsilon && b >= kEpsilon)) return false;
  const float minX = std::fmin(std::fmin(tl.x, tr.x), std::fmin(bl.x, br.x));
  const float maxX = std::fmax(std::fmax(tl.x, tr.x), std::fmax(bl.x, br.x));
  const float minY = std::fmin(std::fmin(tl.y, tr.y), std::fmin(bl.y, br.y));
  const float maxY = std::fmax(std::fmax(tl.y, tr.y), std::fmax(bl.y, br.y));
  // Left and top edges count, right and bottom do not: minX 10.6 and maxX 20.3 accept px 10 to 19.
  if (px < Trunc(minX) || px >= Trunc(maxX) || py < Trunc(minY) || py >= Trunc(maxY)) {
    return false;
  }
  const Point p{static_cast<float>(px), static_cast<float>(py)};
  // For such a rectangle the box test is enough. The edge tests would drop px 10 for an edge at
  // 10.6, though the box accepts it.
  const bool aligned = Trunc(tl.x) == Trunc(bl.x) && Trunc(tr.x) == Trunc(br.x) &&
                       Trunc(tl.y) == Trunc(tr.y) && Trunc(bl.y) == Trunc(br.y);
  // Barycentric weights times a. In a 10 by 10 square at the origin, p (5, 2) gives 50 and 20, so
  // bTR is 0.5, bBL 0.2 and bTL 0.3.
  const float weightTR = Cross(Minus(p, tl), Minus(bl, tl));
  const float weightBL = Cross(Minus(tr, tl), Minus(p, tl));
  if (!aligned && (weightTR < 0 || weightBL < 0 || Cross(Minus(p, bl), Minus(br, bl)) < 0 ||
                   Cross(Minus(br, tr), Minus(p, tr)) < 0)) {
    return false;
  }
  const float bTR = weightTR / a, bBL = weightBL / a, bTL = 1.0f - bTR - bBL;
  const float zTL = c[2], zTR = c[8], zBL = c[14], zBR = c[20];
  const float wTL = c[3], wTR = c[9], wBL = c[15];
  float u = 0, v = 0;
  // Corners at different depths need a perspective divide. Halfway between tl with w 1 and tr with
  // w 2, a width of 100 gives q 0.75 and u 33.3, not 50.
  if (std::fabs(zTL - zTR) >= kEpsilon || std::fabs(zTL - zBL) >= kEpsilon ||
      std::fabs(zTL - zBR) >= kEpsilon) {
    const float q = bTL / wTL + bTR / wTR + bBL / wBL;
    u = (bTR * static_cast<float>(w) / wTR) / q;
    v = (bBL * static_cast<float>(h) / wBL) / q;
  } else {
    u = bTR * static_cast<float>(w);
    v = bBL * static_cast<float>(h);
  }
  // Kept in range before the cast: a near-degenerate w can blow them up.
  int32_t iu = std::isfinite(u) ? Trunc(std::fmax(std::fmin(u, static_cast<float>(W)), -1.0f)) : 0;
  int32_t iv = std::isfinite(v) ? Trunc(std::fmax(std::fmin(v, static_cast<float>(H)), -1.0f)) : 0;
  if (iu > W - 1) iu = W - 1;
  if (iv > H - 1) iv = H - 1;
  if (iu <= 0) iu = 0;
  if (iv <= 0) iv = 0;
  return HitAt(iu, iv);
}

// Anchored by the clipped size, as in IsPointInAt, so both agree on where the content begins.
int32_t CDetectionSprite::OriginXAt(const PartsPlacement& at) {
  return at.OriginX(ClipSurfaceArea(area_, AreaWidth(), AreaHeight()).width);
}

int32_t CDetectionSprite::OriginYAt(const PartsPlacement& at) {
  return at.OriginY(ClipSurfaceArea(area_, AreaWidth(), AreaHeight()).height);
}

bool CRectangleDetectionSprite::Save(fileimage::CFileImageMaker& maker) {
  for (int32_t value : {width_, height_, area_.x, area_.y, area_.width, area_.height}) {
    maker.WriteInt32(value);
  }
  return true;
}

bool CRectangleDetectionSprite::Load(common::FileImageCursor& cursor) {
  int32_t v[6];
  for (int32_t& value : v) {
    if (!cursor.ReadInt32(value)) return false;
  }
  width_ = v[0];
  height_ = v[1];
  area_ = {v[2], v[3], v[4], v[5]};
  return true;
}

bool CCGDetectionSprite::HitAt(int32_t u, int32_t v) const {
  // The product is taken in 64 bits so that it cannot overflow. An empty mask has no valid index
  // and so misses everywhere.
  const int64_t index = static_cast<int64_t>(v) * maskWidth_ + u;
  return index >= 0 && static_cast<uint64_t>(index) < mask_.size() &&
         mask_[static_cast<size_t>(index)] != 0;
}

bool CCGDetectionSprite::SetCG(const std::string& name) {
  if (name == name_) return true;
  mask_.clear();
  SpriteHandle temporary(context_);
  if (!temporary.SetCG(name)) {
    temporary.Delete();
    name_.clear();
    return false;
  }
  int32_t width = 0, height = 0;
  if (temporary.HasSprite()) {
    SpriteEngineBridge::GetSpriteSize(temporary.Number(), &width, &height);
  }
  maskWidth_ = width;
  maskHeight_ = height;
  changed_ = true;
  ISurface* surface =
      temporary.HasSprite() ? SpriteEngineBridge::GetSpriteSurface(temporary.Number()) : nullptr;
  if (surface != nullptr && surface->HasAlpha() && width > 0 && height > 0) {
    const bool plane = surface->GetSecondPlaneAddress(0, 0) != nullptr;
    const int32_t sw = surface->GetWidth(), sh = surface->GetHeight();
    // Zero is a miss, so pixels beyond the surface stay misses. Rows are packed without padding,
    // as HitAt expects: at width 40, pixel (5, 2) is entry 85.
    mask_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height && y < sh; ++y) {
      uint8_t* out = &mask_[static_cast<size_t>(y) * static_cast<size_t>(width)];
      if (plane) {
        const uint8_t* row = surface->GetSecondPlaneAddress(0, y);
        for (int32_t x = 0; x < width && x < sw; ++x) out[x] = row[x];
      } else {
        const uint8_t* row = surface->GetPixelAddress(0, y);
        for (int32_t x = 0; x < width && x < sw; ++x) out[x] = row[x * 4 + 3];
      }
    }
  }
  name_ = name;
  temporary.Delete();
  return true;
}

void CCGDetectionSprite::SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  const SurfaceArea area{x, y, width, height};
  if (area == area_) return;
  area_ = area;
  changed_ = true;
}

bool CCGDetectionSprite::Save(fileimage::CFileImageMaker& maker) {
  maker.WriteCString(name_);
  for (int32_t value : {area_.x, area_.y, area_.width, area_.height}) maker.WriteInt32(value);
  return true;
}

bool CCGDetectionSprite::Load(common::FileImageCursor& cursor) {
  std::string name;
  int32_t v[4];
  if (!cursor.ReadCString(name)) return false;
  for (int32_t& value : v) {
    if (!cursor.ReadInt32(value)) return false;
  }
  // Reached only once the name and all four values are read, so a short record changes nothing.
  SetSurfaceArea(v[0], v[1], v[2], v[3]);
  SetCG(name);
  return true;
}

}  // namespace partsengine
