#include "graphics/device/pow2_texture.h"

#include <new>

namespace graphengine {

int32_t PowerOfTwoAtLeast(int32_t size) {
  int32_t p = 1;
  // Stops at 2^30: no texture is larger, and doubling further would overflow.
  while (p < size && p < (1 << 30)) p *= 2;
  return p;
}

int32_t SurfaceTextureRecord::Release() {
  const int32_t left = --refCount;
  if (left <= 0) {
    delete this;
    return 0;
  }
  return left;
}

SurfaceTextureRecord::~SurfaceTextureRecord() {
  common::SafeRelease(texture);
}

SurfaceTextureRecord* CreatePow2SurfaceTexture(ISurface* surface, IGraphEngine* engine) {
  if (surface == nullptr || engine == nullptr) return nullptr;
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  if (width < 1 || height < 1) return nullptr;
  ITexture* texture = engine->GetCachedTexture(surface, false);
  if (texture == nullptr) return nullptr;
  auto* record = new (std::nothrow) SurfaceTextureRecord(texture, PowerOfTwoAtLeast(width),
                                                         PowerOfTwoAtLeast(height), width, height);
  if (record == nullptr) texture->Release();
  return record;
}

}  // namespace graphengine
