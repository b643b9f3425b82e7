// Kind 6: an integer as a row of glyph sprites (digits, a minus sign, thousands
// commas, zeros up to a minimum length), drawn from one CG per glyph, from one CG
// holding all twelve side by side, or in a font. Never magnified or rotated.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "parts/base/text_font.h"
#include "parts/contents/content_kind.h"

namespace partsengine {

// Glyph indices left to right: 0..9 the digits, 10 the minus sign, 11 the comma.
// Zeros added for the length take no commas; the minus sign does not count.
std::vector<int32_t> MakeDigitIndexList(int32_t number, bool comma, int32_t length);
// The script's CG name pattern with its first integer conversion given the index;
// every other conversion stays as written, so no pattern reads past the index.
std::string FormatGlyphName(const std::string& pattern, int32_t index);
// Where glyph `index` is cut from a linked CG: after the widths before it, its own
// width (0 past the list), as tall as the CG.
SurfaceArea LinkedGlyphCut(const std::vector<int32_t>& widths, int32_t index);

class CNumeralSprite final : public CPlacedContent {
 public:
  static constexpr int32_t kModeCG = 0;
  static constexpr int32_t kModeLinkedCG = 1;
  static constexpr int32_t kModeFont = 2;

  // Not owned; outlives the content.
  explicit CNumeralSprite(const SpriteHandleContext& context);

  int32_t GetType() override { return kContentNumeral; }
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  void SetZ(int32_t z) override;
  void SetShow(bool show) override;
  void SetBlendRate(int32_t rate) override;
  void SetDrawMethod(int32_t method) override;
  void SetAlphaClipper(int32_t spriteNumber) override;
  void SetAddColor(int32_t r, int32_t g, int32_t b) override;
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override;
  bool HasContent() override { return !glyphs_.empty(); }
  int32_t GetSpriteNumber() override { return -1; }
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // The source setters take effect at the next rebuild (a number or a new length).
  // A name formatted with each glyph index names its CG.
  void SetCG(const std::string& name);
  // Glyph i is cut from the CG at the sum of the widths before it.
  void SetLinkedCG(const std::string& name, const std::vector<int32_t>& widths);
  void SetFont(const TextFont& font, bool fullWidth);
  // Stores and rebuilds every time.
  void SetNumber(int32_t number);
  // A negative or unchanged length is ignored; a change rebuilds.
  void SetLength(int32_t length);
  // Store and mark changed only on a real change.
  void SetShowComma(bool comma);
  void SetSpace(int32_t space);
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);
  void RebuildDigits();

  std::string GetCGName() const { return name_; }
  int32_t Mode() const { return mode_; }
  int32_t Number() const { return number_; }
  bool ShowComma() const { return comma_; }
  int32_t Space() const { return space_; }
  int32_t Length() const { return length_; }
  const TextFont& Font() const { return font_; }
  bool FullWidth() const { return fullWidth_; }
  const std::vector<int32_t>& Widths() const { return widths_; }
  const SurfaceArea& Area() const { return area_; }
  // The glyph index each sprite shows, left to right.
  const std::vector<int32_t>& GlyphIndices() const { return indices_; }
  const std::vector<SpriteHandle*>& Glyphs() const { return glyphs_; }

 private:
  ~CNumeralSprite() override;
  // Position and anchor only: glyphs are never magnified or rotated.
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  int32_t OriginXAt(const PartsPlacement& at) override;
  int32_t OriginYAt(const PartsPlacement& at) override;
  void DeleteGlyphs();
  bool SetGlyph(SpriteHandle& sprite, int32_t index);

  std::string name_;
  int32_t mode_ = kModeCG;
  std::vector<int32_t> widths_;
  TextFont font_;
  bool fullWidth_ = false;
  int32_t number_ = 0;
  bool comma_ = false;
  int32_t space_ = 0;
  int32_t length_ = 0;
  std::vector<SpriteHandle*> glyphs_;
  std::vector<int32_t> indices_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  SpriteHandleContext context_;
  SurfaceArea area_;
  bool changed_ = true;
};

}  // namespace partsengine
