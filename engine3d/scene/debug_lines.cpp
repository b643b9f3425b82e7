/*
 * Turns the normals of a skinned model into a coloured line list and draws it. Prepare sizes the
 * vertex buffer from the table's keys, BuildNormalLines skins each key into two vertices and sets
 * the ready mark, and DrawDebugLineBuffer draws once that mark is set. The table must hold no more
 * keys at the build than it did at Prepare, because the buffer keeps the size it got then.
 */
#include "engine3d/scene/debug_lines.h"

#include <cstring>

#include "common/interface.h"
#include "engine3d/draw_records.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/skeleton/skinning_pool.h"
#include "engine3d/skeleton/vertex_table.h"
#include "graphics/device/graph_interfaces.h"

namespace harroengine {

namespace {

constexpr int32_t kLineElements[] = {graphengine::kElementPosition, graphengine::kElementDiffuse};
constexpr int32_t kColorOpDiffuse = 2;
// The build copies these structs raw into the buffer, so they must be three floats and a packed
// colour, 12 + 4 bytes, without padding.
static_assert(sizeof(DebugLineVertex) == 16, "the position and colour elements");

}  // namespace

void CDebugLineBuffer::Release() {
  common::SafeRelease(vertexBuffer_);
  ready_ = false;
}

bool CDebugLineBuffer::Prepare(const CVertexTable& table, IGraphEngine* engine) {
  Release();
  const auto count = static_cast<int32_t>(table.Keys().size());
  if (count < 1) return true;
  vertexBuffer_ = engine->CreateVertexBuffer();
  // A table of 100 keys asks for 200 vertices.
  return vertexBuffer_ != nullptr && vertexBuffer_->Create(2 * count, kLineElements, 2, true);
}

bool CDebugLineBuffer::BuildNormalLines(const CVertexTable& table, const SkinSource& source,
                                        std::span<const common::Matrix4> bones) {
  if (vertexBuffer_ == nullptr) return false;
  if (table.Keys().empty()) return true;
  auto* out = static_cast<uint8_t*>(vertexBuffer_->Lock());
  if (out == nullptr) return false;
  for (const VertexKey& key : table.Keys()) {
    const common::Vec3 p = SkinVertexPosition(source, bones, key.position_index);
    const common::Vec3 d = SkinVertexNormal(key.normal_index, bones, source);
    // With p (1, 2, 3) and d (0, 1, 0) the line runs from there to (1, 2.015, 3).
    const DebugLineVertex line[2] = {{p, kNormalLineBaseColor},
                                     {{p.x + kNormalLineLength * d.x, p.y + kNormalLineLength * d.y,
                                       p.z + kNormalLineLength * d.z},
                                      kNormalLineTipColor}};
    std::memcpy(out, line, sizeof(line));
    out += sizeof(line);
  }
  if (!vertexBuffer_->Unlock()) return false;
  ready_ = true;
  return true;
}

bool DrawDebugLineBuffer(IGraphEngine* engine, const CDebugLineBuffer& buffer,
                         CDrawContext& context, const common::Matrix4& world) {
  IVertexBuffer* vertices = buffer.VertexBuffer();
  // Nothing to draw counts as success; false is left for a failed bind, shader or draw.
  if (!buffer.Ready() || vertices == nullptr || !vertices->IsCreated()) return true;
  engine->SetZEnable(true);
  engine->SetZWriteEnable(true);
  engine->SetColorOp(0, kColorOpDiffuse);
  CDrawParam param;
  param.world = world;
  param.receiveShadow = false;
  if (!vertices->Bind() || !BeginInstanceShader(context, param)) return false;
  return vertices->DrawLineList();
}

}  // namespace harroengine
