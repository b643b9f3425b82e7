// The rectangle the sprite engine and the quad renderer share: a clip rectangle
// {left, top, width, height}, or a record's source rectangle.
#pragma once

#include <cstdint>

namespace fenno {

struct SpriteRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

}  // namespace fenno
