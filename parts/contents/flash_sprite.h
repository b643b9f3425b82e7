// Kind 8: an SWF movie. The content loads it by name through the Flash engine,
// keeps one sprite per display depth and plays it at the movie's frame rate;
// its sounds go through the part's sound pool. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/compression.h"
#include "common/surface.h"
#include "parts/base/sound_pool.h"
#include "parts/contents/content_kind.h"
#include "parts/swf/flash_engine.h"
#include "parts/swf/swf_movie.h"
#include "parts/swf/swf_player.h"

namespace partsengine {

class CFlashSprite final : public CPlacedContent {
 public:
  // None is owned; all outlive the content. A null engine loads nothing; the
  // output is the pool's, to stop the movie's sounds.
  CFlashSprite(const SpriteHandleContext& context, PartsSoundPool& pool, swf::FlashEngine* engine,
               IDecompressor* decompressor, IPartsSoundOutput& output = EngineSoundOutput());

  int32_t GetType() override { return kContentFlash; }
  bool IsChanged() override { return true; }
  void ClearChanged() override {}
  void SetZ(int32_t z) override;
  void SetShow(bool show) override;
  void SetBlendRate(int32_t rate) override;
  void SetDrawMethod(int32_t) override {}
  void SetAlphaClipper(int32_t spriteNumber) override;
  void SetAddColor(int32_t r, int32_t g, int32_t b) override;
  void SetMultiplyColor(int32_t r, int32_t g, int32_t b) override;
  bool HasContent() override { return true; }
  int32_t GetSpriteNumber() override { return -1; }
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) override;
  int32_t GetWidth() override { return xmax_ - xmin_; }
  int32_t GetHeight() override { return ymax_ - ymin_; }
  void UpdateTime(int32_t elapsedMs) override;
  void RestartAnimation() override { Rewind(); }
  bool SetThumbnailReductionSize(int32_t) override { return true; }
  bool SetThumbnailMode(bool) override { return true; }
  bool Save(fileimage::CFileImageMaker& maker) override;
  bool Load(common::FileImageCursor& cursor) override;

  // The same name again does nothing (true); a failure leaves the content reset.
  bool Load(const std::string& name);
  // From bytes already read; the name is what a later Load compares with.
  bool LoadBytes(const std::string& name, const std::vector<uint8_t>& bytes);
  void Reset();
  void SetSurfaceArea(int32_t x, int32_t y, int32_t width, int32_t height) {
    area_ = {x, y, width, height};
  }
  const SurfaceArea& Area() const { return area_; }
  const std::string& MovieName() const { return name_; }
  // The sounds the movie defines.
  int32_t SoundCount() const { return static_cast<int32_t>(sounds_.size()); }

  // Playback (swf_player.cpp).
  bool BuildDictionaries();
  bool BuildFrameTable();
  bool StepFrames(int32_t n);
  bool StepFrame();
  bool GoToFrame(int32_t frame);
  bool RequestFrame(int32_t frame);
  bool Rewind();
  bool StepToFinalFrame();
  bool IsEnded() const { return ended_ || movie_.Tags().empty(); }
  int32_t FrameCounter() const { return frameCounter_; }
  // -1 without a movie.
  int32_t FrameCount() const { return frameStarts_.empty() ? -1 : frameCount_; }
  void StopSounds();
  void ReleaseSounds();
  void Pause() {
    StopSounds();
    paused_ = true;
  }
  void Resume() { paused_ = false; }
  bool Paused() const { return paused_; }
  const std::map<int32_t, FlashDisplayItem>& DisplayList() const { return display_; }
  const std::vector<ActionValue>& ValueStack() const { return stack_; }

 private:
  ~CFlashSprite() override;
  // Position and anchor only: the movie's own matrices place its sprites.
  void BuildAt(const PartsPlacement& at) override;
  bool IsPointInAt(int32_t px, int32_t py, const PartsPlacement& at, bool pixelDecide) override;
  // The movie origin: the anchored frame rectangle moved by its top-left corner.
  int32_t OriginXAt(const PartsPlacement& at) override;
  int32_t OriginYAt(const PartsPlacement& at) override;
  void Advance(int32_t elapsedMs);
  bool RunActions(const CSWFTagDoAction& tag);
  bool CallFunction();
  bool Place(const CSWFTagPlaceObject2& place, int32_t parentDepth);
  void Remove(int32_t depth);
  void ClearDisplayList();
  bool DefineBitmap(const CSWFTagDefineBitsLossless2& bitmap);
  bool DefineSound(const CSWFTagDefineSound& sound);
  template <typename Visit>
  void ForEachSprite(Visit visit);

  SpriteHandleContext context_;
  PartsSoundPool& pool_;
  IPartsSoundOutput& output_;
  std::string name_;
  int32_t xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
  int64_t ticks_ = 0;  // 64 bits: a long update at a high rate overflows 32
  bool firstUpdate_ = false;
  bool ended_ = true;
  bool paused_ = false;
  int32_t frameCounter_ = 0;
  size_t tagIndex_ = 0;
  int32_t frameCount_ = 0;
  int32_t pendingFrame_ = 0;
  int32_t jumps_ = 0;  // frame jumps of the running update
  bool jumpLimitShown_ = false;
  SwfMovie movie_;
  std::vector<std::string> constantPool_;
  std::vector<ActionValue> stack_;
  std::vector<int32_t> frameStarts_;
  std::map<uint16_t, ISurface*> bitmaps_;
  std::map<uint16_t, const CSWFTag*> characters_;
  std::map<int32_t, FlashDisplayItem> display_;
  std::map<int32_t, PartsSoundHandlePtr> sounds_;
  swf::FlashEngine* engine_;
  SurfaceArea area_;
};

}  // namespace partsengine
