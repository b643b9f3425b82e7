// What the Flash content plays a movie with: one display item per occupied depth
// and the timing numbers. The playback itself is the Flash content's.
#pragma once

#include <cstdint>
#include <optional>

#include "parts/base/sprite_handle.h"

namespace partsengine {

// One frame per 1000 / fps ms: the accumulator counts ms x the raw 8.8 rate.
inline constexpr int64_t kSwfFrameTicks = 256000;
// Frame jumps one update may make: actions that jump to each other stop here.
inline constexpr int32_t kSwfMaxJumpsPerUpdate = 1000;

struct FlashColorTransform {
  int32_t multiply[4] = {255, 255, 255, 255};  // r, g, b, a; 255 = unchanged
  int32_t add[4] = {0, 0, 0, 0};
};

struct FlashDisplayItem {
  explicit FlashDisplayItem(const SpriteHandleContext& context) : sprite(context) {}
  SpriteHandle sprite;
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t transformMode = 0;  // 0 plain, 1 quad
  int32_t offsetX = 0, offsetY = 0;
  float quad[24] = {};
  std::optional<FlashColorTransform> color;
};

// The draw method of a PlaceObject3 blend mode.
int32_t SwfBlendDrawMethod(uint8_t blendMode);

}  // namespace partsengine
