#include "engine3d/draw_records.h"

#include <atomic>

#include "common/messages.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kSamplerStageCount = 5;
constexpr int32_t kScreenSamplerStage = 7;

}  // namespace

uint64_t CBonePose::NextBonePoseGeneration() {
  // Loader threads make poses too; zero is never handed out.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t ClampFilterMode(int32_t mode, bool anisotropySupported, int32_t maxAnisotropy) {
  if (mode >= 2 && !anisotropySupported) mode = 1;
  if (mode == 4 && maxAnisotropy < 16) mode = 3;
  if (mode == 3 && maxAnisotropy < 8) mode = 2;
  if (mode == 2 && maxAnisotropy < 4) mode = 1;
  return mode;
}

bool SetSamplerFilterMode(CDrawContext& context, IGraphEngine* engine, int32_t mode) {
  const CRenderConfig& config = context.renderConfig;
  mode = ClampFilterMode(mode, config.anisotropySupported, config.maxAnisotropy);
  for (int32_t stage = 0; stage < kSamplerStageCount; ++stage) {
    engine->SetTextureFilter(stage, mode, true);
  }
  engine->SetTextureFilter(kScreenSamplerStage, 1, false);
  engine->SetTextureClamp(kScreenSamplerStage, true);
  return true;
}

bool CRenderTarget::Create(int32_t w, int32_t h, int32_t format, bool depth, int32_t samples,
                           IGraphEngine* engine) {
  Release();
  renderTexture = engine != nullptr ? engine->CreateRenderTexture() : nullptr;
  if (renderTexture == nullptr || !renderTexture->Create(w, h, 1, format, samples, depth)) {
    Release();
    // Which of a view's targets is told by its size.
    return ReportEngineError(
        "%s\n%s", common::FormatString(messages::engine3d::kRenderTargetSize, w, h).c_str(),
        messages::engine3d::kRenderTargetCreateFailed);
  }
  width = w;
  height = h;
  withDepth = depth;
  multisample = samples;
  created = true;
  return true;
}

bool CRenderTarget::Begin() {
  return renderTexture != nullptr && renderTexture->BeginRender();
}

bool CRenderTarget::End() {
  return renderTexture != nullptr && renderTexture->EndRender();
}

void CRenderTarget::Release() {
  if (renderTexture != nullptr) renderTexture->Release();
  renderTexture = nullptr;
  width = height = multisample = 0;
  withDepth = created = false;
}

bool MirrorsWinding(const common::Matrix4& w) {
  const float det = w.at(0, 0) * (w.at(1, 1) * w.at(2, 2) - w.at(1, 2) * w.at(2, 1)) -
                    w.at(0, 1) * (w.at(1, 0) * w.at(2, 2) - w.at(1, 2) * w.at(2, 0)) +
                    w.at(0, 2) * (w.at(1, 0) * w.at(2, 1) - w.at(1, 1) * w.at(2, 0));
  return det < 0.0f;
}

void SetDrawStates(IGraphEngine* engine, const DrawStates& s) {
  engine->SetBlendMode(s.blendMode);
  engine->SetAlphaTest(s.alphaReference >= 0, s.alphaReference >= 0 ? s.alphaReference : 0);
  engine->SetZEnable(s.zEnable);
  engine->SetZWriteEnable(s.zWrite);
  engine->SetColorWriteEnable(s.colorWrite);
  engine->SetWireframe(s.wireframe);
  engine->SetCullMode(s.cullMode);
}

CWorldCull::CWorldCull(IGraphEngine* engine, const common::Matrix4* world) {
  if (engine != nullptr && world != nullptr && MirrorsWinding(*world) &&
      engine->SetCullMode(kMirroredCullMode)) {
    switched_ = engine;
  }
}

CWorldCull::~CWorldCull() {
  if (switched_ != nullptr) switched_->SetCullMode(kUsualCullMode);
}

}  // namespace harroengine
