// The triangles of one drawable mesh and what ties them to its object's shared
// buffers: the vertex numbers in the object's vertex table, the mesh's first index
// and vertex range, and the bone palette of a mesh skinned on the graphics card.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/skeleton/vertex_table.h"

namespace harroengine {

class CMesh;
class CPolyData;
class CPolyMesh;

struct MeshTriangle {
  VertexKey corners[3];
  int vertices[3] = {0, 0, 0};
};

// The palette lookup covers bone numbers below this; others map to no slot.
inline constexpr int kPaletteLookupSize = 1024;

// The bone a corner without bones is skinned by on the graphics card: one past the
// model's own, whose matrix stays the identity, so the corner keeps its bind pose.
int IdentityBoneIndex(const CPolyData& data);

struct MeshGeometry {
  // A copy of the model mesh's triangles, corners flagged with its "(env)".
  bool Init(const CPolyMesh& mesh, bool skinned, const CPolyData& data, int firstIndex);
  void Clear();

  std::vector<MeshTriangle> triangles;
  std::map<int, int> boneMap;  // bone number -> palette slot
  std::vector<int32_t> palette;
  int firstIndex = 0;
  int lowestVertex = 0;
  int vertexRange = 0;
};

using MeshList = std::vector<std::unique_ptr<CMesh>>;

void AssignVertexIndices(MeshGeometry& geometry, CVertexTable& table);
void BuildObjectVertexTable(MeshList& meshes, CVertexTable& table);
int CountMeshListIndices(const MeshList& meshes);
void WriteIndices16(uint16_t*& out, const MeshList& meshes);
void WriteIndices32(uint32_t*& out, const MeshList& meshes);
void ComputeMeshBounds(MeshList& meshes, const CPolyData& data);
void ComputeMeshCentres(MeshList& meshes, const CPolyData& data);
void ComputeMeshTangents(MeshGeometry& geometry, const CPolyData& data);

}  // namespace harroengine
