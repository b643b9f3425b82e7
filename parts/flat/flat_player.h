// Playing a flat document inside one part state: the root view turns elapsed time
// into frame steps, a time-line player per time line moves its head, runs script
// layers (jumps and stops), starts sounds and has every graphic layer draw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parts/base/sound_pool.h"
#include "parts/flat/flat_emitter.h"
#include "parts/flat/flat_placement.h"

namespace partsengine {

class CFlatLayerGraphicView;

class CFlatLayerView {
 public:
  explicit CFlatLayerView(const FlatViewContext& context) : context_(context) {}
  ~CFlatLayerView();
  CFlatLayerView(const CFlatLayerView&) = delete;
  CFlatLayerView& operator=(const CFlatLayerView&) = delete;

  // Clears first; nothing when either is null.
  void Bind(CFlatData* document, CFlatTimeLineData* timeLine);
  void Clear();
  // `z` is the update's Z counter; `visited` the frames this step has reached.
  void Advance(int32_t& z, bool show, IFlatGraphicLayer* parent, std::vector<int32_t>& visited);
  void Redraw(int32_t& z, bool show, IFlatGraphicLayer* parent, std::vector<int32_t>& visited);
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;

  CFlatData* Document() const { return document_; }
  CFlatTimeLineData* TimeLine() const { return timeLine_; }
  int32_t CurrentFrame() const { return frame_; }
  // Puts the head at start on `frame` (the root view's jumps).
  void Seek(int32_t frame);

 private:
  struct ScriptLayer {
    const CFlatLayerData* layer;
    const IKeyData* lastKey = nullptr;
  };
  struct SoundLayer {
    const CFlatLayerData* layer;
    const IKeyData* lastKey = nullptr;
    PartsSoundHandlePtr sound;
  };

  // The main time line's last frame, for nested players too.
  int32_t LastFrame() const;
  // True when a script jumped.
  bool RunScripts();
  void StartSounds(bool show);
  void UpdateGraphics(int32_t& z, bool show, bool nestedAdvance, IFlatGraphicLayer* parent);

  FlatViewContext context_;
  CFlatData* document_ = nullptr;  // counted; the layers and keys below are its
  CFlatTimeLineData* timeLine_ = nullptr;
  std::vector<std::unique_ptr<CFlatLayerGraphicView>> graphics_;
  std::vector<ScriptLayer> scripts_;
  std::vector<SoundLayer> sounds_;
  bool atStart_ = true;
  int32_t frame_ = 0;
  bool stopped_ = false;
};

class CFlatLayerGraphicView final : public IFlatGraphicLayer {
 public:
  explicit CFlatLayerGraphicView(const FlatViewContext& context) : context_(context) {}
  ~CFlatLayerGraphicView();
  CFlatLayerGraphicView(const CFlatLayerGraphicView&) = delete;
  CFlatLayerGraphicView& operator=(const CFlatLayerGraphicView&) = delete;

  void Bind(CFlatData* document, const CFlatLayerData* layer);
  void Clear();
  void Update(int32_t frame, int32_t& z, bool show, bool nestedAdvance, IFlatGraphicLayer* parent);
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;

  const CFlatKeyDataGraphic* GetKey(int32_t frame) override;
  IFlatGraphicLayer* GetParent() override { return parent_; }
  int32_t GetFrame() override { return frame_; }
  int32_t GetStartFrame() override { return layer_ != nullptr ? layer_->StartFrame() : 0; }
  int32_t GetFrameCount() override { return layer_ != nullptr ? layer_->FrameCount() : 0; }

 private:
  FlatViewContext context_;
  CFlatData* document_ = nullptr;  // counted
  const CFlatLayerData* layer_ = nullptr;
  std::unique_ptr<CFlatSpriteView> image_;
  std::unique_ptr<CFlatLayerView> nested_;
  std::unique_ptr<CFlatEmitterView> emitter_;
  bool isImage_ = false, isTimeLine_ = false, isEmitter_ = false;
  int32_t frame_ = -1;
  IFlatGraphicLayer* parent_ = nullptr;
};

// The settings a part hands its flat content; the root key is made of them.
struct FlatViewSettings {
  int32_t x = 0, y = 0, z = 0;
  bool show = true;
  float scaleX = 1.0f, scaleY = 1.0f;
  int32_t rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  float rotateX = 0, rotateY = 0, rotateZ = 0;
  int32_t anchorX = 0, anchorY = 0;
  int32_t mulR = 255, mulG = 255, mulB = 255;
  int32_t addR = 0, addG = 0, addB = 0;
  int32_t drawMethod = 0;
  int32_t alpha = 255;
};

class CFlatView final : public IFlatGraphicLayer {
 public:
  CFlatView(const SpriteHandleContext& sprite, PartsSoundPool* soundPool);
  ~CFlatView();
  CFlatView(const CFlatView&) = delete;
  CFlatView& operator=(const CFlatView&) = delete;

  // Resets and starts the document from frame 0; nothing for null or the same one.
  void Bind(CFlatData* document);
  void Reset();
  // All frame steps due, and all drawing, of one part update.
  void Update();
  bool GoFrame(int32_t frame);
  void GoFinalFrame();
  void Restart();
  void SetPaused(bool paused) { paused_ = paused; }
  bool IsPaused() const { return paused_; }
  bool IsEnd() const;
  int32_t GetCurrentFrame() const;
  int32_t GetEndFrame() const;
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;

  void AddElapsed(int64_t ms) { elapsed_ += ms; }
  CFlatData* Document() const { return document_; }
  bool HasPlayer() const { return root_ != nullptr; }
  const PartsProjection& Camera() const { return camera_; }
  FlatViewSettings settings;

  const CFlatKeyDataGraphic* GetKey(int32_t frame) override;
  IFlatGraphicLayer* GetParent() override { return nullptr; }
  int32_t GetFrame() override { return 0; }
  int32_t GetStartFrame() override { return 0; }
  int32_t GetFrameCount() override { return 0; }

 private:
  FlatViewContext Context() const { return {sprite_, &camera_, soundPool_}; }

  CFlatData* document_ = nullptr;  // counted
  PartsProjection camera_;
  std::unique_ptr<CFlatLayerView> root_;
  SpriteHandleContext sprite_;
  PartsSoundPool* soundPool_ = nullptr;
  CFlatKeyDataGraphic rootKey_;
  // 64-bit: a part shown for weeks would overflow a 32-bit millisecond count.
  int64_t elapsed_ = 0;
  int64_t framesDone_ = 0;
  bool restart_ = true;
  bool paused_ = false;
};

}  // namespace partsengine
