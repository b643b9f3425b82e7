/*
 * Answers size, clipper and hit requests from the one sprite, asking the engine by number only
 * when a sprite exists; without one the content measures 0 by 0 and is never hit.
 */
#include "parts/contents/single_sprite_content.h"

namespace partsengine {

void CSingleSpriteContent::SetAlphaClipper(int32_t spriteNumber) {
  if (sprite_.HasSprite()) SpriteEngineBridge::SetAlphaClipper(sprite_.Number(), spriteNumber);
}

int32_t CSingleSpriteContent::GetWidth() {
  return sprite_.HasSprite() ? SpriteEngineBridge::GetSpriteWidth(sprite_.Number()) : 0;
}

int32_t CSingleSpriteContent::GetHeight() {
  return sprite_.HasSprite() ? SpriteEngineBridge::GetSpriteHeight(sprite_.Number()) : 0;
}

bool CSingleSpriteContent::IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at,
                                       bool pixelDecide) {
  if (!sprite_.HasSprite()) return false;
  // The test leaves the sprite placed at `at`, not where it stood before.
  BuildAt(at);
  return sprite_.IsPointIn(px, py, pixelDecide);
}

SurfaceArea CSingleSpriteContent::Visible() {
  int32_t width = 0, height = 0;
  if (sprite_.HasSprite()) SpriteEngineBridge::GetSpriteSize(sprite_.Number(), &width, &height);
  return ClipSurfaceArea(area_, width, height);
}

}  // namespace partsengine
