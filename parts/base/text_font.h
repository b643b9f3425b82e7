// The font of everything the parts engine draws as text: texts, numerals in font
// mode, construction steps and GUI controls. Drawing always uses alpha 255.
#pragma once

#include <cstdint>

namespace partsengine {

struct TextFont {
  // Below 256 a system face, 256 and above a group of the game's bitmap font.
  int32_t type = 0;
  int32_t size = 16;
  int32_t color[4] = {255, 255, 255, 255};  // r, g, b, a
  float boldWeight = 0;
  float edgeWeight = 0;
  int32_t edgeColor[4] = {0, 0, 0, 255};
};

// Colour components kept within 0..255; both alphas 255.
TextFont MakeTextFont(int32_t type, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                      float edge, int32_t edgeR, int32_t edgeG, int32_t edgeB);
// Field by field; weights as floats, so a NaN weight never equals.
bool TextFontEquals(const TextFont& a, const TextFont& b);
// The size rounded up to even plus twice the larger rounded-up weight.
int32_t GetFontLineHeight(const TextFont& font);
// Makes the font the sprite engine's current text style; nothing without one.
void ApplyTextStyle(const TextFont& font);

}  // namespace partsengine
