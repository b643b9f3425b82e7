// The base of the kinds drawn on one sprite: the sprite, its surface area and the
// changed flag, the settings passed straight to the sprite, and hit tests and anchors
// taken on the area's visible part.
#pragma once

#include <cstdint>
#include <vector>

#include "parts/contents/content_kind.h"

namespace partsengine {

class CSingleSpriteContent : public CPlacedContent {
 public:
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  void SetZ(int32_t z) override { sprite_.SetZ(z); }
  void SetShow(bool show) override { sprite_.SetShow(show); }
  void SetBlendRate(int32_t rate) override { sprite_.SetBlendRate(rate); }
  void SetDrawMethod(int32_t method) override { sprite_.SetDrawMethod(method); }
  void SetAlphaClipper(int32_t spriteNumber) override;
  void SetAddColor(int32_t r, int32_t g, int32_t b) override { sprite_.SetAddColor(r, g, b, 0); }
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override {
    sprite_.SetMultiplyColor(r, g, b);
  }
  bool HasContent() override { return sprite_.HasSprite(); }
  int32_t GetSpriteNumber() override { return sprite_.Number(); }
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override {
    numbers.push_back(sprite_.Number());
  }
  // The whole sprite, not the shown area; 0 without one.
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }

  const SurfaceArea& Area() const { return area_; }

 protected:
  // Neither is owned; both outlive the content.
  CSingleSpriteContent(const SpriteHandleContext& context, const PartsProjection* projection)
      : projection_(projection), sprite_(context) {}
  ~CSingleSpriteContent() override { sprite_.Delete(); }

  // Places the sprite, then asks it; false without a sprite.
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  int32_t OriginXAt(const PartsPlacement& at) override { return at.OriginX(Visible().width); }
  int32_t OriginYAt(const PartsPlacement& at) override { return at.OriginY(Visible().height); }
  // The surface area cut at the sprite's size.
  SurfaceArea Visible();

  const PartsProjection* projection_;
  SpriteHandle sprite_;
  SurfaceArea area_;
  bool changed_ = true;
};

}  // namespace partsengine
