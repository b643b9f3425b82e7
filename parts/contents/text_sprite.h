// Kind 3: appended text runs, each in the font it was added with, laid out in rows
// one sprite per character, with highlight ranges behind the characters and a
// window that cuts and scrolls. Never magnified or rotated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/contents/content_kind.h"
#include "parts/contents/text_layout.h"

namespace partsengine {

// The font as saved records keep it, for texts and the GUI controls alike: type, size,
// colour blue, green, red, bold and edge weights, edge colour blue, green, red. Alphas
// are not kept.
void WriteTextFontRecord(fileimage::CFileImageMaker& maker, const TextFont& font);
// The colours come back clamped with alphas 255; a short read leaves `font` alone.
bool ReadTextFontRecord(common::FileImageCursor& cursor, TextFont& font);

class CTextSprite final : public CPlacedContent {
 public:
  // Not owned; outlives the content.
  explicit CTextSprite(const SpriteHandleContext& context);

  int32_t GetType() override { return kContentText; }
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  void SetZ(int32_t z) override;
  void SetShow(bool show) override;
  void SetBlendRate(int32_t rate) override;
  void SetDrawMethod(int32_t method) override;
  void SetAlphaClipper(int32_t spriteNumber) override;
  void SetAddColor(int32_t r, int32_t g, int32_t b) override;
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override;
  bool HasContent() override { return !segments_.empty(); }
  int32_t GetSpriteNumber() override { return -1; }
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // A run in the current font and spacings, split at line feeds.
  void AddText(const std::string& text);
  void ClearSegments();
  void ClearText();
  // The first line goes; what is left is laid out again in its runs' fonts.
  void DeleteTopLine();
  // For text added from now on.
  void SetFont(const TextFont& font);
  // Any negative value leaves the window as it was.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetHighlight(int32_t first, int32_t length, int32_t r, int32_t g, int32_t b);
  void AddHighlight(int32_t first, int32_t length, int32_t r, int32_t g, int32_t b);
  void ClearHighlight();
  // Each stores and marks changed only on a real change.
  void SetCountReturn(bool on);
  void SetCharSpace(int32_t space);
  void SetLineSpace(int32_t space);

  const TextFont& Font() const { return font_; }
  bool CountReturn() const { return countReturn_; }
  int32_t CharSpace() const { return charSpace_; }
  int32_t LineSpace() const { return lineSpace_; }
  const std::vector<TextRun>& Runs() const { return runs_; }
  const std::vector<TextHighlight>& Highlights() const { return highlights_; }
  const std::vector<TextSegment*>& Segments() const { return segments_; }
  const SurfaceArea& Area() const { return area_; }
  // Left, top, width, height of the last Build.
  const SurfaceArea& Bounds() const { return bounds_; }

 private:
  ~CTextSprite() override;
  // Position and anchor only; the anchors lay the rows out first.
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  int32_t OriginXAt(const PartsPlacement& at) override;
  int32_t OriginYAt(const PartsPlacement& at) override;
  void LayOut(const std::string& text, const TextFont& font, int32_t charSpace);
  bool HasWindow() const { return area_.width >= 1 && area_.height >= 1; }

  TextFont font_;
  int32_t charSpace_ = 0;
  int32_t lineSpace_ = 0;
  std::vector<TextRun> runs_;
  std::vector<TextHighlight> highlights_;
  SurfaceArea bounds_;
  std::vector<TextSegment*> segments_;
  SpriteHandleContext context_;
  SurfaceArea area_;
  bool countReturn_ = false;
  bool changed_ = true;
};

}  // namespace partsengine
