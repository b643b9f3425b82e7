// Depth surfaces (16-bit depth, optionally multisampled) that a render pass sets
// in place of the device's own for its duration.
#pragma once

#include <cstdint>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

class CDepthSurface final : public CManaged<IDepthSurface> {
 public:
  explicit CDepthSurface(CGraphEngine* engine) : CManaged<IDepthSurface>(engine) {}

  bool Create(int32_t width, int32_t height, int32_t antiAliasMode) override;
  void ReleaseResource() override;
  bool BeginUse() override;
  bool EndUse() override;
  bool CreateReadable(int32_t width, int32_t height) override;
  bool CopyFromBound(int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool SetToStage(int32_t stage) override;
  bool UnsetFromStage(int32_t stage) override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return byteEstimate_; }

  bool IsCreated() const { return created_; }
  platform::gpu::SurfaceHandle GetHandle() const { return surface_; }

 private:
  ~CDepthSurface() override;

  void ReleaseSurfaces();

  platform::gpu::SurfaceHandle surface_;  // a readable one's belongs to texture_
  platform::gpu::TextureHandle texture_;  // readable ones only
  platform::gpu::SurfaceHandle saved_;    // the device's own while this one is in use
  bool created_ = false;
  bool readable_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t antiAliasMode_ = 0;
  int32_t byteEstimate_ = 0;
};

}  // namespace graphengine
