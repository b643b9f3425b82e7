#include "engine3d/core/depth_of_field.h"

#include <algorithm>
#include <cmath>

#include "common/interface.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/device/render_texture.h"

namespace harroengine {

namespace gpu = platform::gpu;

namespace {

constexpr int32_t kDofBlurTaps = 11;
constexpr int32_t kDofShaderModel = 20;
constexpr int32_t kPoint = 0, kLinear = 1;
constexpr int32_t kSceneStage = 0, kBlurStage = 1, kZMapStage = 2;
constexpr int32_t kOpDisable = 0, kOpTexture = 1, kOpFactor = 3;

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

bool CDOFFrame::ShadersMade(CShaderManager* manager) {
  IPixelShader* shader =
      manager != nullptr
          ? manager->GetPixelShader(MakeFilterShaderKey(false, "ps_dof.fx", kDofShaderModel))
          : nullptr;
  if (shader == nullptr)
    return ReportEngineError("%s", messages::engine3d::kPixelShaderCreateFailed);
  shader->Release();
  return CBlurBuffer::ShaderMade(manager, kDofBlurTaps, 0, true);
}

bool CDOFFrame::Create(int32_t width, int32_t height, CShaderManager* manager,
                       IGraphEngine* engine) {
  Release();
  // The shaders first: a view whose shader fails is built again every frame, and must
  // not make and drop its buffers each time.
  const uint32_t key = MakeFilterShaderKey(false, "ps_dof.fx", kDofShaderModel);
  pixelShader = manager != nullptr ? manager->GetPixelShader(key) : nullptr;
  if (pixelShader == nullptr) {
    return ReportEngineError("%s", messages::engine3d::kPixelShaderCreateFailed);
  }
  blur.SetShaderManager(manager);
  if (!blur.Create(width, height, kDofBlurTaps, 0, engine, true)) return false;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  return result.Create(width, height, graphengine::kFormatKindA8R8G8B8, false, 0, engine) &&
         quad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f) &&
         hostQuad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f) &&
         coverQuad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f) &&
         compositeQuad.Create(engine, 0.0f, 0.0f, w, h, 0xFFFFFFFFu, 1.0f, 1.0f);
}

bool CDOFFrame::Restore() {
  return quad.Restore() && hostQuad.Restore() && coverQuad.Restore() && compositeQuad.Restore() &&
         blur.quad.Restore();
}

namespace {

// The engine's own quads draw through the fixed-function stages from the base state,
// whatever drew before: no depth, no blending, no test, point sampling of stage 0
// without wrapping, and nothing past `stages`.
bool SetCopyStates(IGraphEngine* engine, int32_t stages) {
  bool set =
      engine->SetBaseStates() && engine->SetZEnable(false) && engine->SetZWriteEnable(false) &&
      engine->SetLighting(false) && engine->SetBlendMode(0) && engine->SetAlphaTest(false, 0) &&
      engine->SetColorWriteEnable(true) && engine->SetWireframe(false) && engine->SetCullMode(0) &&
      engine->SetColorOp(stages, kOpDisable) && engine->SetAlphaOp(stages, kOpDisable);
  for (int32_t stage = 0; stage < stages && set; ++stage) {
    set = engine->SetTextureFilter(stage, kPoint, false) && engine->SetTextureClamp(stage, true);
  }
  return set;
}

graphengine::CDeviceStateCache* StateCacheOf(IGraphEngine* engine) {
  auto* concrete = graphengine::ConcreteGraphEngine(engine);
  return concrete != nullptr ? &concrete->GetStateCache() : nullptr;
}

// The quad's buffer drawn as it is, under states the caller set whole.
bool DrawQuadAsSet(CScreenQuad& quad) {
  return quad.vertexBuffer != nullptr && quad.vertexBuffer->Bind() &&
         quad.vertexBuffer->DrawTriangleStrip();
}

}  // namespace

