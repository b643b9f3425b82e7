// A texture the device draws into, optionally through a multisampled target that is
// resolved into it at EndRender, and with a depth surface of its own. Its pixels can
// be read back into a surface; after a device loss it comes back empty.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

class CRenderTexture final : public CManaged<IRenderTexture> {
 public:
  explicit CRenderTexture(CGraphEngine* engine) : CManaged<IRenderTexture>(engine) {}

  bool Create(int32_t width, int32_t height, int32_t levels, int32_t formatKind,
              int32_t antiAliasMode, bool withDepth) override;
  void ReleaseResource() override;
  bool IsCreated() override { return created_; }
  bool BeginRender() override;
  bool EndRender() override;
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  bool SetToStage(int32_t stage) override;
  bool UnsetFromStage(int32_t stage) override;
  bool CopyToSurface(ISurface* surface) override;

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return byteEstimate_; }

  platform::gpu::TextureHandle GetHandle() const { return texture_; }
  // Copies `width` x `height` pixels from (x, y) of `source` (null: render target 0 as
  // it is bound now) to (destX, destY) of this texture, texel for texel. Both
  // rectangles must lie inside their surfaces; a multisampled render target 0 is
  // resolved.
  bool CopyRect(CRenderTexture* source, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t destX, int32_t destY);

 private:
  ~CRenderTexture() override;

  // The device objects go; the description stays.
  void ReleaseDeviceObjects();

  platform::gpu::TextureHandle texture_;
  platform::gpu::SurfaceHandle level0_;  // belongs to texture_
  // Render target 0 as it was before BeginRender; the device's, never released here.
  platform::gpu::SurfaceHandle savedTarget_;
  platform::gpu::SurfaceHandle msTarget_;
  platform::gpu::SurfaceHandle savedMsTarget_;
  IDepthSurface* depth_ = nullptr;  // one reference
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t levels_ = 0;
  int32_t formatKind_ = 0;
  int32_t antiAliasMode_ = 0;
  bool withDepth_ = false;
  bool created_ = false;
  int32_t byteEstimate_ = 0;
};

}  // namespace graphengine
