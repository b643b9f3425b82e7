// The normal of every skinned vertex as a short line, red at the vertex and green
// at its tip: what a skinned model shows while its debug display is on.
#pragma once

#include <cstdint>
#include <span>

#include "common/vecmath.h"

class IGraphEngine;
class IVertexBuffer;

namespace harroengine {

class CDrawContext;
class CVertexTable;
struct SkinSource;

inline constexpr float kNormalLineLength = 0.015f;
inline constexpr uint32_t kNormalLineBaseColor = 0xFFFF0000;
inline constexpr uint32_t kNormalLineTipColor = 0xFF00FF00;

// One line vertex: position and colour.
struct DebugLineVertex {
  common::Vec3 position;
  uint32_t color;
};

class CDebugLineBuffer {
 public:
  CDebugLineBuffer() = default;
  ~CDebugLineBuffer() { Release(); }
  CDebugLineBuffer(const CDebugLineBuffer&) = delete;
  CDebugLineBuffer& operator=(const CDebugLineBuffer&) = delete;

  // Two vertices per skinned vertex; no vertices: true without a buffer.
  bool Prepare(const CVertexTable& table, IGraphEngine* engine);
  bool BuildNormalLines(const CVertexTable& table, const SkinSource& source,
                        std::span<const common::Matrix4> bones);
  void Release();

  IVertexBuffer* VertexBuffer() const { return vertexBuffer_; }
  bool Ready() const { return ready_; }

 private:
  IVertexBuffer* vertexBuffer_ = nullptr;  // counted
  bool ready_ = false;
};

// True without drawing while the buffer holds no lines.
bool DrawDebugLineBuffer(IGraphEngine* engine, const CDebugLineBuffer& buffer,
                         CDrawContext& context, const common::Matrix4& world);

}  // namespace harroengine