bool CDOFFrame::CopyHost(IGraphEngine* engine, int32_t x, int32_t y) {
  hostCopied = false;
  auto* concrete = graphengine::ConcreteGraphEngine(engine);
  auto* target = dynamic_cast<graphengine::CRenderTexture*>(result.renderTexture);
  int32_t hostWidth = 0, hostHeight = 0;
  if (concrete == nullptr || target == nullptr ||
      !concrete->GetRenderTargetSize(hostWidth, hostHeight)) {
    return false;
  }
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + result.width, hostWidth);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + result.height, hostHeight);
  // A view wholly off the target lays nothing under itself.
  if (left >= right || top >= bottom) return true;
  copied = {static_cast<int32_t>(left - x), static_cast<int32_t>(top - y),
            static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  if (!target->CopyRect(nullptr, static_cast<int32_t>(left), static_cast<int32_t>(top),
                        copied.width, copied.height, copied.x, copied.y)) {
    return false;
  }
  hostCopied = true;
  return true;
}

bool CDOFFrame::LayHost(IGraphEngine* engine) {
  if (!hostCopied) return true;
  if (!SetCopyStates(engine, 1) || !engine->SetColorOp(0, kOpTexture) ||
      !engine->SetAlphaOp(0, kOpTexture) || !result.renderTexture->SetToStage(0)) {
    return false;
  }
  // The copied part at its place, and past the target's edge its edge texels drawn
  // on, as a clamped read would: the blur near the edge takes in what it would over
  // a larger target showing the same.
  const auto w = static_cast<float>(result.width), h = static_cast<float>(result.height);
  const int32_t columns[4] = {0, copied.x, copied.x + copied.width, result.width};
  const int32_t rows[4] = {0, copied.y, copied.y + copied.height, result.height};
  // Texture coordinates of each band: the edge texel's middle, or the copy itself.
  const float us[3][2] = {{(columns[1] + 0.5f) / w, (columns[1] + 0.5f) / w},
                          {columns[1] / w, columns[2] / w},
                          {(columns[2] - 0.5f) / w, (columns[2] - 0.5f) / w}};
  const float vs[3][2] = {{(rows[1] + 0.5f) / h, (rows[1] + 0.5f) / h},
                          {rows[1] / h, rows[2] / h},
                          {(rows[2] - 0.5f) / h, (rows[2] - 0.5f) / h}};
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t column = 0; column < 3; ++column) {
      if (columns[column] >= columns[column + 1] || rows[row] >= rows[row + 1]) continue;
      if (!hostQuad.SetRect(static_cast<float>(columns[column]), static_cast<float>(rows[row]),
                            static_cast<float>(columns[column + 1] - columns[column]),
                            static_cast<float>(rows[row + 1] - rows[row])) ||
          !hostQuad.SetTextureRect(us[column][0], vs[row][0], us[column][1], vs[row][1]) ||
          !DrawQuadAsSet(hostQuad)) {
        return false;
      }
    }
  }
  return true;
}

bool CDOFFrame::MarkCover(IGraphEngine* engine, const std::function<bool()>& shapes) {
  graphengine::CDeviceStateCache* cache = StateCacheOf(engine);
  if (cache == nullptr || coverQuad.vertexBuffer == nullptr) return false;
  // Alpha alone: 0 everywhere from the texture factor, then 1 where the depth test
  // finds something nearer than the far plane under a quad lying on it.
  constexpr uint32_t kAlphaChannel = 0x8, kAllChannels = 0xF;
  bool marked =
      SetCopyStates(engine, 1) && engine->SetColorOp(0, kOpFactor) &&
      engine->SetAlphaOp(0, kOpFactor) && engine->SetTextureFactor(0) &&
      cache->SetRenderState(gpu::rs::kColorWriteEnable, kAlphaChannel) &&
      coverQuad.SetDepth(1.0f) && DrawQuadAsSet(coverQuad) &&
      engine->SetTextureFactor(0xFF000000u) && (!shapes || shapes()) && engine->SetZEnable(true) &&
      cache->SetRenderState(gpu::rs::kZFunc, gpu::cmp::kGreater) && DrawQuadAsSet(coverQuad);
  marked = cache->SetRenderState(gpu::rs::kZFunc, gpu::cmp::kLessEqual) &&
           cache->SetRenderState(gpu::rs::kColorWriteEnable, kAllChannels) &&
           engine->SetZEnable(false) && engine->SetTextureFactor(0xFFFFFFFFu) && marked;
  return marked;
}

