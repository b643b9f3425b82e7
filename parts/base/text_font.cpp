#include "parts/base/text_font.h"

#include <algorithm>
#include <cmath>

#include "sprite/sprite_engine.h"
#include "sprite/sprite_manager.h"

namespace partsengine {
namespace {

int32_t Channel(int32_t value) {
  return std::clamp(value, 0, 255);
}

// The weight's ceiling as an int; NaN and out-of-range weights saturate instead of
// being undefined.
int32_t CeilWeight(float weight) {
  if (std::isnan(weight)) return 0;
  const float c = std::ceil(weight);
  if (c >= 1e9f) return 1000000000;
  if (c <= -1e9f) return -1000000000;
  return static_cast<int32_t>(c);
}

}  // namespace

TextFont MakeTextFont(int32_t type, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                      float edge, int32_t edgeR, int32_t edgeG, int32_t edgeB) {
  TextFont font;
  font.type = type;
  font.size = size;
  font.color[0] = Channel(r);
  font.color[1] = Channel(g);
  font.color[2] = Channel(b);
  font.color[3] = 255;
  font.boldWeight = bold;
  font.edgeWeight = edge;
  font.edgeColor[0] = Channel(edgeR);
  font.edgeColor[1] = Channel(edgeG);
  font.edgeColor[2] = Channel(edgeB);
  font.edgeColor[3] = 255;
  return font;
}

bool TextFontEquals(const TextFont& a, const TextFont& b) {
  return a.type == b.type && a.size == b.size && std::equal(a.color, a.color + 4, b.color) &&
         a.boldWeight == b.boldWeight && a.edgeWeight == b.edgeWeight &&
         std::equal(a.edgeColor, a.edgeColor + 4, b.edgeColor);
}

int32_t GetFontLineHeight(const TextFont& font) {
  const int64_t even = font.size % 2 != 0 ? int64_t{font.size} + 1 : font.size;
  const int64_t margin = std::max(CeilWeight(font.boldWeight), CeilWeight(font.edgeWeight));
  return static_cast<int32_t>(std::clamp<int64_t>(even + 2 * margin, INT32_MIN, INT32_MAX));
}

void ApplyTextStyle(const TextFont& font) {
  fenno::CPLOV* engine = fenno::GetSpriteEngine();
  if (engine == nullptr || engine->Manager() == nullptr) return;
  fenno::TextStyle& style = engine->Manager()->Style();
  style.type = font.type;
  style.size = font.size;
  for (int i = 0; i < 3; ++i) {
    style.color[i] = static_cast<uint8_t>(Channel(font.color[i]));
    style.edgeColor[i] = static_cast<uint8_t>(Channel(font.edgeColor[i]));
  }
  style.color[3] = 255;
  style.edgeColor[3] = 255;
  style.boldWeight = font.boldWeight;
  style.edgeWeight = font.edgeWeight;
}

}  // namespace partsengine
