// Viewports: a stored rectangle and depth range that Apply sends to the device,
// keeping the device's previous one for Restore.
#pragma once

#include <cstdint>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

class CViewport final : public CManaged<IViewport> {
 public:
  explicit CViewport(CGraphEngine* engine) : CManaged<IViewport>(engine) {}

  bool Apply() override;
  bool Restore() override;
  int32_t GetX() override { return own_.x; }
  int32_t GetY() override { return own_.y; }
  uint32_t GetWidth() override { return own_.width; }
  uint32_t GetHeight() override { return own_.height; }
  float GetMinZ() override { return own_.minZ; }
  float GetMaxZ() override { return own_.maxZ; }
  void Set(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) override;

  // A viewport holds no device resource.
  void ReleaseForDeviceLoss() override {}
  bool RestoreAfterDeviceLoss() override { return true; }
  int32_t GetUsedBytes() override { return 0; }

  bool IsApplied() const { return applied_; }

 private:
  // Sets the saved viewport back when it dies applied.
  ~CViewport() override;

  // All six values 0 until Set: a caller that applies first gets an empty viewport,
  // never stale memory.
  platform::gpu::Viewport own_{0, 0, 0, 0, 0.0f, 0.0f};
  platform::gpu::Viewport saved_{0, 0, 0, 0, 0.0f, 0.0f};
  bool applied_ = false;
};

}  // namespace graphengine
