// Vertex buffers described by a list of vertex element codes: a list the
// fixed-function pipeline can express becomes a vertex format code, any other a
// shared vertex declaration from the state cache.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/device/graph_interfaces.h"
#include "graphics/device/kept_bytes.h"
#include "graphics/device/object_manager.h"
#include "platform/gpu/device.h"

namespace graphengine {

// The vertex format bits and stride of a list without declaration-only codes;
// `format` 0 (stride 0) when a code is outside 0 to 10.
void FixedFunctionFormat(const std::vector<int32_t>& elements, uint32_t& format, int32_t& stride);
// A list holding a code only a vertex declaration can carry (3, 5, 7, 8, 9, 10).
bool NeedsVertexDeclaration(const std::vector<int32_t>& elements);

class CVertexBuffer final : public CManaged<IVertexBuffer> {
 public:
  explicit CVertexBuffer(CGraphEngine* engine) : CManaged<IVertexBuffer>(engine) {}

  bool Create(int32_t vertexCount, const int32_t* elementTypes, int32_t elementCount,
              bool dynamic) override;
  void ReleaseResource() override;
  bool IsCreated() override { return static_cast<bool>(buffer_); }
  void* Lock() override;
  bool Unlock() override;
  int32_t GetVertexCount() override { return vertexCount_; }
  bool Bind() override;
  bool DrawTriangleList(int32_t startVertex, int32_t primitiveCount) override;
  bool DrawIndexedTriangleList(int32_t baseVertexIndex, int32_t minIndex, int32_t vertexCount,
                               int32_t startIndex, int32_t primitiveCount) override;
  bool DrawTriangleStrip() override;
  bool DrawLineList() override;
  bool IsFilled() override { return filled_; }

  void ReleaseForDeviceLoss() override;
  bool RestoreAfterDeviceLoss() override;
  int32_t GetUsedBytes() override;

  uint32_t GetFormat() const { return format_; }
  int32_t GetStride() const { return stride_; }
  platform::gpu::VertexDeclarationHandle GetDeclaration() const { return declaration_; }
  int32_t GetTriangleListCount() const { return triangleListCount_; }
  int32_t GetTriangleStripCount() const { return triangleStripCount_; }
  int32_t GetLineListCount() const { return lineListCount_; }

 private:
  ~CVertexBuffer() override;

  void OnOnlyManagerHolds() override;
  void ReleaseDeviceObjects();
  bool Draw(uint32_t type, int32_t startVertex, int32_t primitiveCount);

  platform::gpu::VertexBufferHandle buffer_;
  platform::gpu::VertexDeclarationHandle declaration_;  // one use counted in the cache
  std::vector<int32_t> elements_;
  uint32_t format_ = 0;
  int32_t stride_ = 0;
  int32_t vertexCount_ = 0;
  int32_t triangleListCount_ = 0;
  int32_t triangleStripCount_ = 0;
  int32_t lineListCount_ = 0;
  bool dynamic_ = false;
  bool filled_ = false;
  CKeptBytes kept_;
};

}  // namespace graphengine
