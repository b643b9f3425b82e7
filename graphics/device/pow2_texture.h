// A surface's shared device texture with the power-of-two size it was made at, so
// texture coordinates can address the surface's own pixels (width / W, height / H
// is its bottom-right edge). The sprite engine keeps one per sprite surface; the 3D
// engine's sprite views use the same holder.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"

namespace graphengine {

// The smallest 1, 2, 4, ... not below `size`; 1 for sizes below 1.
int32_t PowerOfTwoAtLeast(int32_t size);

// Counted, not locked: main thread only. At 0 the texture reference goes with it.
class SurfaceTextureRecord {
 public:
  SurfaceTextureRecord(ITexture* texture, int32_t textureWidth, int32_t textureHeight,
                       int32_t width, int32_t height)
      : texture(texture),
        textureWidth(textureWidth),
        textureHeight(textureHeight),
        width(width),
        height(height) {}
  SurfaceTextureRecord(const SurfaceTextureRecord&) = delete;
  SurfaceTextureRecord& operator=(const SurfaceTextureRecord&) = delete;

  int32_t AddRef() { return ++refCount; }
  int32_t Release();

  int32_t refCount = 1;
  ITexture* texture;  // counted
  int32_t textureWidth;
  int32_t textureHeight;
  int32_t width;
  int32_t height;

 private:
  ~SurfaceTextureRecord();
};

// Null for a null surface, a width or height below 1, or when the engine has no
// cached texture for it.
SurfaceTextureRecord* CreatePow2SurfaceTexture(ISurface* surface, IGraphEngine* engine);

}  // namespace graphengine
