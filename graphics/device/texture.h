// A texture made from a 32-bit surface: the pixels go into a power-of-two texture
// whose padding repeats the image's last column and row, so filtering at the edge
// never meets black. The surface is kept, so the picture can be uploaded again and
// comes back by itself after a device loss.
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

// The smallest power of two not below `value` (1 for 1 and below).
int32_t NextPowerOfTwo(int32_t value);

class CTexture final : public CManaged<ITexture> {
 public:
  explicit CTexture(CGraphEngine* engine) : CManaged<ITexture>(engine) {}

  bool CreateFromSurface(ISurface* surface, bool mipMaps) override;
  void ReleaseResource() override;
  bool Upload() override;
  bool IsCreated() override { return static_cast<bool>(texture_); }
  bool HasPixel() override { return hasPixel_; }
  bool HasAlpha() override { return hasAlpha_; }
  int32_t GetTextureWidth() override { return textureWidth_; }
  int32_t GetTextureHeight() override { return textureHeight_; }
  int32_t GetWidth() override { return width_; }
  int32_t GetHeight() override { return height_; }
  bool SetToStage(int32_t stage) override;

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return byteEstimate_; }

  platform::gpu::TextureHandle GetHandle() const { return texture_; }
  bool HasMipMaps() const { return mipMaps_; }
  // For a picture drawn scaled with linear filtering: every upload also repeats the
  // last column and row into the padding texels next to them, which would otherwise
  // be 0 after the first upload and darken the scaled picture's right and bottom edge.
  // Kept across device loss; other textures keep the zero padding.
  void SetRepeatEdgeOnUpload(bool repeat) { repeatEdge_ = repeat; }

 private:
  ~CTexture() override;

  bool Describe(int32_t width, int32_t height, bool hasPixel, bool hasAlpha, bool mipMaps);
  // Whole texture; the padding repeats the edge (`edgePadding`) or is 0.
  bool UploadAll(bool edgePadding);
  // Only the image rectangle, and with `repeatEdge_` one texel column and row more.
  bool UploadImage();
  void ReleaseTexture();

  platform::gpu::TextureHandle texture_;
  ISurface* surface_ = nullptr;  // one reference
  int32_t textureWidth_ = 0;
  int32_t textureHeight_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool hasPixel_ = false;
  bool hasAlpha_ = false;
  bool mipMaps_ = false;
  bool described_ = false;
  bool uploadedOnce_ = false;
  bool repeatEdge_ = false;
  int32_t byteEstimate_ = 0;
};

}  // namespace graphengine
