// Text sprites' pixels. A character is drawn four times larger than its cell into an
// 8-bit canvas (system faces through the platform's font rasteriser, or the game's
// bitmap font), thickened into a bold and an edge layer by stamping a disc around
// every inked canvas pixel, reduced 4:1 by averaging into alpha, and combined in the
// text and edge colours on a new 32-bit surface. The same machinery draws dash bars.
//
// Styles are made safe where they are used: a NaN or negative weight counts as 0 and
// a size outside 1 to kMaxTextSize renders nothing, so margins are never negative.
// Every failure is a null surface; nothing is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/surface.h"
#include "graphics/graph/graph.h"
#include "platform/font/font_rasterizer.h"
#include "sprite/bitmap_font.h"
#include "sprite/text_style.h"

namespace fenno {

inline constexpr int32_t kMaxTextSize = 512;

// The weights as rendering counts them (NaN and negatives are 0).
TextStyle SanitizedStyle(const TextStyle& style);
bool IsTextSizeValid(int32_t size);
// A margin in output pixels: the weight rounded up, at most `size`.
int32_t TextMargin(float weight, int32_t size);

// The system face of a style type, as the engine names it (Shift-JIS): 1 the mincho,
// any other the gothic.
std::string_view FaceName(int32_t type);
// 0 for an empty text, `size` when it starts with a lead byte, else (size + 1) / 2.
int32_t CellWidth(std::string_view text, int32_t size);

// An 8-bit picture: the canvas and the two layers. Pitch (width + 15) & ~15, the
// data 8-byte aligned, one spare row. Embedded in its renderer: Release at 0 frees
// the pixels, never the object.
class CSurface8bpp final : public ISurface {
 public:
  CSurface8bpp() = default;
  ~CSurface8bpp() { Free(); }
  CSurface8bpp(const CSurface8bpp&) = delete;
  CSurface8bpp& operator=(const CSurface8bpp&) = delete;

  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  uint8_t* GetPixelAddress(int32_t x, int32_t y) override;
  uint8_t* GetSecondPlaneAddress(int32_t, int32_t) override { return nullptr; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  int32_t GetBitsPerPixel() override { return 8; }
  int32_t GetPitch() override { return pitch_; }
  int32_t GetSecondPlanePitch() override { return 0; }
  bool HasPixel() override { return data_ != nullptr; }
  bool HasAlpha() override { return false; }

  // Zero-filled pixels of exactly width x height; false (nothing held) when a side
  // is below 1 or memory runs out.
  bool Allocate(int32_t width, int32_t height);
  void Free();
  uint8_t* Row(int32_t y) { return data_ + static_cast<ptrdiff_t>(y) * pitch_; }
  // Zeroes the used area's rows.
  void ClearUsed();

  int32_t usedWidth = 0;
  int32_t usedHeight = 0;
  int32_t radius = 0;  // margin in output pixels
  // The disc for discRadius, row by row from the top: the half width of its run of
  // set mask bytes around the centre column, -1 for a row with none.
  std::vector<int32_t> discSpans;
  float discRadius = -1;

 private:
  int32_t refCount_ = 1;
  std::vector<uint8_t> buffer_;
  uint8_t* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
};

// The dash renderer, and the base of the text renderer.
class CGlyphRenderer {
 public:
  static constexpr int32_t kScale = 4;
  static constexpr int32_t kShift = 4;

  CGlyphRenderer() = default;
  virtual ~CGlyphRenderer();
  CGlyphRenderer(const CGlyphRenderer&) = delete;
  CGlyphRenderer& operator=(const CGlyphRenderer&) = delete;

  // Holds a reference to each (null lets go).
  void SetInterfaces(ISurfaceFactory* factory, IGraph* graph);

  // A width x height surface with a horizontal bar in the style; null when the
  // margins leave no inner area, or the size passes the requested-surface limits or
  // its 4x layers kMaxDashCanvasBytes.
  ISurface* RenderDashSurface(int32_t width, int32_t height, const TextStyle& style);
  static constexpr int64_t kMaxDashCanvasBytes = int64_t{1} << 26;

  // Lets go of the font, the canvas and layers' pixels, the factory and IGraph.
  virtual void ResetRenderer();

  // The inked area, then the layers as the last render left them (tests look).
  CSurface8bpp& Canvas() { return canvas_; }
  CSurface8bpp& BoldLayer() { return bold_; }
  CSurface8bpp& EdgeLayer() { return edge_; }

 protected:
  // The canvas grows to hold w4 x h4 and that area is cleared; false for an empty
  // area or when memory runs out.
  bool PrepareCanvas(int32_t w4, int32_t h4);
  bool PrepareLayer(CSurface8bpp& layer, int32_t cellWidth, int32_t cellHeight, int32_t r);
  // ORs the disc of radius x (x <= the layer's radius) around every inked canvas
  // pixel into the layer, its centre at that pixel + 4 x radius.
  void Dilate(CSurface8bpp& layer, float x);
  // Layers, output and colours for a canvas of cellWidth x cellHeight cells; the
  // margins b, e, m as the caller computed them.
  ISurface* Finish(int32_t cellWidth, int32_t cellHeight, float bold, float edge, int32_t b,
                   int32_t e, int32_t m, const TextStyle& style);

  ISurfaceFactory* factory_ = nullptr;
  IGraph* graph_ = nullptr;
  CSurface8bpp canvas_;
  CSurface8bpp bold_;
  CSurface8bpp edge_;

 private:
  bool Compose(ISurface* out, int32_t b, int32_t e, int32_t m, const TextStyle& style);
  void DownsampleToAlpha(CSurface8bpp& source, ISurface* destination);

  std::vector<uint64_t> rowBits_;  // scratch of Dilate
  std::vector<uint64_t> layerBits_;
};

// The glyph cache's renderer: characters in a style.
class CTextGlyphRenderer final : public CGlyphRenderer {
 public:
  CTextGlyphRenderer() = default;
  ~CTextGlyphRenderer() override;

  // A new surface of the first character of the text, one reference for the caller.
  ISurface* RenderGlyph(const TextStyle& style, std::string_view text);

  // The bitmap font's engine name; the font loads when first used.
  void SetFontPath(std::string path) { fontPath_ = std::move(path); }
  const std::string& FontPath() const { return fontPath_; }
  // Open, or loaded now; false when it cannot be.
  bool EnsureBitmapFont();
  CBitmapFont& BitmapFont() { return bitmapFont_; }
  void CloseBitmapFont() { bitmapFont_.Close(); }

  void ResetRenderer() override;

 private:
  bool DrawSystemGlyph(const TextStyle& style, std::string_view text, int32_t* cellWidth,
                       int32_t* cellHeight);
  bool DrawBitmapGlyph(const TextStyle& style, std::string_view text, int32_t* cellWidth,
                       int32_t* cellHeight);

  platform::CFontRasterizer font_;
  int32_t fontType_ = -1;
  int32_t fontHeight_ = 0;
  CBitmapFont bitmapFont_;
  std::string fontPath_;
  std::vector<uint8_t> glyphBits_;
};

}  // namespace fenno
