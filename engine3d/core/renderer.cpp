#include "engine3d/core/renderer.h"

#include "common/interface.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

CRenderer::~CRenderer() {
  common::SafeRelease(engine_);
}

bool CRenderer::Init(IGraphEngine* engine, CScene* scene) {
  common::ReplaceRef(engine_, engine);
  scene_ = scene;
  return true;
}

bool CRenderer::Build(int32_t) {
  if (engine_ != nullptr) ++builtFrames_;
  return true;
}

bool CRenderer::Draw() {
  if (engine_ != nullptr) ++drawnFrames_;
  return true;
}

void CRenderer::ReleaseDeviceObjects() {
  common::SafeRelease(engine_);
}

}  // namespace harroengine
