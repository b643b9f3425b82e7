// Index buffers of 16- or 32-bit indices.
#pragma once

#include <cstdint>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/kept_bytes.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

class CIndexBuffer final : public CManaged<IIndexBuffer> {
 public:
  explicit CIndexBuffer(CGraphEngine* engine) : CManaged<IIndexBuffer>(engine) {}

  bool Create(int32_t count, bool use32Bit) override;
  void ReleaseResource() override;
  bool IsFilled() override { return filled_; }
  void* Lock() override;
  bool Unlock() override;
  bool IsCreated() override { return count_ > 0; }
  int32_t GetCount() override { return count_; }
  bool Is16Bit() override { return format_ == platform::gpu::fmt::kIndex16; }
  bool Bind() override;

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override { return count_ * (use32Bit_ ? 4 : 2); }

  platform::gpu::IndexBufferHandle GetHandle() const { return buffer_; }

 private:
  ~CIndexBuffer() override;

  void ReleaseBuffer();

  platform::gpu::IndexBufferHandle buffer_;
  int32_t count_ = 0;
  bool use32Bit_ = false;
  uint32_t format_ = platform::gpu::fmt::kIndex16;
  bool filled_ = false;
  CKeptBytes kept_;
};

}  // namespace graphengine
