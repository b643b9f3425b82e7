// Text laid out one sprite per character: appended text split into segments at line
// feeds, each segment's characters rendered in its font, rows measured and placed,
// highlight ranges drawn behind the characters, and a window that cuts and scrolls.
// Characters come from the sprite engine's text renderer in its current text style.
// Main thread only: the style is shared by every text user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/surface.h"
#include "parts/base/sprite_handle.h"
#include "parts/base/text_font.h"
#include "parts/contents/content_kind.h"

namespace fenno {
class CSpriteRecord;
}

namespace partsengine {

// Where character pixels come from. The real one is the sprite engine's text path;
// the seam lets layout be checked on boxes of known sizes.
class ITextGlyphSource {
 public:
  virtual ~ITextGlyphSource() = default;
  virtual void SetStyle(const TextFont& font) = 0;
  // A new surface (one reference, the caller's) of the text's first character in the
  // style; null when it cannot be drawn.
  virtual ISurface* RenderGlyph(const std::string& text) = 0;
  virtual int32_t GetTextWidth(const std::string& text) = 0;
  // A width x height horizontal bar in the style, as RenderGlyph; null on failure.
  virtual ISurface* RenderDash(int32_t width, int32_t height) = 0;
};

// The source in use; the sprite engine's unless a test set another.
ITextGlyphSource& TextGlyphs();
// Null goes back to the sprite engine's.
void SetTextGlyphSource(ITextGlyphSource* source);

// A byte 0x81..0x9F or 0xE0..0xFF takes the next byte with it (not at the end).
bool IsLeadByte(uint8_t byte);
// The first line feed that is a character of its own; npos without one.
size_t FindLineFeed(std::string_view text);
// Texts of characters and one line feed each; with count-return a space ends the
// text before each line feed.
std::vector<std::string> SplitTextIntoSegments(std::string_view text, bool countReturn);
// One string per character, line feeds left out.
std::vector<std::string> SplitTextIntoChars(std::string_view text);

struct TextHighlight {
  int32_t first = 0;
  int32_t last = 0;  // first + length - 1
  int32_t length = 0;
  int32_t r = 0, g = 0, b = 0;
};

struct TextRun {
  TextFont font;
  int32_t charSpace = 0;
  int32_t lineSpace = 0;
  std::string text;
};

struct PlacedSize {
  int32_t width = 0;
  int32_t height = 0;
};

// One line feed, or characters without one, each character group on its own sprite
// (a run of bar characters is one group). Owns its sprites.
class TextSegment {
 public:
  explicit TextSegment(const SpriteHandleContext& context);
  ~TextSegment();
  TextSegment(const TextSegment&) = delete;
  TextSegment& operator=(const TextSegment&) = delete;

  // An unchanged font and spacing do nothing; a change renders the text afresh.
  void SetFont(const TextFont& font, int32_t charSpace);
  // Keeps the sprites it has and renders into them; an unchanged text does nothing.
  // False when the script was stopped for the process's end part-way: the characters
  // not reached then have no sprite.
  bool SetText(const std::string& text);

  bool IsLineFeed() const { return text_ == "\n"; }
  const std::string& Text() const { return text_; }
  const TextFont& Font() const { return font_; }
  size_t SpriteCount() const { return sprites_.size(); }
  const SpriteHandle& Sprite(size_t i) const { return sprites_[i]; }
  const SpriteHandle& HighlightSprite() const { return highlight_; }

  int32_t GetWidth(int32_t charSpace) const;
  // The font size or the tallest character, whichever is larger.
  int32_t GetHeight() const;
  // GetWidth and GetHeight in one walk.
  PlacedSize Measure(int32_t charSpace) const;
  // Characters share a bottom line; the highlight is drawn behind them.
  PlacedSize Place(int32_t x, int32_t y, int32_t charSpace);
  void DrawHighlight(int32_t x, int32_t y, int32_t charSpace, int32_t width, int32_t height);
  // Cuts every sprite to the window and moves the window's corner to (left, top).
  void Clip(const SurfaceArea& window, int32_t left, int32_t top);
  bool IsPointIn(int32_t px, int32_t py, bool pixelDecide);
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;

  std::vector<TextHighlight>& Highlights() { return highlights_; }

  void SetZ(int32_t z);
  void SetShow(bool show);
  void SetBlendRate(int32_t rate);
  void SetDrawMethod(int32_t method);
  void SetAlphaClipper(int32_t sprite);
  void SetAddColor(int32_t r, int32_t g, int32_t b);
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b);

 private:
  struct RecordSizes {
    int64_t width = 0;   // summed
    int32_t height = 0;  // the tallest
  };
  // Summed once and kept while no record's size and no record of the table changed:
  // rows are measured several times a layout.
  RecordSizes SumRecordSizes() const;
  // Place through each handle: for records that are missing or refuse direct writes.
  void PlaceEach(int32_t x, int32_t y, int32_t height, int32_t charSpace);
  bool Render(const std::string& text);
  void DeleteSprites();
  bool Services() const;

  std::string text_;
  int32_t charSpace_ = 0;
  TextFont font_;
  // By value: the walks read every character's number in one sequential pass.
  std::vector<SpriteHandle> sprites_;
  SpriteHandleContext context_;
  std::vector<TextHighlight> highlights_;
  SpriteHandle highlight_;
  // Each character's record as found with summed_ (null without one), and whether
  // every one found may be written directly.
  mutable std::vector<fenno::CSpriteRecord*> records_;
  mutable bool recordsWritable_ = false;
  mutable RecordSizes summed_;
  mutable uint64_t summedGeneration_ = 0;
  mutable uint64_t summedChanges_ = 0;  // 0: nothing summed
};

// Rows of segments: a line feed ends a row.
struct TextMeasure {
  int32_t width = 0;
  int32_t height = 0;
};
TextMeasure MeasureTextRows(const std::vector<TextSegment*>& segments, int32_t charSpace,
                            int32_t lineSpace);
void PlaceTextRows(const std::vector<TextSegment*>& segments, int32_t x, int32_t y,
                   int32_t charSpace, int32_t lineSpace);
// Hands each character segment the part of the ranges that falls on its characters.
void DistributeHighlights(const std::vector<TextSegment*>& segments,
                          const std::vector<TextHighlight>& ranges);

}  // namespace partsengine