bool CDOFFrame::Draw(IGraphEngine* engine, IRenderTexture* scene, IRenderTexture* zMap,
                     int32_t band, const DofLens& lens) {
  if (pixelShader == nullptr || scene == nullptr || zMap == nullptr) return false;
  // The shader reads the Z map texel for texel with the scene: a banded one's part
  // under the view is copied out.
  IRenderTexture* depth = zMap;
  if (band > 0) {
    if (!viewZ.created && !viewZ.Create(result.width, result.height,
                                        graphengine::kFormatKindA16B16G16R16F, false, 0, engine)) {
      return false;
    }
    auto* aligned = dynamic_cast<graphengine::CRenderTexture*>(viewZ.renderTexture);
    auto* banded = dynamic_cast<graphengine::CRenderTexture*>(zMap);
    if (aligned == nullptr || banded == nullptr ||
        !aligned->CopyRect(banded, band, band, result.width, result.height, 0, 0)) {
      return false;
    }
    depth = viewZ.renderTexture;
  }
  if (!blur.Apply(engine, scene, scene->GetWidth(), scene->GetHeight())) return false;
  // A script may store anything: without a finite far clip and focus nothing blurs.
  DofLens l = lens;
  if (!std::isfinite(l.farClip) || !std::isfinite(l.focusDistance)) l = {};
  const float c0[4] = {
      l.farClip, l.focusDistance,
      DofSpreadFactor(static_cast<int32_t>(quad.width), l.focusDistance, l.aperture, l.focalMetres),
      0.0f};
  // The states the shader's contract names, and nothing drawn but its one quad.
  if (!SetCopyStates(engine, 3) || !engine->SetColorOp(0, kOpTexture) ||
      !engine->SetAlphaOp(0, kOpDisable) || !engine->SetTextureFilter(kBlurStage, kLinear, false) ||
      !scene->SetToStage(kSceneStage) || !blur.Result()->SetToStage(kBlurStage) ||
      !depth->SetToStage(kZMapStage) || !result.Begin()) {
    return false;
  }
  const bool drawn = pixelShader->Bind() && pixelShader->SetFloatArray(0, c0, 4) && quad.Draw();
  const bool unbound = pixelShader->Unbind();
  return result.End() && drawn && unbound;
}

bool CDOFFrame::Composite(IGraphEngine* engine, IRenderTexture* scene, int32_t x, int32_t y) {
  graphengine::CDeviceStateCache* cache = StateCacheOf(engine);
  if (cache == nullptr || scene == nullptr || result.renderTexture == nullptr) return false;
  // Stage 0 the scene with its cover in alpha; stage 1 the shader's picture laid in
  // by that alpha, read at the quad's one set of coordinates.
  return compositeQuad.MoveTo(static_cast<float>(x), static_cast<float>(y)) &&
         SetCopyStates(engine, 2) && engine->SetColorOp(0, kOpTexture) &&
         engine->SetAlphaOp(0, kOpTexture) && scene->SetToStage(0) &&
         result.renderTexture->SetToStage(1) &&
         cache->SetTextureStageState(1, gpu::tss::kTexCoordIndex, 0) &&
         cache->SetTextureStageState(1, gpu::tss::kColorOp, gpu::top::kBlendCurrentAlpha) &&
         cache->SetTextureStageState(1, gpu::tss::kColorArg1, gpu::ta::kTexture) &&
         cache->SetTextureStageState(1, gpu::tss::kColorArg2, gpu::ta::kCurrent) &&
         cache->SetTextureStageState(1, gpu::tss::kAlphaOp, gpu::top::kSelectArg1) &&
         cache->SetTextureStageState(1, gpu::tss::kAlphaArg1, gpu::ta::kCurrent) &&
         DrawQuadAsSet(compositeQuad) && engine->SetColorOp(1, kOpDisable) &&
         engine->SetAlphaOp(1, kOpDisable) &&
         cache->SetTextureStageState(1, gpu::tss::kTexCoordIndex, 1) &&
         result.renderTexture->UnsetFromStage(1);
}

void CDOFFrame::Release() {
  common::SafeRelease(pixelShader);
  quad.Release();
  hostQuad.Release();
  coverQuad.Release();
  compositeQuad.Release();
  blur.Release();
  result.Release();
  viewZ.Release();
  hostCopied = false;
}

}  // namespace harroengine
