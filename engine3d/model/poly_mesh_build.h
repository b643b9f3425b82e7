// Turns the meshes of a read POL model into the poly data's drawing records: one
// position pool, a table of distinct corner keys (normal, position, POL mesh,
// sub-material) and meshes of one material and sub-material each, split so that no
// mesh uses more than the bone limit. Every triangle's winding is reversed, v is
// shifted by 1.0, and meshes named with "(both)" get a back face per triangle.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_mesh.h"

class CPOLData;

namespace harroengine {

// All six values equal, floats compared as floats (0.0 equals -0.0, NaN nothing).
bool SameVertexKey(const CPolyVertexKey& a, const CPolyVertexKey& b);

// How a corner's key is looked up in the key table. Both answer the first equal key,
// as a search of the whole table from its start does; the hashed lookup only finds
// it sooner. The linear one is that plain search, kept as the reference.
enum class VertexKeyLookup { kHashed, kLinear };

// The lookup over a key table that only it appends to while it lives.
class CVertexKeyIndex {
 public:
  // Indexes the keys already in the table.
  CVertexKeyIndex(std::vector<CPolyVertexKey>& keys, VertexKeyLookup lookup);

  // The index of the first key equal to `key`; appended when there is none.
  int FindOrAdd(const CPolyVertexKey& key);

 private:
  struct Hash {
    size_t operator()(const CPolyVertexKey& key) const;
  };
  struct Equal {
    bool operator()(const CPolyVertexKey& a, const CPolyVertexKey& b) const {
      return SameVertexKey(a, b);
    }
  };

  std::vector<CPolyVertexKey>& keys_;
  VertexKeyLookup lookup_;
  std::unordered_map<CPolyVertexKey, int, Hash, Equal> first_;
};

// Triangles of one POL mesh by sub-material index, ascending.
using SubMaterialTriangles = std::map<int, std::vector<CPolyTriangle>>;

// The steps of CPolyData::BuildMeshes, on the poly data's pools and mesh list.
class CPolyMeshBuilder {
 public:
  CPolyMeshBuilder(CPolyData& data, const CPOLData& pol,
                   VertexKeyLookup lookup = VertexKeyLookup::kHashed)
      : data_(data), pol_(pol), keys_(data.VertexKeys(), lookup) {}

  // Empties the mesh list, then builds every POL mesh, by ascending material index
  // and file order inside one index. The first failure fails; the meshes built so far
  // stay in the list.
  bool BuildMeshes();
  bool BuildMeshGroup(int polMesh);
  bool AddPositions(int polMesh);
  bool BuildTriangles(const std::string& name, int polMesh, int base, bool doubleSided,
                      bool hasSubMaterials, SubMaterialTriangles& out);
  bool BuildMeshParts(const std::string& name, int material, int sub, bool secondUV, bool thirdUV,
                      std::vector<CPolyTriangle> triangles);

 private:
  bool PositionValid(const std::string& name, int position) const;
  void AddBones(const CPolyTriangle& triangle, std::set<int>& bones) const;
  void Finish(std::unique_ptr<CPolyMesh> mesh);

  CPolyData& data_;
  const CPOLData& pol_;
  CVertexKeyIndex keys_;
};

}  // namespace harroengine
