#include "engine3d/core/depth_of_field.h"

#include <cmath>

#include "common/interface.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kDofBlurTaps = 11;
constexpr int32_t kDofShaderModel = 20;

}  // namespace

float DofSpreadFactor(int32_t frameWidth, float focusDistance, float aperture, float focalMetres) {
  const float lf = focusDistance * aperture;
  if (lf == 0.0f) return 0.0f;
  // The sensor-width factor is a float of its own before the product.
  const auto perMetre = static_cast<float>(static_cast<double>(frameWidth) / 0.036);
  const float g = perMetre * (focalMetres * focalMetres) / lf;
  return std::isfinite(g) ? g : 0.0f;
}

CDOFFrame::~CDOFFrame() {
  Release();
}

bool CDOFFrame::Create(int32_t width, int32_t height, CShaderManager* manager,
                       IGraphEngine* engine) {
  Release();
  blur.SetShaderManager(manager);
  if (!blur.Create(width, height, kDofBlurTaps, 0, engine, true)) return false;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  if (!quad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f) ||
      !coverQuad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f)) {
    return false;
  }
  const uint32_t key = MakeFilterShaderKey(false, "ps_dof.fx", kDofShaderModel);
  pixelShader = manager != nullptr ? manager->GetPixelShader(key) : nullptr;
  if (pixelShader == nullptr) {
    return ReportEngineError("%s", messages::engine3d::kPixelShaderCreateFailed);
  }
  return true;
}

bool CDOFFrame::MarkCover(IGraphEngine* engine, IRenderTexture* zMap) {
  if (zMap == nullptr || coverQuad.vertexBuffer == nullptr) return false;
  // Colour: the texture factor, 0, added; alpha: the Z map's, added (and saturated).
  constexpr int32_t kBlendAdd = 2, kColorOpFactor = 3, kAlphaOpTexture = 1;
  return engine->SetZEnable(false) && engine->SetZWriteEnable(false) &&
         engine->SetLighting(false) && engine->SetBlendMode(kBlendAdd) &&
         engine->SetColorOp(0, kColorOpFactor) && engine->SetTextureFactor(0) &&
         engine->SetAlphaOp(0, kAlphaOpTexture) && engine->SetTextureFilter(0, 0, false) &&
         engine->SetTextureClamp(0, true) && zMap->SetToStage(0) && coverQuad.Draw() &&
         engine->SetBlendMode(0) && engine->SetTextureFactor(0xFFFFFFFFu);
}

bool CDOFFrame::Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap,
                     float farClip, float focusDistance, float aperture, float focalMetres) {
  if (pixelShader == nullptr || scene == nullptr || zMap == nullptr) return false;
  if (!blur.Apply(engine, scene, scene->GetWidth(), scene->GetHeight())) return false;
  // A script may store anything: without a finite far clip and focus nothing blurs.
  if (!std::isfinite(farClip) || !std::isfinite(focusDistance)) {
    farClip = focusDistance = aperture = focalMetres = 0.0f;
  }
  // Sharp and depth texels as they are; the blur may be sampled between texels. The
  // result goes over the view by its alpha.
  constexpr int32_t kPoint = 0, kLinear = 1, kBlendAlpha = 1;
  const int32_t filters[3] = {kPoint, kLinear, kPoint};
  bool ready = engine->SetZEnable(false) && engine->SetZWriteEnable(false) &&
               engine->SetLighting(false) && engine->SetBlendMode(kBlendAlpha) &&
               engine->SetColorOp(0, 1) && engine->SetAlphaOp(0, 0);
  for (int32_t stage = 0; ready && stage < 3; ++stage) {
    ready = engine->SetTextureFilter(stage, filters[stage], false) &&
            engine->SetTextureClamp(stage, true);
  }
  if (!ready || !scene->SetToStage(0) || !blur.Result()->SetToStage(1) || !zMap->SetToStage(2)) {
    return false;
  }
  const float c0[4] = {
      farClip, focusDistance,
      DofSpreadFactor(static_cast<int32_t>(quad.width), focusDistance, aperture, focalMetres),
      0.0f};
  if (!pixelShader->Bind() || !pixelShader->SetFloatArray(0, c0, 4) || !quad.Draw()) return false;
  return pixelShader->Unbind() && engine->SetBlendMode(0);
}

void CDOFFrame::Release() {
  common::SafeRelease(pixelShader);
  quad.Release();
  coverQuad.Release();
  blur.Release();
}

}  // namespace harroengine
