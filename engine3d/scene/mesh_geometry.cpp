/*
 * Turns a model mesh's triangles into the numbered corners, indices and bone palette behind an
 * object's vertex and index buffers. Init copies the corners and, for skinning on the card,
 * translates bone numbers into palette slots. BuildObjectVertexTable then numbers the corners of
 * all the object's meshes in one shared table, and only after that do the index writers have real
 * vertex numbers to emit. Bounds, centres and tangents come from the model's unskinned positions,
 * looked up by corner index.
 */
#include "engine3d/scene/mesh_geometry.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine3d/model/poly_data.h"
#include "engine3d/scene/mesh.h"

namespace harroengine {
namespace {

VertexKey MakeCorner(const CPolyVertex& corner, bool env) {
  VertexKey key;
  key.position_index = corner.position_index;
  key.normal_index = corner.vertex_key_index;
  key.colour = corner.color;
  key.corner = static_cast<uint8_t>(corner.corner_byte);
  key.uv0[0] = corner.uv[0].u;
  key.uv0[1] = corner.uv[0].v;
  key.uv1[0] = corner.uv[1].u;
  key.uv1[1] = corner.uv[1].v;
  key.uv2[0] = corner.uv[2].u;
  key.uv2[1] = corner.uv[2].v;
  key.env = env;
  return key;
}

// Tests the sign before the cast, since a negative index would become a huge size_t. Callers must
// handle null: the box skips such corners, Init treats them as boneless and the tangents put them
// at the origin.
const CPolyPosition* PositionOf(const CPolyData& data, int index) {
  const auto& positions = data.Positions();
  if (index < 0 || static_cast<size_t>(index) >= positions.size()) return nullptr;
  return &positions[static_cast<size_t>(index)];
}

// Advances out past the last index written, so the caller can go on from there; the buffer needs
// room for CountMeshListIndices entries. The cast narrows silently: vertex 65537 becomes 1 in 16
// bits.
template <typename Index>
void WriteIndices(Index*& out, const MeshList& meshes) {
  for (const auto& mesh : meshes)
    for (const MeshTriangle& triangle : mesh->geometry.triangles)
      for (int vertex : triangle.vertices) *out++ = static_cast<Index>(vertex);
}

// Calls visit for every corner position of the mesh that lies in the pool.
template <typename Visit>
void ForEachCornerPosition(const MeshGeometry& geometry, const CPolyData& data, Visit visit) {
  for (const MeshTriangle& triangle : geometry.triangles)
    for (const VertexKey& corner : triangle.corners)
      if (const CPolyPosition* p = PositionOf(data, corner.position_index)) visit(p->position);
}

bool CornerBox(const MeshGeometry& geometry, const CPolyData& data, common::Vec3& low,
               common::Vec3& high) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // The box starts inside out so that the first corner found sets both ends.
  low = {kMax, kMax, kMax};
  high = {-kMax, -kMax, -kMax};
  bool any = false;
  ForEachCornerPosition(geometry, data, [&](const common::Vec3& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    any = true;
  });
  return any;
}

}  // namespace

int IdentityBoneIndex(const CPolyData& data) {
  return static_cast<int>(data.Bones().size());
}

bool MeshGeometry::Init(const CPolyMesh& mesh, bool skinned, const CPolyData& data, int first) {
  Clear();
  triangles.reserve(mesh.triangles.size());
  for (const CPolyTriangle& source : mesh.triangles) {
    MeshTriangle triangle;
    for (int k = 0; k < 3; ++k)
      triangle.corners[k] = MakeCorner(source.corners[k], mesh.environment);
    triangles.push_back(std::move(triangle));
  }
  // Slots follow first appearance: bones 7, 3, 7 give 7 slot 0 and 3 slot 1. Skipping the
  // duplicate keeps the slots dense, which the palette below relies on.
  for (int bone : mesh.bones)
    if (!boneMap.contains(bone)) boneMap.emplace(bone, static_cast<int>(boneMap.size()));
  if (skinned) {
    palette.assign(boneMap.size(), 0);
    std::array<int, kPaletteLookupSize> slotOf;
    slotOf.fill(-1);
    for (const auto& [bone, slot] : boneMap) {
      palette[static_cast<size_t>(slot)] = bone;
      // A bone outside the lookup range still takes its palette entry, but corners that name it
      // get slot -1.
      if (bone >= 0 && bone < kPaletteLookupSize) slotOf[static_cast<size_t>(bone)] = slot;
    }
    int identitySlot = -1;
    for (MeshTriangle& triangle : triangles) {
      for (VertexKey& corner : triangle.corners) {
        const CPolyPosition* position = PositionOf(data, corner.position_index);
        if (position == nullptr || position->bone_indices.empty() || position->weights.empty()) {
          // No bone moves it: it keeps its bind pose, as the CPU skins it, through the
          // identity bone after the model's own (its object keeps that matrix).
          if (identitySlot < 0) {
            const int identity = IdentityBoneIndex(data);
            // Slots are dense, so the palette's size is the next free one. If the mesh already
            // lists this number, emplace adds nothing and the existing slot is used.
            const auto [at, added] = boneMap.emplace(identity, static_cast<int>(palette.size()));
            if (added) palette.push_back(identity);
            identitySlot = at->second;
          }
          corner.bones = {identitySlot};
          corner.weights = {1.0f};
          continue;
        }
        // Slots are pushed in the order of the position's bones, so they stay paired with the
        // weights copied below. A bone absent from the mesh's list gives -1.
        for (int bone : position->bone_indices)
          corner.bones.push_back(
              bone >= 0 && bone < kPaletteLookupSize ? slotOf[static_cast<size_t>(bone)] : -1);
        corner.weights = position->weights;
      }
    }
  }
  firstIndex = first;
  return true;
}

