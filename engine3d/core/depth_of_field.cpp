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

namespace {

constexpr int32_t kPoint = 0, kLinear = 1;
constexpr int32_t kBlurStage = 1, kZMapStage = 2;
constexpr float kCompositeDraw = 0.0f, kCoverDraw = 1.0f;

// The states both draws of the shader share; the Z map read texel for texel.
bool SetQuadStates(IGraphEngine* engine, int32_t blend, IRenderTexture* zMap) {
  return engine->SetBaseStates() && engine->SetZEnable(false) && engine->SetZWriteEnable(false) &&
         engine->SetLighting(false) && engine->SetBlendMode(blend) &&
         engine->SetTextureFilter(kZMapStage, kPoint, false) &&
         engine->SetTextureClamp(kZMapStage, true) && zMap->SetToStage(kZMapStage);
}

}  // namespace

bool CDOFFrame::MarkCover(IGraphEngine* engine, IRenderTexture* zMap) {
  if (pixelShader == nullptr || zMap == nullptr || coverQuad.vertexBuffer == nullptr) return false;
  // Colour 0 and alpha 1 or 0 added: the copy's colour stays, its alpha saturates.
  constexpr int32_t kBlendAdd = 2;
  const float c0[4] = {0.0f, 0.0f, 0.0f, kCoverDraw};
  if (!SetQuadStates(engine, kBlendAdd, zMap) || !pixelShader->Bind() ||
      !pixelShader->SetFloatArray(0, c0, 4) || !coverQuad.Draw()) {
    return false;
  }
  return pixelShader->Unbind() && engine->SetBlendMode(0);
}

bool CDOFFrame::Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap,
                     float farClip, float focusDistance, float aperture, float focalMetres) {
  if (pixelShader == nullptr || scene == nullptr || zMap == nullptr) return false;
  if (!blur.Apply(engine, scene, scene->GetWidth(), scene->GetHeight())) return false;
  // A script may store anything: without a finite far clip and focus nothing blurs.
  if (!std::isfinite(farClip) || !std::isfinite(focusDistance)) {
    farClip = focusDistance = aperture = focalMetres = 0.0f;
  }
  // The blur may be sampled between texels. The result goes over the view by its
  // alpha; the sharp scene is the view itself, so no stage holds it.
  constexpr int32_t kBlendAlpha = 1;
  if (!SetQuadStates(engine, kBlendAlpha, zMap) ||
      !engine->SetTextureFilter(kBlurStage, kLinear, false) ||
      !engine->SetTextureClamp(kBlurStage, true) || !blur.Result()->SetToStage(kBlurStage)) {
    return false;
  }
  const float c0[4] = {
      farClip, focusDistance,
      DofSpreadFactor(static_cast<int32_t>(quad.width), focusDistance, aperture, focalMetres),
      kCompositeDraw};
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
