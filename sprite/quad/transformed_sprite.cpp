/*
 * Turns a sprite record into the inputs of a quad routine and calls the routine its key selects.
 * Unusable surfaces, a blend rate of zero or less and an empty clip end the call before that. The
 * inputs live on the stack and only borrow the surfaces and the clamp table.
 */
#include "sprite/quad/transformed_sprite.h"

#include <algorithm>

#include "sprite/quad/quad_routines.h"
#include "sprite/software_renderer.h"

namespace fenno {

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
  // Worked in 64 bits so that x plus width cannot overflow. A clip with x -10 and width 50 on a
  // target 640 wide gives left 0 and right 40, so the width becomes 40.
  const int64_t left = std::max<int64_t>(clip.x, 0);
  const int64_t top = std::max<int64_t>(clip.y, 0);
  const int64_t right = std::min<int64_t>(int64_t{clip.x} + clip.w, width);
  const int64_t bottom = std::min<int64_t>(int64_t{clip.y} + clip.h, height);
  if (right <= left || bottom <= top) return;

  QuadInputs in{};
  in.target = target;
  in.clip = {static_cast<int32_t>(left), static_cast<int32_t>(top),
             static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  const float ox = static_cast<float>(viewX);
  const float oy = static_cast<float>(viewY);
  for (int k = 0; k < 4; ++k) {
    const SpriteCorner& c = record.corners[k];
    in.corners[k] = {c.x + ox, c.y + oy, c.z, c.w};
  }
  for (int k = 0; k < 3; ++k) {
    in.u[k] = record.texCoords[k].u;
    in.v[k] = record.texCoords[k].v;
  }
  in.source = source;
  in.blendRate = std::min(record.blendRate, 255);
  std::copy(std::begin(record.multiplyColor), std::end(record.multiplyColor), in.multiplyColor);
  std::copy(std::begin(record.addColor), std::end(record.addColor), in.addColor);
  // The routines expect 512 entries, so a shorter table is passed as null.
  in.addClamp =
      renderer.blendTables.addClamp.size() >= 512 ? renderer.blendTables.addClamp.data() : nullptr;
  // The result is called without a null test, so the key must stay within 0 to 127.
  QuadRoutineFor(QuadRoutineKey(record, renderer.useSSE2, viewX, viewY), path)(in);
}

}  // namespace fenno
