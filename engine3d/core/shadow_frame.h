// The screen-space shadow buffer: the receivers draw how shadowed each pixel is into
// its target (at full or half the view's size), a 3-tap blur softens it, and one
// view-sized quad darkens the image by it: destination x (1 - 0.498 x shadow).
#pragma once

#include <cstdint>

#include "engine3d/draw_records.h"
#include "engine3d/shader/screen_quad.h"

class IGraphEngine;

namespace harroengine {

class CShaderManager;

// The quad's colour: a full shadow keeps about half of the colour.
inline constexpr uint32_t kShadowFrameColour = 0xFF7F7F7Fu;

class CShadowFrame {
 public:
  CShadowFrame() = default;
  ~CShadowFrame() { Release(); }
  CShadowFrame(const CShadowFrame&) = delete;
  CShadowFrame& operator=(const CShadowFrame&) = delete;

  // The blur's shader manager; borrowed.
  void SetShaderManager(CShaderManager* manager) { blur.SetShaderManager(manager); }
  // The target is (width div divisor) x (height div divisor), at least 1 a side; the
  // quad covers the view.
  bool Create(int32_t divisor, int32_t width, int32_t height, int32_t precision,
              IGraphEngine* engine);
  // The quad moved to the view's place on the host's target: a view need not start at
  // its corner, and a quad left there darkens nothing of the view.
  bool Place(int32_t x, int32_t y);
  void Release();
  // Blurs the target into the blur buffer's result.
  bool Blur(IGraphEngine* engine);
  bool Composite(IGraphEngine* engine);
  bool Restore() { return quad.Restore() && blur.quad.Restore(); }

  bool ready = false;
  int32_t width = 0;
  int32_t height = 0;
  CRenderTarget target;
  CScreenQuad quad;
  CBlurBuffer blur;
  int32_t blurKind = 0;
  int32_t precision = 0;
};

}  // namespace harroengine
