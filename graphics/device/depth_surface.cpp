#include "graphics/device/depth_surface.h"

#include <algorithm>
#include <cstdint>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

int64_t PowerOfTwoAtLeast64(int32_t value) {
  int64_t p = 1;
  while (p < value) p *= 2;
  return p;
}

}  // namespace

CDepthSurface::~CDepthSurface() {
  ReleaseResource();
}

void CDepthSurface::ReleaseSurfaces() {
  if (gpu::IDevice* device = DeviceOf(GetEngine()); device != nullptr) {
    // A texture's level goes with its texture.
    if (texture_) {
      device->Release(texture_);
    } else if (surface_) {
      device->Release(surface_);
    }
  }
  texture_ = {};
  surface_ = {};
  saved_ = {};
}

void CDepthSurface::ReleaseResource() {
  EndUse();
  ReleaseSurfaces();
  width_ = 0;
  height_ = 0;
  antiAliasMode_ = 0;
  created_ = false;
  readable_ = false;
  byteEstimate_ = 0;
}

bool CDepthSurface::Create(int32_t width, int32_t height, int32_t antiAliasMode) {
  ReleaseResource();
  static constexpr uint32_t kSamples[] = {0, 2, 4, 8, 16};
  if (antiAliasMode < 0 || antiAliasMode > 4 || width < 0 || height < 0) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr) return false;
  surface_ =
      device->CreateDepthStencilSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                        gpu::fmt::kD16, kSamples[antiAliasMode], 0, true);
  if (!surface_) return false;
  width_ = width;
  height_ = height;
  antiAliasMode_ = antiAliasMode;
  created_ = true;
  const int64_t bytes = PowerOfTwoAtLeast64(width) * PowerOfTwoAtLeast64(height) * 2;
  byteEstimate_ = ClampToInt32(bytes);
  return true;
}

bool CDepthSurface::CreateReadable(int32_t width, int32_t height) {
  ReleaseResource();
  if (width < 1 || height < 1) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr) return false;
  // The format of the device's own depth surfaces, so their depth copies across.
  texture_ = device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
                                   gpu::usage::kDepthStencil, gpu::fmt::kD16, gpu::pool::kDefault);
  surface_ = texture_ ? device->GetSurfaceLevel(texture_, 0) : gpu::SurfaceHandle{};
  if (!surface_) {
    ReleaseSurfaces();
    return false;
  }
  width_ = width;
  height_ = height;
  created_ = readable_ = true;
  byteEstimate_ = ClampToInt32(PowerOfTwoAtLeast64(width) * PowerOfTwoAtLeast64(height) * 2);
  return true;
}

bool CDepthSurface::CopyFromBound(int32_t x, int32_t y, int32_t width, int32_t height) {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !readable_ || !surface_ || width < 1 || height < 1 || width > width_ ||
      height > height_) {
    return false;
  }
  const gpu::SurfaceHandle bound = device->GetDepthStencilSurface();
  if (!bound) return false;
  const gpu::Rect from{x, y, x + width, y + height};
  const gpu::Rect to{0, 0, width, height};
  return device->StretchRect(bound, &from, surface_, &to, gpu::texfilter::kPoint);
}

bool CDepthSurface::SetToStage(int32_t stage) {
  if (GetEngine() == nullptr || stage < 0 || !texture_) return false;
  return GetEngine()->GetStateCache().SetTexture(static_cast<uint32_t>(stage), texture_);
}

bool CDepthSurface::UnsetFromStage(int32_t stage) {
  if (GetEngine() == nullptr || stage < 0) return false;
  return GetEngine()->GetStateCache().SetTexture(static_cast<uint32_t>(stage), {});
}

bool CDepthSurface::BeginUse() {
  if (saved_) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !surface_) return false;
  const gpu::SurfaceHandle current = device->GetDepthStencilSurface();
  // Direct3D answers "not found" when the device has no depth surface.
  if (!current || !device->SetDepthStencilSurface(surface_)) return false;
  saved_ = current;
  return true;
}

bool CDepthSurface::EndUse() {
  if (!saved_) return false;
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !device->SetDepthStencilSurface(saved_)) return false;
  saved_ = {};
  return true;
}

void CDepthSurface::ReleaseForDeviceLoss() {
  ReleaseSurfaces();
}

bool CDepthSurface::RestoreAfterDeviceLoss() {
  if (!created_) return true;
  if (readable_) return CreateReadable(width_, height_);
  return Create(width_, height_, antiAliasMode_);
}

}  // namespace graphengine
