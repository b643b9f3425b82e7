#include "graphics/device/viewport.h"

#include "graphics/device/graph_engine.h"

namespace graphengine {

namespace gpu = platform::gpu;

CViewport::~CViewport() {
  Restore();
}

bool CViewport::Apply() {
  if (applied_) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !device->GetViewport(saved_) || !device->SetViewport(own_)) {
    return false;
  }
  applied_ = true;
  return true;
}

bool CViewport::Restore() {
  if (!applied_) return true;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !device->SetViewport(saved_)) return false;
  applied_ = false;
  return true;
}

void CViewport::Set(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) {
  own_.x = x;
  own_.y = y;
  own_.width = static_cast<uint32_t>(width);
  own_.height = static_cast<uint32_t>(height);
  own_.minZ = minZ;
  own_.maxZ = maxZ;
}

}  // namespace graphengine
