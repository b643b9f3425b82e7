#include "graphics/device/render_texture.h"

#include <algorithm>
#include <vector>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/texture.h"

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

// Direct3D format of a format kind; kUnknown for an unknown kind.
uint32_t FormatOfKind(int32_t kind) {
  switch (kind) {
    case kFormatKindA8R8G8B8:
      return gpu::fmt::kA8R8G8B8;
    case kFormatKindA16B16G16R16F:
      return gpu::fmt::kA16B16G16R16F;
    case kFormatKindR32F:
      return gpu::fmt::kR32F;
    default:
      return gpu::fmt::kUnknown;
  }
}

}  // namespace

CRenderTexture::~CRenderTexture() {
  EndRender();
  ReleaseDeviceObjects();
}

void CRenderTexture::ReleaseDeviceObjects() {
  // A target saved by an EndRender that could not finish (device lost) is stale.
  savedTarget_ = {};
  savedMsTarget_ = {};
  common::SafeRelease(depth_);
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device != nullptr) {
    device->Release(msTarget_);
    device->Release(texture_);
  }
  msTarget_ = {};
  level0_ = {};
  texture_ = {};
}

void CRenderTexture::ReleaseResource() {
  EndRender();
  ReleaseDeviceObjects();
  width_ = height_ = levels_ = formatKind_ = antiAliasMode_ = 0;
  withDepth_ = created_ = false;
  byteEstimate_ = 0;
}

bool CRenderTexture::Create(int32_t width, int32_t height, int32_t levels, int32_t formatKind,
                            int32_t antiAliasMode, bool withDepth) {
  ReleaseResource();
  const uint32_t format = FormatOfKind(formatKind);
  if (format == gpu::fmt::kUnknown || antiAliasMode < 0 || antiAliasMode > 4) return false;
  if (width < 1 || height < 1 || levels < 0) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr) return false;
  if (antiAliasMode != 0) {
    msTarget_ = device->CreateRenderTarget(width, height, format, 1u << antiAliasMode, 0, false);
    if (!msTarget_) return false;
  }
  texture_ = device->CreateTexture(width, height, levels, gpu::usage::kRenderTarget, format,
                                   gpu::pool::kDefault);
  if (!texture_) return false;
  level0_ = device->GetSurfaceLevel(texture_, 0);
  if (!level0_) return false;
  if (withDepth) {
    depth_ = GetEngine()->CreateDepthSurface();
    if (depth_ == nullptr || !depth_->Create(width, height, antiAliasMode)) return false;
  }
  width_ = width;
  height_ = height;
  levels_ = levels;
  formatKind_ = formatKind;
  antiAliasMode_ = antiAliasMode;
  withDepth_ = withDepth;
  created_ = true;
  int64_t bytes = int64_t{NextPowerOfTwo(width)} * NextPowerOfTwo(height) *
                  (formatKind == kFormatKindA16B16G16R16F ? 8 : 4);
  if (antiAliasMode != 0) bytes *= 4;
  byteEstimate_ = ClampToInt32(bytes);
  return true;
}

bool CRenderTexture::BeginRender() {
  const gpu::SurfaceHandle target = msTarget_ ? msTarget_ : level0_;
  gpu::SurfaceHandle& saved = msTarget_ ? savedMsTarget_ : savedTarget_;
  if (saved) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !target) return false;
  const gpu::SurfaceHandle previous = device->GetRenderTarget(0);
  if (!previous || !device->SetRenderTarget(0, target)) return false;
  saved = previous;
  if (depth_ == nullptr || depth_->BeginUse()) return true;
  // Without its depth surface the pass cannot run; the caller's target comes back so
  // a refused BeginRender leaves nothing half set.
  if (device->SetRenderTarget(0, previous)) saved = {};
  return false;
}

bool CRenderTexture::EndRender() {
  if (depth_ != nullptr && !depth_->EndUse()) return false;
  gpu::SurfaceHandle& saved = msTarget_ ? savedMsTarget_ : savedTarget_;
  if (!saved) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !device->SetRenderTarget(0, saved)) return false;
  saved = {};
  if (!msTarget_) return true;
  return device->StretchRect(msTarget_, nullptr, level0_, nullptr, gpu::texfilter::kPoint);
}

bool CRenderTexture::CopyRect(CRenderTexture* source, int32_t x, int32_t y, int32_t width,
                              int32_t height, int32_t destX, int32_t destY) {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !level0_ || width < 1 || height < 1) return false;
  gpu::SurfaceHandle from = device->GetRenderTarget(0);
  if (source != nullptr) from = source->level0_;  // resolved at its EndRender
  if (!from) return false;
  const gpu::Rect sourceRect{x, y, x + width, y + height};
  const gpu::Rect destRect{destX, destY, destX + width, destY + height};
  return device->StretchRect(from, &sourceRect, level0_, &destRect, gpu::texfilter::kPoint);
}

bool CRenderTexture::SetToStage(int32_t stage) {
  if (GetEngine() == nullptr || stage < 0) return false;
  return GetEngine()->GetStateCache().SetTexture(static_cast<uint32_t>(stage), texture_);
}

bool CRenderTexture::UnsetFromStage(int32_t stage) {
  if (GetEngine() == nullptr || stage < 0) return false;
  // A stage recorded empty (or never used) needs no call.
  return GetEngine()->GetStateCache().SetTexture(static_cast<uint32_t>(stage), {});
}

bool CRenderTexture::CopyToSurface(ISurface* surface) {
  if (surface == nullptr || surface->GetWidth() != width_ || surface->GetHeight() != height_) {
    return false;
  }
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !level0_) return false;
  // Three colour bytes go into every destination pixel: a narrower pixel would
  // overrun the row.
  const int32_t step = surface->GetBitsPerPixel() / 8;
  if (step < 3) return false;
  const int32_t pitch = width_ * 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * height_);
  if (!device->ReadRenderTarget(level0_, pixels.data(), pitch)) return false;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* source = pixels.data() + static_cast<size_t>(y) * pitch;
    uint8_t* dest = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width_; ++x, source += 4, dest += step) {
      dest[0] = source[0];
      dest[1] = source[1];
      dest[2] = source[2];
    }
  }
  return true;
}

void CRenderTexture::ReleaseForDeviceLoss() {
  EndRender();
  ReleaseDeviceObjects();
}

bool CRenderTexture::RestoreAfterDeviceLoss() {
  if (!created_) return true;
  return Create(width_, height_, levels_, formatKind_, antiAliasMode_, withDepth_);
}

}  // namespace graphengine
