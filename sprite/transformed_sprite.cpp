#include "sprite/transformed_sprite.h"

#include <algorithm>

#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"

namespace fenno {

namespace {

void OffsetCorners(const CSpriteLook& look, int32_t offsetX, int32_t offsetY,
                   QuadCorner corners[4]) {
  const float ox = static_cast<float>(offsetX);
  const float oy = static_cast<float>(offsetY);
  for (int k = 0; k < 4; ++k) {
    const SpriteCorner& c = look.corners[k];
    corners[k] = {c.x + ox, c.y + oy, c.z, c.w};
  }
}

// The corners are the look's, already moved by the view.
int32_t QuadKey(const CSpriteRecord& record, const CSpriteLook& look, const QuadCorner corners[4],
                bool sse2) {
  const uint32_t mul = 0xFF000000u | (uint32_t(look.multiplyColor[0] & 255) << 16) |
                       (uint32_t(look.multiplyColor[1] & 255) << 8) |
                       uint32_t(look.multiplyColor[2] & 255);
  const uint32_t add = (uint32_t(look.addColor[3] & 255) << 24) |
                       (uint32_t(look.addColor[0] & 255) << 16) |
                       (uint32_t(look.addColor[1] & 255) << 8) | uint32_t(look.addColor[2] & 255);
  int32_t key = QuadShapeKey(corners);
  if (mul != 0xFFFFFFFFu || add != 0) key |= kQuadModulate;
  if (look.textureFilter == 1) key |= kQuadFilter;
  if (sse2) key |= kQuadSSE2;
  // Any rate from 255 up is the full rate.
  if (record.blendRate < 255) key |= kQuadRate;
  if (record.surface != nullptr && record.surface->HasAlpha()) key |= kQuadSourceAlpha;
  return key;
}

}  // namespace

int32_t QuadRoutineKey(const CSpriteRecord& record, bool sse2, int32_t viewX, int32_t viewY) {
  const CSpriteLook& look = record.Look();
  QuadCorner corners[4];
  OffsetCorners(look, viewX, viewY, corners);
  return QuadKey(record, look, corners, sse2);
}

QuadShape PrepareQuad(const CSpriteRecord& record, int32_t offsetX, int32_t offsetY) {
  QuadShape q;
  const CSpriteLook& look = record.Look();
  OffsetCorners(look, offsetX, offsetY, q.corners);
  for (int k = 0; k < 3; ++k) {
    q.u[k] = look.texCoords[k].u;
    q.v[k] = look.texCoords[k].v;
  }
  const int32_t shape = QuadShapeKey(q.corners);
  q.perspective = (shape & kQuadPerspective) != 0;
  q.rotated = (shape & kQuadRotated) != 0;
  return q;
}

void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY) {
  DrawTransformedSprite(renderer, target, clip, record, viewX, viewY, QuadPath::kSimd);
}

void DrawTransformedSprite(CSoftwareRenderer& renderer, ISurface* target, const SpriteRect& clip,
                           const CSpriteRecord& record, int32_t viewX, int32_t viewY,
                           QuadPath path) {
  ISurface* source = record.surface;
  if (source == nullptr || target == nullptr || record.blendRate <= 0) return;
  if (target->GetBitsPerPixel() != 32 || source->GetBitsPerPixel() != 32) return;
  const int64_t width = target->GetWidth();
  const int64_t height = target->GetHeight();
  const int64_t left = std::max<int64_t>(clip.x, 0);
  const int64_t top = std::max<int64_t>(clip.y, 0);
  const int64_t right = std::min<int64_t>(int64_t{clip.x} + clip.w, width);
  const int64_t bottom = std::min<int64_t>(int64_t{clip.y} + clip.h, height);
  if (right <= left || bottom <= top) return;

  // Every member is written below: clearing it first cost a tenth of a sprite's set-up.
  QuadInputs in;
  in.target = target;
  in.clip = {static_cast<int32_t>(left), static_cast<int32_t>(top),
             static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  const CSpriteLook& look = record.Look();
  OffsetCorners(look, viewX, viewY, in.corners);
  for (int k = 0; k < 3; ++k) {
    in.u[k] = look.texCoords[k].u;
    in.v[k] = look.texCoords[k].v;
  }
  in.source = source;
  in.blendRate = std::min(record.blendRate, 255);
  std::copy(std::begin(look.multiplyColor), std::end(look.multiplyColor), in.multiplyColor);
  std::copy(std::begin(look.addColor), std::end(look.addColor), in.addColor);
  in.addClamp =
      renderer.blendTables.addClamp.size() >= 512 ? renderer.blendTables.addClamp.data() : nullptr;
  QuadRoutineFor(QuadKey(record, look, in.corners, renderer.useSSE2), path)(in);
}

}  // namespace fenno
