// Kind 1: one CG on one sprite, the content every part state starts with. Names
// beginning "<save>" are image files of the save folder; thumbnail mode shows the
// "サムネ／" CG stretched back up by the reduction size.
#pragma once

#include <cstdint>
#include <string>

#include "parts/contents/single_sprite_content.h"

namespace partsengine {

class CCGSprite final : public CSingleSpriteContent {
 public:
  // Neither is owned; both outlive the content.
  CCGSprite(const SpriteHandleContext& context, const PartsProjection* projection);

  int32_t GetType() override { return kContentCG; }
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
  bool ThumbnailMode() const { return thumbnailMode_; }

 private:
  // Every input of the four corners; compared bytewise, so equal keys give equal corners.
  struct CornerKey {
    PartsProjection projection;
    SurfaceArea visible;
    PartsPlacement at;
  };
  static_assert(sizeof(PartsPlacement) == 8 * 4 && sizeof(CornerKey) == sizeof(PartsProjection) +
                                                                            sizeof(SurfaceArea) +
                                                                            sizeof(PartsPlacement),
                "no padding: keys are compared bytewise");

  ~CCGSprite() override = default;
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  // Build's placement written straight into the record: one look-up instead of one
  // a field, the same fields and values.
  void PlaceOn(fenno::CSpriteRecord& record, const PartsPlacement& at);

  std::string name_;
  int32_t drawType_ = 0;
  int32_t reductionSize_ = 0;
  bool thumbnailMode_ = false;
  // The last turned placement: a part at rest is hit-tested every frame, and the
  // projection is the dearest step of it.
  CornerKey cornerKey_{};
  float corners_[24] = {};
  bool cornersKept_ = false;
};

// The path service's save folder (ends in a backslash); empty without one.
std::string GetSaveFolderPath();

}  // namespace partsengine
