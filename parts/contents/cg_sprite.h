// Kind 1: one CG on one sprite, the content every part state starts with. Names
// beginning "<save>" are image files of the save folder; thumbnail mode shows the
// "サムネ／" CG stretched back up by the reduction size.
#pragma once

#include <cstdint>
#include <string>

#include "parts/contents/content_kind.h"

namespace partsengine {

class CCGSprite final : public common::CRefCounted<CSprite> {
 public:
  // Neither is owned; both outlive the content.
  CCGSprite(const SpriteHandleContext& context, const PartsProjection* projection);

  int32_t GetType() override { return kContentCG; }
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
  int32_t GetOriginX(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) override;
  int32_t GetOriginY(int32_t x, int32_t y, int32_t originMode, float magX, float magY, float rotX,
                     float rotY, float rotZ) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t) override {}
  void RestartAnimation() override {}
  bool SetThumbnailReductionSize(int32_t size) override;
  bool SetThumbnailMode(bool on) override;
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // Draw types 0 as is, 1 mirrored left to right, 2 top to bottom. An unchanged name
  // and type do nothing; a failure keeps the old name and type.
  bool SetCG(const std::string& name, int32_t drawType);
  // Ignored when any value is negative; marks changed even when equal.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);

  const std::string& CGName() const { return name_; }
  int32_t DrawType() const { return drawType_; }
  const SurfaceArea& Area() const { return area_; }
  bool ThumbnailMode() const { return thumbnailMode_; }

 private:
  // Every input of the four corners; compared bytewise, so equal keys give equal corners.
  struct CornerKey {
    PartsProjection projection;
    SurfaceArea visible;
    int32_t x, y, originMode;
    float magX, magY, rotX, rotY, rotZ;
  };
  static_assert(sizeof(CornerKey) == sizeof(PartsProjection) + sizeof(SurfaceArea) + 8 * 4,
                "no padding: keys are compared bytewise");

  ~CCGSprite() override;
  SurfaceArea Visible();
  // Build's placement written straight into the record: one look-up instead of one
  // a field, the same fields and values.
  void PlaceOn(fenno::CSpriteRecord& record, int32_t x, int32_t y, int32_t originMode, float magX,
               float magY, float rotX, float rotY, float rotZ);

  std::string name_;
  int32_t drawType_ = 0;
  const PartsProjection* projection_;
  SpriteHandle sprite_;
  int32_t reductionSize_ = 0;
  bool thumbnailMode_ = false;
  SurfaceArea area_;
  bool changed_ = true;
  // The last turned placement: a part at rest is hit-tested every frame, and the
  // projection is the dearest step of it.
  CornerKey cornerKey_{};
  float corners_[24] = {};
  bool cornersKept_ = false;
};

// The path service's save folder (ends in a backslash); empty without one.
std::string GetSaveFolderPath();

}  // namespace partsengine
