// Rendered characters kept by style and text. Text sprites are set one character at
// a time and the same ones recur, so each GetGlyph looks the key up before it
// renders. Memory is bounded by the pixel bytes held: once they reach the high
// water mark, the next GetGlyph first lets go of the least recently used entries
// until they are below the low water mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/surface.h"
#include "graphics/graph/graph.h"
#include "sprite/glyph_renderer.h"
#include "sprite/text_style.h"

namespace fenno {

class CGlyphCache {
 public:
  static constexpr int32_t kHighWater = 0x1000000;
  static constexpr int32_t kLowWater = 0x800000;

  CGlyphCache() = default;
  ~CGlyphCache();
  CGlyphCache(const CGlyphCache&) = delete;
  CGlyphCache& operator=(const CGlyphCache&) = delete;

  // The renderer's surface factory and IGraph (one reference each) and the bitmap
  // font's engine name.
  void SetInterfaces(ISurfaceFactory* factory, IGraph* graph);
  void SetFontPath(std::string path);

  // The character's surface with one new reference for the caller; null when it
  // cannot be rendered (nothing is then kept).
  ISurface* GetGlyph(const TextStyle& style, std::string_view text);
  // 0 for the system faces; the bitmap font's descent at the size, in output pixels.
  bool GetFontDescent(const TextStyle& style, int32_t* descent);
  // The surface width a text would get. False when a bitmap-font style has no glyph
  // for it: the width written is then the system face's.
  bool GetFontWidth(const TextStyle& style, std::string_view text, int32_t* width);
  // Lets go of every surface held.
  void Clear();

  // The pixel bytes held (width x height x 4 each) and the entries.
  int32_t Total() const { return total_; }
  size_t Count() const { return entries_.size(); }
  CTextGlyphRenderer& Renderer() { return renderer_; }

 private:
  struct GlyphKey {
    TextStyle style;
    std::string text;
    bool operator==(const GlyphKey& other) const;
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const;
  };
  struct GlyphEntry {
    ISurface* surface = nullptr;  // the cache's reference
    int64_t lastUse = 0;
  };

  void Purge();

  // Hashed: an ordered map's look-up compared whole styles and texts about ten times.
  std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> entries_;
  int32_t total_ = 0;
  // 64 bits, so that no session wraps the order of use.
  int64_t useCounter_ = 0;
  CTextGlyphRenderer renderer_;
};

}  // namespace fenno
