// What every transition kind builds on: the shared multiply table, the context a
// software kind draws through, and the two kind bases the drivers own one of at a
// time while a transition runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/graph/graph.h"

namespace viewtrans {

inline constexpr float kPi = 3.1415927f;

inline float Radians(float degrees) {
  return degrees * kPi / 180.0f;
}

// Colour bytes only: the target's alpha byte is never written.
inline void CopyColour(uint8_t* d, const uint8_t* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

// The area a kind draws over.
struct DrawSize {
  int32_t w = 0;
  int32_t h = 0;
};

// T[a][c] = floor(a * c / 255 + 0.5): 256 rows of 256 bytes in one block. A kind
// blends with rate r as T[r][new] + T[255 - r][old], which never passes 255.
class MultiplyTable {
 public:
  static constexpr int32_t kRowLength = 256;
  static constexpr int32_t kRowCount = 256;

  MultiplyTable();
  MultiplyTable(const MultiplyTable&) = delete;
  MultiplyTable& operator=(const MultiplyTable&) = delete;

  const uint8_t* Row(int32_t a) const { return rows_[a]; }
  const uint8_t* const* Rows() const { return rows_; }
  int32_t RowLength() const { return kRowLength; }
  int32_t RowCount() const { return kRowCount; }
  uint8_t At(int32_t a, int32_t c) const { return rows_[a][c]; }
  // One colour byte at rate r (0..255): r of the new value, the rest of the old.
  uint8_t Blend(int32_t r, int32_t newValue, int32_t oldValue) const {
    return static_cast<uint8_t>(rows_[r][newValue] + rows_[255 - r][oldValue]);
  }

 private:
  std::unique_ptr<uint8_t[]> block_;
  uint8_t* rows_[kRowCount];
};

// Shared by pointer between a software driver and its kind.
struct TransitionContext {
  IGraph* graph = nullptr;
  const MultiplyTable* table = nullptr;
};

// Both drivers hand the kinds a progress in [0, 1]; NaN counts as the start.
inline float ClampProgress(float progress) {
  if (std::isnan(progress) || progress < 0.0f) return 0.0f;
  return progress > 1.0f ? 1.0f : progress;
}

// The table row for a progress in [0, 1]: truncation of progress x 255.
inline int32_t ProgressToRate(float progress) {
  return static_cast<int32_t>(progress * 255.0f);
}

// A software kind. The context and factory are borrowed from the driver.
class CTransitionType {
 public:
  CTransitionType(TransitionContext* context, ISurfaceFactory* factory)
      : context_(context), factory_(factory) {}
  virtual ~CTransitionType() = default;
  CTransitionType(const CTransitionType&) = delete;
  CTransitionType& operator=(const CTransitionType&) = delete;

  // ORDER: destructor, Init, Release, Draw.
  virtual bool Init(int32_t width, int32_t height) = 0;
  // Frees per-run work data.
  virtual bool Release() { return true; }
  // Writes the target in place from the current and previous views.
  virtual bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) = 0;

 protected:
  TransitionContext* context_;
  ISurfaceFactory* factory_;
};

// A Direct3D kind: draws the two render textures on the engine's current target.
class CDXTransitionType {
 public:
  CDXTransitionType() = default;
  virtual ~CDXTransitionType() = default;
  CDXTransitionType(const CDXTransitionType&) = delete;
  CDXTransitionType& operator=(const CDXTransitionType&) = delete;

  // ORDER: destructor, Init, Release, Draw.
  virtual bool Init(IGraphEngine* engine, int32_t width, int32_t height) = 0;
  virtual bool Release() { return true; }
  virtual bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
                    float progress) = 0;
};

}  // namespace viewtrans
