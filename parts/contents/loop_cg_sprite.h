// Kind 2: a looping run of numbered CGs named by a printf pattern, changing every
// frame time of the part's clock. JPEG frames share one sprite whose CG is replaced
// at each change; other formats get one preloaded sprite per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/contents/content_kind.h"

namespace partsengine {

class CLoopCGSprite final : public CPlacedContent {
 public:
  // Neither is owned; both outlive the content.
  CLoopCGSprite(const SpriteHandleContext& context, const PartsProjection* projection)
      : projection_(projection), context_(context) {}

  int32_t GetType() override { return kContentLoopCG; }
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  void SetZ(int32_t z) override;
  // Shown: only the current frame.
  void SetShow(bool show) override;
  void SetBlendRate(int32_t rate) override;
  void SetDrawMethod(int32_t method) override;
  void SetAlphaClipper(int32_t spriteNumber) override;
  void SetAddColor(int32_t r, int32_t g, int32_t b) override;
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override;
  bool HasContent() override;
  int32_t GetSpriteNumber() override;
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t elapsedMs) override;
  // The same frame again, held for one update.
  void RestartAnimation() override;
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // The same four values again: true without restarting. A frame that cannot be set
  // fails; the old pattern and numbers stay. Over 65536 preloaded frames: false, nothing
  // changed.
  bool SetLoopCG(const std::string& pattern, int32_t first, int32_t count, int32_t frameTime);
  // Negative values are stored too.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);

  // The milliseconds a frame shows, as the script gave them.
  int32_t FrameTime() const { return frameTime_; }
  // The loop's frames and the CG name of frame i (the pattern formatted with the
  // first number + i).
  int32_t FrameCount() const { return count_; }
  std::string CGName(int32_t frame) const;
  int32_t CurrentIndex() const { return current_; }
  int32_t FrameOffset() const { return frameOffset_; }
  bool SingleSprite() const { return single_; }
  int32_t HandleCount() const { return static_cast<int32_t>(frames_.handles.size()); }

 private:
  ~CLoopCGSprite() override;
  // Every preloaded frame is placed; hit tests and anchors take the current one.
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  int32_t OriginXAt(const PartsPlacement& at) override;
  int32_t OriginYAt(const PartsPlacement& at) override;
  // The current frame's handle with a sprite; null otherwise.
  SpriteHandle* Current();
  SurfaceArea VisibleOf(SpriteHandle& handle);

  SpriteHandleList frames_;
  std::string pattern_;
  int32_t first_ = 0;
  int32_t count_ = 0;
  int32_t frameTime_ = 0;
  bool single_ = false;
  int32_t frameOffset_ = 0;
  bool skipNext_ = true;
  int32_t remainder_ = 0;
  int32_t current_ = 0;
  const PartsProjection* projection_;
  SpriteHandleContext context_;
  SurfaceArea area_;
  bool changed_ = true;
};

}  // namespace partsengine
