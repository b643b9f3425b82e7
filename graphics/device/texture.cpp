#include "graphics/device/texture.h"

#include <algorithm>
#include <cstring>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

// One image row from surface pixels (blue, green, red, alpha) into texture pixels of
// the same byte order. A surface with neither flag holds nothing to show: its rows
// become zero rather than whatever the texture held before.
void ConvertRow(const uint8_t* source, uint8_t* dest, int32_t count, bool hasPixel, bool hasAlpha) {
  if (hasPixel && hasAlpha) {
    std::memcpy(dest, source, static_cast<size_t>(count) * 4);
  } else if (hasPixel) {
    for (int32_t x = 0; x < count; ++x, source += 4, dest += 4) {
      dest[0] = source[0];
      dest[1] = source[1];
      dest[2] = source[2];
      dest[3] = 255;
    }
  } else if (hasAlpha) {
    // An alpha map shows as an opaque grey picture.
    for (int32_t x = 0; x < count; ++x, source += 4, dest += 4) {
      dest[0] = dest[1] = dest[2] = source[3];
      dest[3] = 255;
    }
  } else {
    std::memset(dest, 0, static_cast<size_t>(count) * 4);
  }
}

}  // namespace

int32_t NextPowerOfTwo(int32_t value) {
  int32_t size = 1;
  while (size < value && size <= INT32_MAX / 2) size *= 2;
  return size;
}

CTexture::~CTexture() {
  ReleaseTexture();
  common::SafeRelease(surface_);
}

void CTexture::ReleaseTexture() {
  if (!texture_) return;
  // Without a device the handle died with it.
  if (gpu::IDevice* device = DeviceOf(GetEngine())) device->Release(texture_);
  texture_ = {};
}

void CTexture::ReleaseResource() {
  ReleaseTexture();
  common::SafeRelease(surface_);
  textureWidth_ = textureHeight_ = width_ = height_ = 0;
  hasPixel_ = hasAlpha_ = mipMaps_ = described_ = uploadedOnce_ = false;
  byteEstimate_ = 0;
}

bool CTexture::Describe(int32_t width, int32_t height, bool hasPixel, bool hasAlpha, bool mipMaps) {
  ReleaseResource();
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || width < 0 || height < 0) return false;
  const int32_t textureWidth = NextPowerOfTwo(width);
  const int32_t textureHeight = NextPowerOfTwo(height);
  texture_ = device->CreateTexture(textureWidth, textureHeight, mipMaps ? 0 : 1,
                                   mipMaps ? gpu::usage::kAutoGenMipMap : 0, gpu::fmt::kA8R8G8B8,
                                   gpu::pool::kManaged);
  if (!texture_) return false;
  width_ = width;
  height_ = height;
  textureWidth_ = textureWidth;
  textureHeight_ = textureHeight;
  hasPixel_ = hasPixel;
  hasAlpha_ = hasAlpha;
  mipMaps_ = mipMaps;
  described_ = true;
  int64_t bytes = int64_t{textureWidth} * textureHeight * 4;
  if (mipMaps) bytes = bytes * 3 / 2;
  byteEstimate_ = ClampToInt32(bytes);
  return true;
}

bool CTexture::CreateFromSurface(ISurface* surface, bool mipMaps) {
  if (surface == nullptr) return false;
  if (!Describe(surface->GetWidth(), surface->GetHeight(), surface->HasPixel(), surface->HasAlpha(),
                mipMaps)) {
    return false;
  }
  surface->AddRef();
  surface_ = surface;
  if (!UploadAll(true)) return false;
  uploadedOnce_ = false;
  return true;
}

bool CTexture::UploadAll(bool edgePadding) {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || !texture_ || surface_ == nullptr) return false;
  if (surface_->GetBitsPerPixel() != 32) return false;
  gpu::LockedRect locked;
  if (!device->LockTexture(texture_, 0, nullptr, 0, locked) || locked.bits == nullptr) {
    return false;
  }
  auto* bits = static_cast<uint8_t*>(locked.bits);
  const size_t rowBytes = static_cast<size_t>(textureWidth_) * 4;
  const bool hasImage = width_ > 0 && height_ > 0;
  for (int32_t y = 0; y < textureHeight_; ++y) {
    uint8_t* dest = bits + static_cast<ptrdiff_t>(y) * locked.pitch;
    if (!hasImage || (y >= height_ && !edgePadding)) {
      std::memset(dest, 0, rowBytes);
      continue;
    }
    if (y >= height_) {  // the last row, padding included
      std::memcpy(dest, dest - locked.pitch, rowBytes);
      continue;
    }
    ConvertRow(surface_->GetPixelAddress(0, y), dest, width_, hasPixel_, hasAlpha_);
    uint8_t* pad = dest + static_cast<size_t>(width_) * 4;
    if (edgePadding) {
      const uint8_t* last = pad - 4;
      for (int32_t x = width_; x < textureWidth_; ++x, pad += 4) std::memcpy(pad, last, 4);
    } else {
      std::memset(pad, 0, static_cast<size_t>(textureWidth_ - width_) * 4);
    }
  }
  return device->UnlockTexture(texture_, 0);
}

bool CTexture::UploadImage() {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr) return false;
  if (surface_->GetBitsPerPixel() != 32) return false;
  if (width_ <= 0 || height_ <= 0) return true;
  // One texel beyond the edge is all bilinear filtering reaches.
  const bool padColumn = repeatEdge_ && width_ < textureWidth_;
  const bool padRow = repeatEdge_ && height_ < textureHeight_;
  const int32_t lockWidth = width_ + (padColumn ? 1 : 0);
  const gpu::Rect rect{0, 0, lockWidth, height_ + (padRow ? 1 : 0)};
  gpu::LockedRect locked;
  if (!device->LockTexture(texture_, 0, &rect, 0, locked) || locked.bits == nullptr) return false;
  auto* bits = static_cast<uint8_t*>(locked.bits);
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = bits + static_cast<ptrdiff_t>(y) * locked.pitch;
    ConvertRow(surface_->GetPixelAddress(0, y), row, width_, hasPixel_, hasAlpha_);
    if (padColumn)
      std::memcpy(row + static_cast<size_t>(width_) * 4, row + static_cast<size_t>(width_ - 1) * 4,
                  4);
  }
  if (padRow) {
    uint8_t* row = bits + static_cast<ptrdiff_t>(height_) * locked.pitch;
    std::memcpy(row, row - locked.pitch, static_cast<size_t>(lockWidth) * 4);
  }
  return device->UnlockTexture(texture_, 0);
}

bool CTexture::Upload() {
  if (!texture_ || surface_ == nullptr) return true;
  if (uploadedOnce_) return UploadImage();
  if (!UploadAll(repeatEdge_)) return false;
  uploadedOnce_ = true;
  return true;
}

bool CTexture::SetToStage(int32_t stage) {
  if (GetEngine() == nullptr || stage < 0) return false;
  return GetEngine()->GetStateCache().SetTexture(static_cast<uint32_t>(stage), texture_);
}

void CTexture::ReleaseForDeviceLoss() {
  ReleaseTexture();
}

bool CTexture::RestoreAfterDeviceLoss() {
  if (surface_ == nullptr) return true;
  ISurface* surface = surface_;
  surface_ = nullptr;
  const bool restored = CreateFromSurface(surface, mipMaps_);
  surface->Release();
  return restored;
}

}  // namespace graphengine
