// Content kind 11: one flat animation, played by a root view that the part's
// settings and clock are handed to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/contents/content_kind.h"
#include "parts/flat/flat_engine.h"
#include "parts/flat/flat_player.h"

namespace partsengine {

class CFlatSprite final : public CPlacedContent {
 public:
  // The engine and the pool are borrowed; a null engine loads nothing.
  CFlatSprite(const SpriteHandleContext& context, flatfiles::FlatAnimationEngine* engine,
              PartsSoundPool* soundPool);

  // True without reloading when `name` is the one loaded; an empty name drops the
  // document. A name that cannot be loaded keeps what was there.
  bool LoadName(const std::string& name);
  // Kept and saved; drawing does not cut by it. Any negative value: no change.
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height);
  const std::string& Name() const { return name_; }
  const SurfaceArea& Area() const { return area_; }
  CFlatView& View() { return view_; }

  int32_t GetType() override { return kContentFlat; }
  bool IsChanged() override { return changed_; }
  void ClearChanged() override;
  void SetZ(int32_t z) override { view_.settings.z = z; }
  void SetShow(bool show) override { view_.settings.show = show; }
  void SetBlendRate(int32_t rate) override { view_.settings.alpha = rate; }
  void SetDrawMethod(int32_t method) override { view_.settings.drawMethod = method; }
  void SetAlphaClipper(int32_t) override {}
  void SetAddColor(int32_t r, int32_t g, int32_t b) override;
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override;
  bool HasContent() override { return true; }
  int32_t GetSpriteNumber() override { return -1; }
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void UpdateTime(int32_t elapsedMs) override { view_.AddElapsed(elapsedMs); }
  void RestartAnimation() override { view_.Restart(); }
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

 private:
  ~CFlatSprite() override = default;
  // Hands the placement to the root view's settings.
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t, int32_t, const PartsPlacement&, bool) override { return false; }
  int32_t OriginXAt(const PartsPlacement& at) override { return at.OriginX(GetWidth()); }
  int32_t OriginYAt(const PartsPlacement& at) override { return at.OriginY(GetHeight()); }

  std::string name_;
  bool changed_ = true;
  SurfaceArea area_;
  flatfiles::FlatAnimationEngine* engine_;
  CFlatView view_;
};

}  // namespace partsengine
