/*
 * Lets objects of the same model and vertex layout draw from one vertex and index buffer pair, and
 * holds the device steps that build such buffers. Acquire gives out a counted record; a holder
 * that finds it empty fills buffers of its own and passes them to Keep, and later holders take
 * them from the record. The registry's map counts nothing: a dying record erases its own entry,
 * and a registry that goes first clears the back pointers so that records skip that step.
 */
#include "engine3d/scene/object_buffers.h"

#include "graphics/device/graph_interfaces.h"

namespace harroengine {

void ReleaseDeviceBuffers(IIndexBuffer*& indexBuffer, IVertexBuffer*& vertexBuffer) {
  if (indexBuffer != nullptr) indexBuffer->Release();
  if (vertexBuffer != nullptr) vertexBuffer->Release();
  indexBuffer = nullptr;
  vertexBuffer = nullptr;
}

int32_t CModelBuffers::Release() {
  const int32_t count = count_.Decrement();
  if (count <= 0) delete this;
  return count;
}

CModelBuffers::~CModelBuffers() {
  if (registry_ != nullptr) registry_->records_.erase(key_);
  ReleaseDeviceBuffers(indexBuffer_, vertexBuffer_);
}

void CModelBuffers::Keep(IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer) {
  // The new pair gains its references before the old one loses them, so keeping the pair already
  // held cannot destroy it in between.
  if (vertexBuffer != nullptr) vertexBuffer->AddRef();
  if (indexBuffer != nullptr) indexBuffer->AddRef();
  ReleaseDeviceBuffers(indexBuffer_, vertexBuffer_);
  vertexBuffer_ = vertexBuffer;
  indexBuffer_ = indexBuffer;
}

CModelBufferRegistry::~CModelBufferRegistry() {
  for (auto& [key, record] : records_) record->registry_ = nullptr;
}

CModelBuffers* CModelBufferRegistry::Acquire(const void* model,
                                             const std::vector<int32_t>& elements) {
  CModelBuffers::Key key{model, elements};
  const auto found = records_.find(key);
  if (found != records_.end()) {
    found->second->AddRef();
    return found->second;
  }
  // The record gets its own copy of the key before the next line moves it into the map; the
  // record's destructor needs that copy to erase the entry.
  auto* record = new CModelBuffers(this, key);
  records_.emplace(std::move(key), record);
  return record;
}

bool CreateObjectVertexBuffer(IGraphEngine* engine, IVertexBuffer*& buffer, int32_t count,
                              const std::vector<int32_t>& elements, bool dynamic) {
  if (buffer != nullptr) buffer->Release();
  // Without an engine the pointer becomes null instead of still naming the buffer just released.
  buffer = engine != nullptr ? engine->CreateVertexBuffer() : nullptr;
  return buffer != nullptr &&
         buffer->Create(count, elements.data(), static_cast<int32_t>(elements.size()), dynamic);
}

bool CreateObjectIndexBuffer(IGraphEngine* engine, IIndexBuffer*& buffer, int32_t count,
                             bool use32Bit) {
  if (buffer != nullptr) buffer->Release();
  buffer = engine != nullptr ? engine->CreateIndexBuffer() : nullptr;
  return buffer != nullptr && buffer->Create(count, use32Bit);
}

bool FillObjectIndexBuffer(IIndexBuffer* buffer, const MeshList& meshes) {
  if (buffer == nullptr) return false;
  void* out = buffer->Lock();
  if (out == nullptr) return false;
  if (buffer->Is16Bit()) {
    auto* indices = static_cast<uint16_t*>(out);
    WriteIndices16(indices, meshes);
  } else {
    auto* indices = static_cast<uint32_t*>(out);
    WriteIndices32(indices, meshes);
  }
  return buffer->Unlock();
}

bool ShadowPassTaken(int32_t pass, bool drawShadow) {
  if (pass == 0 || pass == 5) return drawShadow;
  if (pass == 1 || pass == 2) return !drawShadow;
  // Passes outside those four take both kinds of object.
  return true;
}

void SetShadowCasterStates(IGraphEngine* engine) {
  engine->SetZEnable(true);
  engine->SetZWriteEnable(true);
  engine->SetColorOp(0, 0);
  engine->SetBlendMode(0);
  engine->SetAlphaOp(0, 1);
}

}  // namespace harroengine
