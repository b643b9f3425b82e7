#include "graphics/device/depth_surface.h"

#include <algorithm>
#include <cstdint>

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
  if (gpu::IDevice* device = DeviceOf(GetEngine()); surface_ && device != nullptr) {
    device->Release(surface_);
  }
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
  return Create(width_, height_, antiAliasMode_);
}

}  // namespace graphengine