void MeshGeometry::Clear() {
  triangles.clear();
  boneMap.clear();
  palette.clear();
  firstIndex = 0;
  lowestVertex = 0;
  vertexRange = 0;
}

void AssignVertexIndices(MeshGeometry& geometry, CVertexTable& table) {
  int lowest = std::numeric_limits<int>::max();
  int highest = std::numeric_limits<int>::min();
  for (MeshTriangle& triangle : geometry.triangles) {
    for (int k = 0; k < 3; ++k) {
      const int vertex = table.AddKey(triangle.corners[k]);
      triangle.vertices[k] = vertex;
      lowest = std::min(lowest, vertex);
      highest = std::max(highest, vertex);
    }
  }
  // With no triangles the limits are still at their extremes and the subtraction would overflow.
  // Vertices 4, 9 and 6 give lowest 4 and range 6.
  if (geometry.triangles.empty()) return;
  geometry.lowestVertex = lowest;
  geometry.vertexRange = highest - lowest + 1;
}

void BuildObjectVertexTable(MeshList& meshes, CVertexTable& table) {
  table.Clear();
  for (auto& mesh : meshes) AssignVertexIndices(mesh->geometry, table);
}

int CountMeshListIndices(const MeshList& meshes) {
  int count = 0;
  for (const auto& mesh : meshes) count += 3 * static_cast<int>(mesh->geometry.triangles.size());
  return count;
}

void WriteIndices16(uint16_t*& out, const MeshList& meshes) {
  WriteIndices(out, meshes);
}
void WriteIndices32(uint32_t*& out, const MeshList& meshes) {
  WriteIndices(out, meshes);
}

void ComputeMeshBounds(MeshList& meshes, const CPolyData& data) {
  for (auto& mesh : meshes) {
    CornerBox(mesh->geometry, data, mesh->boundsMin, mesh->boundsMax);
    mesh->boundsValid = true;
  }
}

void ComputeMeshCentres(MeshList& meshes, const CPolyData& data) {
  for (auto& mesh : meshes) {
    common::Vec3 low{}, high{};
    // A mesh with no corner in the pool keeps the centre it had.
    if (!CornerBox(mesh->geometry, data, low, high)) continue;
    mesh->centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
  }
}

void ComputeMeshTangents(MeshGeometry& geometry, const CPolyData& data) {
  for (MeshTriangle& triangle : geometry.triangles) {
    common::Vec3 p[3];
    for (int k = 0; k < 3; ++k) {
      const CPolyPosition* position = PositionOf(data, triangle.corners[k].position_index);
      p[k] = position != nullptr ? position->position : common::Vec3{0.0f, 0.0f, 0.0f};
    }
    const float s0 = triangle.corners[0].uv0[1];
    const float s1 = triangle.corners[1].uv0[1];
    const float s2 = triangle.corners[2].uv0[1];
    const float a = s2 - s0;
    const float b = s1 - s0;
    // The two edges are weighted so that their changes in v cancel, which makes t run along a line
    // of constant v. With edges (2,0,0) and (0,1,0) and v values 0, 0, 1, a is 1 and b is 0, so t
    // is (2,0,0) before normalising.
    common::Vec3 t{(p[1].x - p[0].x) * a - (p[2].x - p[0].x) * b,
                   (p[1].y - p[0].y) * a - (p[2].y - p[0].y) * b,
                   (p[1].z - p[0].z) * a - (p[2].z - p[0].z) * b};
    // Equal v at all three corners, or a collapsed triangle, leaves a zero vector with no
    // direction to normalise, so the x axis is used.
    if (t.x == 0.0f && t.y == 0.0f && t.z == 0.0f)
      t = {1.0f, 0.0f, 0.0f};
    else
      common::NormalizeVector3(t);
    for (VertexKey& corner : triangle.corners) corner.tangent = t;
  }
}

}  // namespace harroengine
