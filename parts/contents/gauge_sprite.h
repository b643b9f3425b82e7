// Kinds 4 and 5: one CG cut to the fraction value / maximum, the horizontal gauge
// keeping its left part, the vertical one its bottom part.
#pragma once

#include <cstdint>
#include <string>

#include "parts/contents/single_sprite_content.h"

namespace partsengine {

class CGaugeSprite : public CSingleSpriteContent {
 public:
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

 protected:
  // Neither is owned; both outlive the content.
  CGaugeSprite(const SpriteHandleContext& context, const PartsProjection* projection, bool vertical)
      : CSingleSpriteContent(context, projection), vertical_(vertical) {}
  ~CGaugeSprite() override = default;

 private:
  // Cuts the sprite, but anchors it, as the origin getters do, on the full visible area.
  void BuildAt(const PartsPlacement& at) override;
  // The rows or columns shown of `full`; 0 for an empty area or a maximum of 0 or less.
  int32_t Cut(int32_t full) const;

  std::string name_;
  float value_ = 100.0f;
  float maximum_ = 100.0f;
  bool vertical_;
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
