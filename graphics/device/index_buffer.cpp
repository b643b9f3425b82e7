#include "graphics/device/index_buffer.h"

#include <limits>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"

namespace graphengine {

namespace gpu = platform::gpu;

CIndexBuffer::~CIndexBuffer() {
  ReleaseBuffer();
}

void CIndexBuffer::ReleaseBuffer() {
  if (gpu::IDevice* device = DeviceOf(GetEngine()); buffer_ && device != nullptr) {
    device->Release(buffer_);
  }
  buffer_ = {};
}

void CIndexBuffer::ReleaseResource() {
  ReleaseBuffer();
  count_ = 0;
  use32Bit_ = false;
  filled_ = false;
  kept_.Drop();
}

bool CIndexBuffer::Create(int32_t count, bool use32Bit) {
  ReleaseResource();
  // A negative count would be counted as negative bytes.
  if (count < 0 || count > std::numeric_limits<int32_t>::max() / 4) return false;
  format_ = use32Bit ? gpu::fmt::kIndex32 : gpu::fmt::kIndex16;
  if (count > 0) {
    gpu::IDevice* device = DeviceOf(GetEngine());
    if (device == nullptr) return false;
    buffer_ = device->CreateIndexBuffer(static_cast<uint32_t>(count) * (use32Bit ? 4 : 2),
                                        gpu::usage::kWriteOnly, format_, gpu::pool::kDefault);
    if (!buffer_) return false;
  }
  count_ = count;
  use32Bit_ = use32Bit;
  return true;
}

void* CIndexBuffer::Lock() {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (!buffer_ || device == nullptr) return nullptr;
  return kept_.Opened(device->LockIndexBuffer(buffer_, 0, 0, 0));
}

bool CIndexBuffer::Unlock() {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (!buffer_ || device == nullptr) return false;
  kept_.Take(static_cast<size_t>(count_) * (use32Bit_ ? 4 : 2));
  if (!device->UnlockIndexBuffer(buffer_)) {
    kept_.Forget();
    return false;
  }
  filled_ = true;
  return true;
}

bool CIndexBuffer::Bind() {
  if (!filled_ || GetEngine() == nullptr) return false;
  return GetEngine()->GetStateCache().SetIndices(buffer_);
}

void CIndexBuffer::ReleaseForDeviceLoss() {
  ReleaseBuffer();
  filled_ = false;
}

bool CIndexBuffer::RestoreAfterDeviceLoss() {
  if (count_ <= 0) return true;
  const CKeptBytes kept = std::move(kept_);
  if (!Create(count_, use32Bit_)) return false;
  if (kept.Empty()) return true;
  void* at = Lock();
  if (at == nullptr) return false;
  kept.CopyTo(at);
  return Unlock();
}

}  // namespace graphengine
