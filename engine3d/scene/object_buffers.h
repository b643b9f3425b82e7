// What poly and motion objects share about their device buffers and passes.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "common/threads.h"
#include "engine3d/scene/mesh.h"

namespace harroengine {

class CModelBufferRegistry;

// The device buffers of one model in one vertex layout, shared by every poly object
// drawn from it: their geometry is the same, only matrices and constants differ, and
// drawing them all from one buffer spares the device a re-bind per object. It lives
// while any object holds it. Main thread only.
class CModelBuffers {
 public:
  CModelBuffers(const CModelBuffers&) = delete;
  CModelBuffers& operator=(const CModelBuffers&) = delete;

  int32_t AddRef() { return count_.Increment(); }
  // At 0 the buffers are released and the record leaves its registry.
  int32_t Release();
  bool Empty() const { return vertexBuffer_ == nullptr; }
  // The record takes its own references on both.
  void Keep(IVertexBuffer* vertexBuffer, IIndexBuffer* indexBuffer);
  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  IIndexBuffer* IndexBuffer() const { return indexBuffer_; }

 private:
  friend class CModelBufferRegistry;
  using Key = std::pair<const void*, std::vector<int32_t>>;
  CModelBuffers(CModelBufferRegistry* registry, Key key)
      : registry_(registry), key_(std::move(key)) {}
  ~CModelBuffers();

  thread::CRefCounter count_;
  CModelBufferRegistry* registry_;  // null once the registry went
  Key key_;
  IVertexBuffer* vertexBuffer_ = nullptr;  // counted
  IIndexBuffer* indexBuffer_ = nullptr;    // counted
};

// The shared buffers by model and vertex layout; it holds no references, so a
// record goes with its last object. Records outliving the registry keep working.
class CModelBufferRegistry {
 public:
  CModelBufferRegistry() = default;
  ~CModelBufferRegistry();
  CModelBufferRegistry(const CModelBufferRegistry&) = delete;
  CModelBufferRegistry& operator=(const CModelBufferRegistry&) = delete;

  // The model's record in that layout with a reference for the caller; a new one is
  // empty. The caller holds the model, so its address names no other meanwhile.
  CModelBuffers* Acquire(const void* model, const std::vector<int32_t>& elements);
  size_t Size() const { return records_.size(); }

 private:
  friend class CModelBuffers;
  std::map<CModelBuffers::Key, CModelBuffers*> records_;
};

void ReleaseDeviceBuffers(IIndexBuffer*& indexBuffer, IVertexBuffer*& vertexBuffer);
// Releases the old buffer and makes a new one; false when none can be made.
bool CreateObjectVertexBuffer(IGraphEngine* engine, IVertexBuffer*& buffer, int32_t count,
                              const std::vector<int32_t>& elements, bool dynamic);
bool CreateObjectIndexBuffer(IGraphEngine* engine, IIndexBuffer*& buffer, int32_t count,
                             bool use32Bit);
// The meshes' indices in the buffer's width.
bool FillObjectIndexBuffer(IIndexBuffer* buffer, const MeshList& meshes);
// Passes 0 and 5 draw objects that receive shadows, 1 and 2 those that do not.
bool ShadowPassTaken(int32_t pass, bool drawShadow);
// Depth on, colour off, no blending: the states of a shadow caster.
void SetShadowCasterStates(IGraphEngine* engine);

}  // namespace harroengine
