// Kinds 4 and 5: one CG cut to the fraction value / maximum, the horizontal gauge
// keeping its left part, the vertical one its bottom part.
#pragma once

#include <cstdint>
#include <string>

#include "parts/contents/content_kind.h"

namespace partsengine {

class CGaugeSprite : public common::CRefCounted<CSprite> {
 public:
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  void Build(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
             float rotY, float rotZ) override;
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
  bool IsPointIn(int32_t px, int32_t py, int32_t x, int32_t y, int32_t originMode, float magX,
                 float magY, float rotX, float rotY, float rotZ, bool pixelDecide) override;
  // Of the full visible area, not of the cut part.
  int32_t GetOriginX(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) override;
  int32_t GetOriginY(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // An unchanged name: true without work. A failure keeps the old name.
  bool SetCG(const std::string& name);
  void SetRate(float value, float maximum);
  // Negative values are stored too.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);

  const std::string& CGName() const { return name_; }
  float Value() const { return value_; }
  float Maximum() const { return maximum_; }
  const SurfaceArea& Area() const { return area_; }

 protected:
  // Neither is owned; both outlive the content.
  CGaugeSprite(const SpriteHandleContext& context, const PartsProjection* projection, bool vertical)
      : projection_(projection), sprite_(context), vertical_(vertical) {}
  ~CGaugeSprite() override;

 private:
  SurfaceArea Visible();
  // The rows or columns shown of `full`; 0 for an empty area or a maximum of 0 or less.
  int32_t Cut(int32_t full) const;

  std::string name_;
  float value_ = 100.0f;
  float maximum_ = 100.0f;
  const PartsProjection* projection_;
  SpriteHandle sprite_;
  SurfaceArea area_;
  bool vertical_;
  bool changed_ = true;
};

class CHGaugeSprite final : public CGaugeSprite {
 public:
  CHGaugeSprite(const SpriteHandleContext& context, const PartsProjection* projection)
      : CGaugeSprite(context, projection, false) {}
  int32_t GetType() override { return kContentHGauge; }
};

class CVGaugeSprite final : public CGaugeSprite {
 public:
  CVGaugeSprite(const SpriteHandleContext& context, const PartsProjection* projection)
      : CGaugeSprite(context, projection, true) {}
  int32_t GetType() override { return kContentVGauge; }
};

}  // namespace partsengine
