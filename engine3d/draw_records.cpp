#include "engine3d/draw_records.h"

#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

bool CRenderTarget::Create(int32_t w, int32_t h, int32_t format, bool depth, int32_t samples,
                           IGraphEngine* engine) {
  Release();
  renderTexture = engine != nullptr ? engine->CreateRenderTexture() : nullptr;
  if (renderTexture == nullptr || !renderTexture->Create(w, h, 1, format, samples, depth)) {
    Release();
    return ReportEngineError(messages::engine3d::kRenderTargetCreateFailed);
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

}  // namespace harroengine
