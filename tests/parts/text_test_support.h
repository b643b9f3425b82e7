// A glyph source of opaque boxes of known sizes, for checking text layout.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "parts/contents/text_layout.h"

namespace partstest {

inline const std::string kBar = "\x81\x5C";

// Characters as opaque boxes: "T" 10 x 20, "i" 4 x 16, "W" 16 x 16, anything else
// 10 x 16; a bar character is 16 wide.
class BoxGlyphs final : public partsengine::ITextGlyphSource {
 public:
  void SetStyle(const partsengine::TextFont& font) override { sizes.push_back(font.size); }
  ISurface* RenderGlyph(const std::string& text) override {
    rendered.push_back(text);
    if (text == "T") return Box(10, 20);
    if (text == "i") return Box(4, 16);
    if (text == "W") return Box(16, 16);
    return Box(10, 16);
  }
  int32_t GetTextWidth(const std::string& text) override { return text == kBar ? 16 : 10; }
  ISurface* RenderDash(int32_t width, int32_t height) override {
    dashes.push_back({width, height});
    return Box(width, height);
  }
  static ISurface* Box(int32_t w, int32_t h) {
    ISurface* s = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)
                      ->CreateWithAlpha(w, h, 32);
    graph::GetGraph()->FillRGBA(s, 0, 0, w, h, 90, 90, 90, 255);
    return s;
  }
  std::vector<int32_t> sizes;
  std::vector<std::string> rendered;
  std::vector<std::pair<int32_t, int32_t>> dashes;
};

}  // namespace partstest
