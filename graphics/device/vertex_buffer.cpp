#include "graphics/device/vertex_buffer.h"

#include <algorithm>
#include <limits>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/graph_engine.h"

namespace graphengine {

namespace gpu = platform::gpu;

namespace {

// ORDER: VertexElement codes 0 to 10; 0 where only a declaration carries the code.
constexpr uint32_t kFormatBits[kElementCodeCount] = {gpu::fvf::kXyzRhw,
                                                     gpu::fvf::kXyz,
                                                     gpu::fvf::kNormal,
                                                     0,
                                                     gpu::fvf::kDiffuse,
                                                     0,
                                                     gpu::fvf::kTex1,
                                                     0,
                                                     0,
                                                     0,
                                                     0};

}  // namespace

bool NeedsVertexDeclaration(const std::vector<int32_t>& elements) {
  return std::any_of(elements.begin(), elements.end(), [](int32_t code) {
    return code == kElementTangent || code == kElementSpecular || code == kElementTexCoord1 ||
           code == kElementTexCoord2 || code == kElementBlendIndices ||
           code == kElementBlendWeights;
  });
}

void FixedFunctionFormat(const std::vector<int32_t>& elements, uint32_t& format, int32_t& stride) {
  format = 0;
  stride = 0;
  for (int32_t code : elements) {
    if (code < 0 || code >= kElementCodeCount) {
      format = 0;
      return;
    }
    format |= kFormatBits[code];
  }
  if ((format & gpu::fvf::kXyz) != 0) stride += 12;
  if ((format & gpu::fvf::kXyzRhw) != 0) stride += 16;
  if ((format & gpu::fvf::kNormal) != 0) stride += 12;
  if ((format & gpu::fvf::kDiffuse) != 0) stride += 4;
  stride +=
      8 * static_cast<int32_t>((format & gpu::fvf::kTexCountMask) >> gpu::fvf::kTexCountShift);
}

CVertexBuffer::~CVertexBuffer() {
  ReleaseDeviceObjects();
}

void CVertexBuffer::ReleaseDeviceObjects() {
  CGraphEngine* engine = GetEngine();
  if (engine != nullptr) {
    if (declaration_) engine->GetStateCache().ReleaseVertexDeclaration(declaration_);
    if (buffer_ && engine->GetDevice() != nullptr) engine->GetDevice()->Release(buffer_);
  }
  declaration_ = {};
  buffer_ = {};
}

void CVertexBuffer::ReleaseResource() {
  ReleaseDeviceObjects();
  stride_ = 0;
  vertexCount_ = 0;
  triangleListCount_ = 0;
  triangleStripCount_ = 0;
  lineListCount_ = 0;
  dynamic_ = false;
  filled_ = false;
  kept_.Drop();
}

bool CVertexBuffer::Create(int32_t vertexCount, const int32_t* elementTypes, int32_t elementCount,
                           bool dynamic) {
  ReleaseResource();
  if (elementCount > 0 && elementTypes != nullptr) {
    elements_.assign(elementTypes, elementTypes + elementCount);
  } else {
    elements_.clear();
  }
  if (vertexCount < 0) return false;
  CGraphEngine* engine = GetEngine();
  if (NeedsVertexDeclaration(elements_)) {
    if (engine == nullptr) return false;
    declaration_ = engine->GetStateCache().GetVertexDeclaration(elements_, stride_);
    if (!declaration_) return false;
    format_ = 0;
  } else {
    FixedFunctionFormat(elements_, format_, stride_);
  }
  if (vertexCount > 0) {
    gpu::IDevice* device = DeviceOf(engine);
    if (device == nullptr) return false;
    const int64_t length = static_cast<int64_t>(vertexCount) * stride_;
    if (length > std::numeric_limits<int32_t>::max()) return false;
    const uint32_t usage = gpu::usage::kWriteOnly | (dynamic ? gpu::usage::kDynamic : 0);
    buffer_ = device->CreateVertexBuffer(static_cast<uint32_t>(length), usage, format_,
                                         gpu::pool::kDefault);
    if (!buffer_) return false;
  }
  vertexCount_ = vertexCount;
  triangleListCount_ = vertexCount / 3;
  triangleStripCount_ = vertexCount - 2;
  lineListCount_ = vertexCount / 2;
  dynamic_ = dynamic;
  return true;
}

void* CVertexBuffer::Lock() {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (!buffer_ || device == nullptr) return nullptr;
  return kept_.Opened(device->LockVertexBuffer(buffer_, 0, 0, dynamic_ ? gpu::lock::kDiscard : 0));
}

bool CVertexBuffer::Unlock() {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (!buffer_ || device == nullptr) return false;
  kept_.Take(static_cast<size_t>(vertexCount_) * static_cast<size_t>(stride_));
  if (!device->UnlockVertexBuffer(buffer_)) {
    kept_.Forget();
    return false;
  }
  filled_ = true;
  return true;
}

bool CVertexBuffer::Bind() {
  if (!filled_ || GetEngine() == nullptr) return false;
  CDeviceStateCache& cache = GetEngine()->GetStateCache();
  if (declaration_) {
    if (!cache.SetVertexDeclaration(declaration_)) return false;
  } else if (!cache.SetFVF(format_)) {
    return false;
  }
  return cache.SetStreamSource(buffer_, stride_);
}

bool CVertexBuffer::Draw(uint32_t type, int32_t startVertex, int32_t primitiveCount) {
  gpu::IDevice* device = DeviceOf(GetEngine());
  // A negative count (a strip of fewer than 2 vertices) would reach the device as a
  // huge number.
  if (device == nullptr || startVertex < 0 || primitiveCount < 0) return false;
  return device->DrawPrimitive(type, static_cast<uint32_t>(startVertex),
                               static_cast<uint32_t>(primitiveCount));
}

bool CVertexBuffer::DrawTriangleList(int32_t startVertex, int32_t primitiveCount) {
  return Draw(gpu::prim::kTriangleList, startVertex, primitiveCount);
}

bool CVertexBuffer::DrawIndexedTriangleList(int32_t baseVertexIndex, int32_t minIndex,
                                            int32_t vertexCount, int32_t startIndex,
                                            int32_t primitiveCount) {
  gpu::IDevice* device = DeviceOf(GetEngine());
  if (device == nullptr || minIndex < 0 || vertexCount < 0 || startIndex < 0 ||
      primitiveCount < 0) {
    return false;
  }
  return device->DrawIndexedPrimitive(
      gpu::prim::kTriangleList, baseVertexIndex, static_cast<uint32_t>(minIndex),
      static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(startIndex),
      static_cast<uint32_t>(primitiveCount));
}

bool CVertexBuffer::DrawTriangleStrip() {
  return Draw(gpu::prim::kTriangleStrip, 0, vertexCount_ - 2);
}

bool CVertexBuffer::DrawLineList() {
  return Draw(gpu::prim::kLineList, 0, vertexCount_ / 2);
}

void CVertexBuffer::ReleaseForDeviceLoss() {
  ReleaseDeviceObjects();
  filled_ = false;
}

bool CVertexBuffer::RestoreAfterDeviceLoss() {
  if (vertexCount_ <= 0) return true;
  const std::vector<int32_t> elements = elements_;
  const CKeptBytes kept = std::move(kept_);
  if (!Create(vertexCount_, elements.data(), static_cast<int32_t>(elements.size()), dynamic_)) {
    return false;
  }
  if (kept.Empty()) return true;
  void* at = Lock();
  if (at == nullptr) return false;
  kept.CopyTo(at);
  return Unlock();
}

int32_t CVertexBuffer::GetUsedBytes() {
  return vertexCount_ * stride_;
}

void CVertexBuffer::OnOnlyManagerHolds() {
  if (GetEngine() != nullptr) GetEngine()->GetStateCache().PurgeVertexDeclarations();
}

}  // namespace graphengine
