// The Direct3D kinds: each draws render texture A (current view) and B (previous
// view) as textured screen-space polygons over the driver's black target. Every
// Draw rewrites all vertices from the progress; the buffers are made once in Init.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/device/graph_interfaces.h"
#include "graphics/transition/kind_base.h"

namespace viewtrans {

// x, y, z, rhw, ARGB colour, u, v: the element list [0, 4, 6].
struct DXVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(DXVertex) == 28);

inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t WhiteWithAlpha(int32_t alpha) {
  return (static_cast<uint32_t>(alpha) << 24) | 0x00FFFFFFu;
}

// One dynamic vertex buffer and its counts.
class VertexBufferHolder {
 public:
  VertexBufferHolder() = default;
  ~VertexBufferHolder() { Empty(); }
  VertexBufferHolder(const VertexBufferHolder&) = delete;
  VertexBufferHolder& operator=(const VertexBufferHolder&) = delete;

  bool Fill(IGraphEngine* engine, int32_t count);
  void Empty();
  // Null when there is no buffer or the lock fails; Unlock after writing all of it.
  DXVertex* Lock();
  bool Unlock();

  IVertexBuffer* Buffer() const { return buffer_; }
  int32_t Count() const { return count_; }
  int32_t Triangles() const { return third_; }

 private:
  IVertexBuffer* buffer_ = nullptr;
  int32_t count_ = 0;
  int32_t third_ = 0;      // count / 3
  int32_t stripRest_ = 0;  // count - 2
  int32_t half_ = 0;       // count / 2
};

// How a view is drawn with a holder.
enum class DXRoutine {
  kOpaqueStrip,
  kOpaqueStripLinear,
  kFadedStrip,
  kFadedStripLinear,
  kOpaqueList,
  kFadedList,  // the wave's rows
};

bool DrawView(IGraphEngine* engine, IRenderTexture* view, VertexBufferHolder& holder,
              DXRoutine routine);

// A kind drawing with two vertex buffers, made by Init for the size it keeps and
// emptied by Release.
class CDXTwoBufferKind : public CDXTransitionType {
 public:
  bool Init(IGraphEngine* engine, int32_t width, int32_t height) final;
  bool Release() final;

 protected:
  struct BufferCounts {
    int32_t first;
    int32_t second;
  };
  // The vertex counts for a usable size, the first buffer filled first; a count
  // below 1 refuses the size.
  virtual BufferCounts Counts(int32_t width, int32_t height) const = 0;

  VertexBufferHolder first_;
  VertexBufferHolder second_;
  int32_t width_ = 0, height_ = 0;
};

// Every Direct3D type without a kind of its own: A fades in over B.
class CDXTransitionCrossFade final : public CDXTwoBufferKind {
 public:
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  float x0_ = 0, y0_ = 0;
};

// Types 45, 46, 12, 13: A covers B up to a moving edge that trails a 254-pixel
// fading band.
class CDXTransitionSoftWipe : public CDXTwoBufferKind {
 public:
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;
  // Along x or y, and measured from the far edge.
  CDXTransitionSoftWipe(bool vertical, bool mirrored) : vertical_(vertical), mirrored_(mirrored) {}

 private:
  bool vertical_;
  bool mirrored_;
  float x0_ = 0, y0_ = 0;
};

class CDXTransitionCrossFadeLR final : public CDXTransitionSoftWipe {
 public:
  CDXTransitionCrossFadeLR() : CDXTransitionSoftWipe(false, false) {}
};
class CDXTransitionCrossFadeRL final : public CDXTransitionSoftWipe {
 public:
  CDXTransitionCrossFadeRL() : CDXTransitionSoftWipe(false, true) {}
};
class CDXTransitionCrossFadeTB final : public CDXTransitionSoftWipe {
 public:
  CDXTransitionCrossFadeTB() : CDXTransitionSoftWipe(true, false) {}
};
class CDXTransitionCrossFadeBT final : public CDXTransitionSoftWipe {
 public:
  CDXTransitionCrossFadeBT() : CDXTransitionSoftWipe(true, true) {}
};

// Types 7, 8, 9: slats of A thicken over B; unused vertices are parked off screen.
class CDXTransitionBlinds : public CDXTwoBufferKind {
 public:
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;
  CDXTransitionBlinds(bool columns, bool rows) : columns_(columns), rows_(rows) {}

 private:
  bool columns_;
  bool rows_;
  float x0_ = 0, y0_ = 0;
};

class CDXTransitionBlindLR final : public CDXTransitionBlinds {
 public:
  CDXTransitionBlindLR() : CDXTransitionBlinds(true, false) {}
};
class CDXTransitionBlindTB final : public CDXTransitionBlinds {
 public:
  CDXTransitionBlindTB() : CDXTransitionBlinds(false, true) {}
};
class CDXTransitionBlindTBLR final : public CDXTransitionBlinds {
 public:
  CDXTransitionBlindTBLR() : CDXTransitionBlinds(true, true) {}
};

// Types 43 (A enters from the left, direction 0) and 44 (from the right): each
// view squeezed whole into its part of the screen.
class CDXTransitionStretchLR final : public CDXTwoBufferKind {
 public:
  explicit CDXTransitionStretchLR(int32_t direction) : direction_(direction) {}
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  int32_t direction_;
};

// Type 48: B grows to twice its size while it fades out over A.
class CDXTransitionZoomInCrossFade final : public CDXTwoBufferKind {
 public:
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  float x0_ = 0, y0_ = 0;
};

// Types 20-23: one view spins about the screen centre through one turn while it
// shrinks away (out) or grows in.
class CDXTransitionRotateZ final : public CDXTwoBufferKind {
 public:
  CDXTransitionRotateZ(bool out, bool negative) : out_(out), negative_(negative) {}
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  bool out_;
  bool negative_;
};

// Types 39 and 54-60: every row slides sideways along a travelling sine; B's rows
// fade out and A's fade in over black, as the software wave does.
class CDXTransitionCrossFadeUneuneY final : public CDXTwoBufferKind {
 public:
  CDXTransitionCrossFadeUneuneY(float amplitude, bool scroll)
      : amplitude_(amplitude), scroll_(scroll) {}
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  float amplitude_;  // fraction of the width
  bool scroll_;
};

// Types 14-17: the other view shows through a turning star that grows from the
// centre or shrinks into it.
class CDXTransitionZoomStar final : public CDXTwoBufferKind {
 public:
  CDXTransitionZoomStar(bool grow, bool sixPoints) : grow_(grow), sixPoints_(sixPoints) {}
  bool Draw(IGraphEngine* engine, IRenderTexture* current, IRenderTexture* previous,
            float progress) override;

 protected:
  BufferCounts Counts(int32_t width, int32_t height) const override;

 private:
  bool grow_;
  bool sixPoints_;
};

}  // namespace viewtrans
