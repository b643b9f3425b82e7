// The sprite manager's text style: what a text sprite is rendered in, and with the
// text, the glyph cache's key.
#pragma once

#include <cstdint>

namespace fenno {

// ORDER: six 32-bit fields as the engine lays them out.
struct TextStyle {
  // Below 256 a system face (0 gothic, 1 mincho, any other gothic); 256 and above
  // group type - 256 of the bitmap font.
  int32_t type = 0;
  // The output cell height in pixels.
  int32_t size = 16;
  // Red, green, blue, alpha; the alpha byte plays no part in rendering.
  uint8_t color[4] = {255, 255, 255, 255};
  // Radii in output pixels of the bold and the outline thickening (0: none).
  float boldWeight = 0;
  float edgeWeight = 0;
  uint8_t edgeColor[4] = {0, 0, 0, 255};
};

}  // namespace fenno
