#include "parts/contents/content_kind.h"

#include <algorithm>
#include <cmath>

#include "parts/contents/cg_sprite.h"
#include "parts/contents/construction_sprite.h"
#include "parts/contents/detection_sprite.h"
#include "parts/contents/flash_sprite.h"
#include "parts/contents/flat_sprite.h"
#include "parts/contents/gauge_sprite.h"
#include "parts/contents/loop_cg_sprite.h"
#include "parts/contents/numeral_sprite.h"
#include "parts/contents/text_sprite.h"
#include "sprite/sprite_record.h"

namespace partsengine {

CSprite* MakeContentOfKind(int32_t kind, const SpriteHandleContext& context,
                           const PartsProjection* projection, const ContentKindServices& services) {
  switch (kind) {
    case kContentCG:
      return new CCGSprite(context, projection);
    case kContentLoopCG:
      return new CLoopCGSprite(context, projection);
    case kContentText:
      return new CTextSprite(context);
    case kContentHGauge:
      return new CHGaugeSprite(context, projection);
    case kContentVGauge:
      return new CVGaugeSprite(context, projection);
    case kContentNumeral:
      return new CNumeralSprite(context);
    case kContentRectangleDetection:
      return new CRectangleDetectionSprite(projection);
    case kContentFlash:
      if (services.soundPool == nullptr) return nullptr;
      return new CFlashSprite(context, *services.soundPool, services.flash, services.decompressor);
    case kContentConstruction:
      return new CConstructionSprite(context, projection);
    case kContentCGDetection:
      return new CCGDetectionSprite(context, projection);
    case kContentFlat:
      return new CFlatSprite(context, services.flat, services.soundPool);
    default:
      return nullptr;
  }
}

int32_t OriginOffsetX(int32_t mode, int32_t width) {
  switch (mode) {
    case 2:
    case 5:
    case 8:
      return -(width / 2);
    case 3:
    case 6:
    case 9:
      return -width;
    default:
      return 0;
  }
}

int32_t OriginOffsetY(int32_t mode, int32_t height) {
  switch (mode) {
    case 4:
    case 5:
    case 6:
      return -(height / 2);
    case 7:
    case 8:
    case 9:
      return -height;
    default:
      return 0;
  }
}

float OriginOffsetX(int32_t mode, float width) {
  switch (mode) {
    case 2:
    case 5:
    case 8:
      return -width * 0.5f;
    case 3:
    case 6:
    case 9:
      return -width;
    default:
      return 0;
  }
}

float OriginOffsetY(int32_t mode, float height) {
  switch (mode) {
    case 4:
    case 5:
    case 6:
      return -height * 0.5f;
    case 7:
    case 8:
    case 9:
      return -height;
    default:
      return 0;
  }
}

SurfaceArea ClipSurfaceArea(const SurfaceArea& area, int32_t width, int32_t height) {
  if (area.width <= 0 && area.height <= 0) return {0, 0, width, height};
  const int32_t x = std::max(area.x, 0);
  const int32_t y = std::max(area.y, 0);
  const int32_t w = width < area.width + x ? width - x : area.width;
  const int32_t h = height < area.height + y ? height - y : area.height;
  return {x, y, w, h};
}

namespace {

bool WholeTurn(float degrees) {
  return degrees == std::trunc(degrees) && std::fmod(degrees, 360.0f) == 0.0f;
}

}  // namespace

bool IsIdentityTransform(float magX, float magY, float rotX, float rotY, float rotZ) {
  return magX == 1.0f && magY == 1.0f && WholeTurn(rotX) && WholeTurn(rotY) && WholeTurn(rotZ);
}

void MakeTransformCorners(const PartsProjection* projection, const SurfaceArea& visible,
                          const PartsPlacement& at, float out[24]) {
  const float w = static_cast<float>(visible.width), h = static_cast<float>(visible.height);
  const float ox = OriginOffsetX(at.originMode, w), oy = OriginOffsetY(at.originMode, h);
  const float offsets[4][2] = {{ox, oy}, {ox + w, oy}, {ox, oy + h}, {ox + w, oy + h}};
  const float u0 = static_cast<float>(visible.x), v0 = static_cast<float>(visible.y);
  const float tex[4][2] = {{u0, v0}, {u0 + w, v0}, {u0, v0 + h}, {u0 + w, v0 + h}};
  for (int i = 0; i < 4; ++i) {
    const ProjectedPoint p = ProjectSpritePoint(projection, offsets[i][0], offsets[i][1], at.magX,
                                                at.magY, at.rotX, at.rotY, at.rotZ);
    float* corner = out + i * 6;
    corner[0] = static_cast<float>(at.x) + p.x;
    corner[1] = static_cast<float>(at.y) + p.y;
    corner[2] = p.z;
    corner[3] = p.w;
    corner[4] = tex[i][0];
    corner[5] = tex[i][1];
  }
}

void PlaceSprite(SpriteHandle& sprite, const PartsProjection* projection,
                 const SurfaceArea& visible, const PartsPlacement& at) {
  if (at.IsIdentity()) {
    sprite.SetTransformMode(fenno::kTransformRect);
    sprite.SetPos(at.OriginX(visible.width), at.OriginY(visible.height));
    return;
  }
  if (visible.width < 1 || visible.height < 1) return;
  sprite.SetTransformMode(fenno::kTransformQuad);
  float corners[24];
  MakeTransformCorners(projection, visible, at, corners);
  sprite.SetTransform(corners);
}

}  // namespace partsengine
