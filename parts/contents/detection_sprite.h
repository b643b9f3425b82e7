// Kinds 7 and 10: contents that draw nothing and only give a part a hit area, a
// rectangle or the opaque pixels of a CG, placed as a drawn content of that size
// would be (origin, magnification, rotation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/contents/content_kind.h"

namespace partsengine {

class CDetectionSprite : public CPlacedContent {
 public:
  void SetZ(int32_t) override {}
  void SetShow(bool) override {}
  void SetBlendRate(int32_t) override {}
  void SetDrawMethod(int32_t) override {}
  void SetAlphaClipper(int32_t) override {}
  void SetAddColor(int32_t, int32_t, int32_t) override {}
  void SetMultiplyColor(int32_t, int32_t, int32_t) override {}
  bool HasContent() override { return true; }
  int32_t GetSpriteNumber() override { return -1; }
  void CollectSpriteNumbers(std::vector<int32_t>&) override {}
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }

  const SurfaceArea& Area() const { return area_; }

 protected:
  explicit CDetectionSprite(const PartsProjection* projection) : projection_(projection) {}
  ~CDetectionSprite() override = default;
  void BuildAt(const PartsPlacement&) override {}
  // The pixel flag is not used: kind 10 always tests its mask.
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  int32_t OriginXAt(const PartsPlacement& at) override;
  int32_t OriginYAt(const PartsPlacement& at) override;
  // The size the surface area is cut against.
  virtual int32_t AreaWidth() const = 0;
  virtual int32_t AreaHeight() const = 0;
  // Kind 7 hits everywhere inside; kind 10 asks its mask at (u, v).
  virtual bool HitAt(int32_t u, int32_t v) const = 0;

  SurfaceArea area_;

 private:
  const PartsProjection* projection_;
};

class CRectangleDetectionSprite final : public CDetectionSprite {
 public:
  explicit CRectangleDetectionSprite(const PartsProjection* projection)
      : CDetectionSprite(projection) {}

  int32_t GetType() override { return kContentRectangleDetection; }
  bool IsChanged() override { return false; }
  void ClearChanged() override {}
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  // Fields change only when all six values are there.
  bool Load(common::FileImageCursor& cursor) override;

  // Stored as given, without a changed flag.
  void SetSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
    area_ = {x, y, width, height};
  }

 private:
  int32_t AreaWidth() const override { return width_; }
  int32_t AreaHeight() const override { return height_; }
  bool HitAt(int32_t, int32_t) const override { return true; }

  int32_t width_ = 0;
  int32_t height_ = 0;
};

class CCGDetectionSprite final : public CDetectionSprite {
 public:
  // Neither is owned; both outlive the content.
  CCGDetectionSprite(const SpriteHandleContext& context, const PartsProjection* projection)
      : CDetectionSprite(projection), context_(context) {}

  int32_t GetType() override { return kContentCGDetection; }
  bool IsChanged() override { return changed_; }
  void ClearChanged() override { changed_ = false; }
  int32_t GetWidth() override { return maskWidth_; }
  int32_t GetHeight() override { return maskHeight_; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  // True once the fields are read, whether or not the CG loads.
  bool Load(common::FileImageCursor& cursor) override;

  // The mask from the CG's alpha (empty for a CG without alpha: never hit). The
  // stored name answers true at once. A CG that cannot be loaded empties the mask
  // and forgets the name, so asking for it again tries again.
  bool SetCG(const std::string& name);
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);

  const std::string& CGName() const { return name_; }
  size_t MaskSize() const { return mask_.size(); }

 private:
  int32_t AreaWidth() const override { return maskWidth_; }
  int32_t AreaHeight() const override { return maskHeight_; }
  bool HitAt(int32_t u, int32_t v) const override;

  std::string name_;
  std::vector<uint8_t> mask_;
  int32_t maskWidth_ = 0;
  int32_t maskHeight_ = 0;
  SpriteHandleContext context_;
  bool changed_ = true;
};

}  // namespace partsengine
