// Particle emitters of flat documents. Nothing is kept between frames but the
// sprites: every update recomputes each living particle from its birth frame and
// age, with a generator seeded per birth frame, so a frame always looks the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parts/flat/flat_placement.h"

namespace partsengine {

// Steps of the particle maths, shared with the benchmark.
int32_t FlatParticleAlpha(int32_t age, int32_t life, int32_t fadeIn, int32_t fadeOut);
// World units travelled at `age` frames (speed, acceleration and the extra distance).
float FlatParticleDistance(const FlatEmitterValues& values, int32_t age, int32_t fps);
// World units fallen at `age` frames; 0 with gravity off.
float FlatParticleFall(const FlatEmitterValues& values, int32_t age, int32_t fps);

class CFlatEmitterView final : public IFlatGraphicLayer {
 public:
  // Particles drawn in one update at most, however the entry's numbers come out.
  static constexpr int32_t kMaxParticles = 10000;

  explicit CFlatEmitterView(const FlatViewContext& context) : context_(context) {}
  ~CFlatEmitterView() { Clear(); }
  CFlatEmitterView(const CFlatEmitterView&) = delete;
  CFlatEmitterView& operator=(const CFlatEmitterView&) = delete;

  void Bind(CFlatData* document, CFlatEmitterData* emitter);
  void Clear();
  bool HasDocument() const { return document_ != nullptr; }
  void Update(IFlatGraphicLayer* parent, int32_t frame, int32_t& z, bool show);
  void CollectSpriteNumbers(std::vector<int32_t>& numbers) const;
  // Particles drawn by the last update.
  int32_t DrawnCount() const { return drawn_; }

  const CFlatKeyDataGraphic* GetKey(int32_t frame) override;
  IFlatGraphicLayer* GetParent() override { return parent_; }
  int32_t GetFrame() override { return frame_; }
  int32_t GetStartFrame() override;
  int32_t GetFrameCount() override;

 private:
  FlatViewContext context_;
  CFlatData* document_ = nullptr;        // counted
  CFlatEmitterData* emitter_ = nullptr;  // counted
  std::vector<std::unique_ptr<CFlatSpriteView>> particles_;
  int32_t frame_ = -1;
  int32_t drawn_ = 0;
  IFlatGraphicLayer* parent_ = nullptr;
};

}  // namespace partsengine
