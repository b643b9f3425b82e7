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

#include "common/vecmath.h"
#include "engine3d/model/mesh_build_records.h"
#include "engine3d/model/pol_data.h"

namespace harroengine {

// The most distinct bone indices one mesh may use.
inline constexpr int kPolyMeshBoneLimit = 113;

struct CPolyPosition {
  common::Vec3 position{};
  std::vector<int> bones;  // per link in link order; -1 for a link that matched no bone
  std::vector<float> weights;
};

struct CPolyVertexKey {
  common::Vec3 normal{};
  int position = 0;
  int pol_mesh = 0;
  int sub_material = 0;
};

// All six values equal, floats compared as floats (0.0 equals -0.0, NaN nothing).
bool SameVertexKey(const CPolyVertexKey& a, const CPolyVertexKey& b);

// The distinct corner keys in the order first met. A lookup answers the first equal
// key, as a search of the whole table from its start would; the hashed form only
// finds it sooner. The linear form is that plain search, kept as the reference.
class CVertexKeyTable {
 public:
  enum class Lookup { kHashed, kLinear };

  explicit CVertexKeyTable(Lookup lookup = Lookup::kHashed) : lookup_(lookup) {}

  // The index of the first key equal to `key`; appended when there is none.
  int FindOrAdd(const CPolyVertexKey& key);
  void Clear();

  size_t Size() const { return keys_.size(); }
  const CPolyVertexKey& operator[](size_t index) const { return keys_[index]; }
  const std::vector<CPolyVertexKey>& Keys() const { return keys_; }

 private:
  struct Hash {
    size_t operator()(const CPolyVertexKey& key) const;
  };
  struct Equal {
    bool operator()(const CPolyVertexKey& a, const CPolyVertexKey& b) const {
      return SameVertexKey(a, b);
    }
  };

  Lookup lookup_;
  std::vector<CPolyVertexKey> keys_;
  std::unordered_map<CPolyVertexKey, int, Hash, Equal> first_;
};

// What the build appends to: the poly data's pools.
struct PolyMeshPools {
  std::vector<CPolyPosition> positions;
  CVertexKeyTable keys;
};

// Triangles of one POL mesh by sub-material index, ascending.
using SubMaterialTriangles = std::map<int, std::vector<CPolyTriangle>>;

class CPolyMeshBuilder {
 public:
  CPolyMeshBuilder(const CPOLData& pol, const PolyMaterialMap& materials, PolyMeshPools& pools,
                   PolyMeshList& meshes, int boneLimit = kPolyMeshBoneLimit)
      : pol_(pol), materials_(materials), pools_(pools), meshes_(meshes), boneLimit_(boneLimit) {}

  // Empties the mesh list, then builds every POL mesh, by ascending material index
  // and file order inside one index. The first failure fails; the meshes built so far
  // stay in the list.
  bool BuildMeshes();
  bool BuildMeshGroup(int polMesh);
  bool AddPositions(int polMesh);
  bool BuildTriangles(const std::string& name, int polMesh, int base, bool doubleSided,
                      bool hasSubMaterials, SubMaterialTriangles& out);
  bool BuildMeshParts(const std::string& name, int material, int sub, bool secondUV, bool thirdUV,
                      const std::vector<CPolyTriangle>& triangles);

 private:
  bool PositionValid(const std::string& name, int position) const;
  void Finish(std::unique_ptr<CPolyMesh> mesh);

  const CPOLData& pol_;
  const PolyMaterialMap& materials_;
  PolyMeshPools& pools_;
  PolyMeshList& meshes_;
  int boneLimit_;
};

// The distinct bone indices of the positions of the mesh's corners, ascending, added
// to its bone list.
void CollectBones(CPolyMesh& mesh, const std::vector<CPolyPosition>& positions);

}  // namespace harroengine
