#include "engine3d/core/shadow_frame.h"

#include <algorithm>

#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kShadowBlurTaps = 3;
// Destination x (1 - source colour).
constexpr int32_t kBlendDarken = 6;
constexpr int32_t kOpModulate = 5;
constexpr int32_t kAlphaOpModulate = 6;
constexpr int32_t kOpTexture = 1;

}  // namespace

bool CShadowFrame::Create(int32_t divisor, int32_t viewWidth, int32_t viewHeight,
                          int32_t fullPrecision, IGraphEngine* engine) {
  Release();
  if (divisor < 1) return false;
  // A view one texel across keeps one texel: a render target of no texels cannot be
  // made, and every view build would fail on it.
  const int32_t targetWidth = std::max(1, viewWidth / divisor);
  const int32_t targetHeight = std::max(1, viewHeight / divisor);
  // The blur first, which fetches its shader before any buffer: a view whose shader
  // fails is built again every frame, and must not make and drop the target each time.
  if (!blur.Create(targetWidth, targetHeight, kShadowBlurTaps, fullPrecision, engine, false) ||
      !target.Create(targetWidth, targetHeight, graphengine::kFormatKindA8R8G8B8, true, 0,
                     engine) ||
      !quad.Create(engine, 0.0f, 0.0f, static_cast<float>(viewWidth),
                   static_cast<float>(viewHeight), kShadowFrameColour, 1.0f, 1.0f)) {
    return false;
  }
  precision = fullPrecision;
  height = viewHeight;
  blurKind = kShadowBlurTaps;
  width = viewWidth;
  ready = true;
  return true;
}

bool CShadowFrame::Place(int32_t x, int32_t y) {
  return ready && quad.MoveTo(static_cast<float>(x), static_cast<float>(y));
}

void CShadowFrame::Release() {
  blur.Release();
  quad.Release();
  target.Release();
  ready = false;
  width = height = blurKind = precision = 0;
}

bool CShadowFrame::Blur(IGraphEngine* engine) {
  return blur.Apply(engine, target.renderTexture, target.width, target.height);
}

bool CShadowFrame::Composite(IGraphEngine* engine) {
  IRenderTexture* shadow = blurKind != 0 ? blur.Result() : target.renderTexture;
  if (shadow == nullptr || quad.vertexBuffer == nullptr) return false;
  // Clamped: the meshes drawn before leave stage 0 wrapping, and a wrapped read at the
  // view's edge would take in the shadow of the opposite edge.
  if (!engine->SetBaseStates() || !engine->SetZEnable(false) || !engine->SetZWriteEnable(false) ||
      !engine->SetLighting(false) || !engine->SetBlendMode(kBlendDarken) ||
      !engine->SetColorOp(0, kOpModulate) || !engine->SetAlphaOp(0, kAlphaOpModulate) ||
      !engine->SetTextureFilter(0, 1, false) || !engine->SetTextureClamp(0, true) ||
      !shadow->SetToStage(0)) {
    return false;
  }
  return quad.Draw() && engine->SetZEnable(true) && engine->SetZWriteEnable(true) &&
         engine->SetLighting(true) && engine->SetBlendMode(0) &&
         engine->SetColorOp(0, kOpTexture) && engine->SetAlphaOp(0, kOpTexture);
}

}  // namespace harroengine
