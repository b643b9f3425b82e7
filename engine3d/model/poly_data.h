// A loaded model, shared through the resource manager's poly-data cache: materials
// with their textures, meshes ready for drawing, bones, the position pool and
// vertex keys, and the height grid of its height-detection meshes. A load reads the
// ".pol" bytes, applies the ".opr" property text, packs small textures into atlas
// pages and merges meshes; afterwards the poly data does not change.
//
// The mesh build (poly_mesh_build.cpp) and the combining steps (mesh_combine.cpp)
// are members defined in their own files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/model/poly_material.h"
#include "engine3d/model/poly_mesh.h"
#include "engine3d/resource/poly_data_cache.h"

class CPOLData;
class IGraph;
class ISurfaceFactory;

namespace harroengine {

class CPolyData;
class CTextureCache;

struct CPolyBone {
  std::string name;
  int parent_index = -1;  // -1 for a root
  common::Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
  common::Vec3 position{};  // metres
};

// The height grid lives on the collision floor, above this one: a poly data made
// with a maker builds its grid at the end of a load when some mesh has height
// detection.
class CPolyHeightGrid {
 public:
  virtual ~CPolyHeightGrid() = default;
  // Empties the grid, takes the triangles of the height-detection meshes and builds
  // the cells; false when the grid is refused.
  virtual bool Build(const CPolyData& data) = 0;
  virtual void Clear() = 0;
};
using PolyHeightGridMaker = std::unique_ptr<CPolyHeightGrid> (*)();

class CPolyData final : public CPolyDataBase {
 public:
  static constexpr int kBoneLimit = 113;
  static constexpr int kFirstAtlasMaterial = 1000;

  using MaterialMap = std::map<int, std::unique_ptr<CPolyMaterial>>;
  using MeshList = std::vector<std::unique_ptr<CPolyMesh>>;  // a slot may be empty

  CPolyData(std::string_view name, CTextureCache* textures, CResourceCacheManager* cache,
            PolyHeightGridMaker heightGridMaker = nullptr);

  // Reports nothing itself; its parts report their own failures. A ".opr" text that
  // fails to apply does not fail the load.
  bool Load(const PolyDataSource& source) override;
  void Clear();

  // The material a mesh draws with: the top-level material m when it has no
  // children, else child s when that slot is filled, else the first child slot.
  CPolyMaterial* FindMaterial(int material, int subMaterial) const;
  // Deletes a top-level material (unmapped) or a descendant (its slot left empty).
  bool RemoveMaterial(const CPolyMaterial* material);

  // The ".opr" property text applied to the meshes; false at the first definition
  // that cannot be applied (those before it stay applied).
  bool ApplyProperties(std::string_view text);
  // Empty selection: every mesh; part mode: names containing it; else equal names.
  std::vector<CPolyMesh*> SelectMeshes(std::string_view selection, bool partMode) const;

  std::string GetInfoText() const;
  std::string GetMaterialInfoText() const;
  // Each distinct texture entry once: width * height * 4 * 1.5, truncated.
  int GetTextureMemorySize() const;

  // Mesh build (poly_mesh_build.cpp): empties the mesh list, then the meshes of every
  // POL mesh grouped by material; grows the position pool and the vertex keys.
  bool BuildMeshes(const CPOLData& pol);
  // Combining (mesh_combine.cpp): atlas pages for small textures, the stable mesh
  // order (material, sub-material, alpha, sprite), then merging of equal meshes.
  bool CombineTextures(ISurfaceFactory* factory, IGraph* graph);
  void OrderMeshes();
  void MergeMeshes();

  MaterialMap& Materials() { return materials_; }
  const MaterialMap& Materials() const { return materials_; }
  MeshList& Meshes() { return meshes_; }
  const MeshList& Meshes() const { return meshes_; }
  std::vector<CPolyPosition>& Positions() { return positions_; }
  const std::vector<CPolyPosition>& Positions() const { return positions_; }
  std::vector<CPolyVertexKey>& VertexKeys() { return vertexKeys_; }
  const std::vector<CPolyVertexKey>& VertexKeys() const { return vertexKeys_; }
  std::vector<CPolyBone>& Bones() { return bones_; }
  const std::vector<CPolyBone>& Bones() const { return bones_; }

  int MaterialCount() const { return static_cast<int>(materials_.size()); }
  // By position in ascending material index; empty past the end.
  std::string MaterialName(int position) const;
  int TriangleCount() const { return triangleCount_; }
  const std::string& PolFileName() const { return polFileName_; }
  // "chara\body" for "chara\body\body.pol".
  std::string ModelFolder() const;
  CTextureCache* TextureCache() const { return textures_; }
  // Null when no maker was given or before a load.
  const CPolyHeightGrid* HeightGrid() const { return heightGrid_.get(); }
  bool HeightGridBuilt() const { return heightGridBuilt_; }

 private:
  ~CPolyData() override;

  bool ReadPOL(std::span<const uint8_t> bytes);
  bool BuildMaterials(const CPOLData& pol);
  void BuildBones(const CPOLData& pol);
  bool BuildHeightGrid();

  MaterialMap materials_;
  std::vector<CPolyBone> bones_;
  MeshList meshes_;
  std::vector<CPolyPosition> positions_;
  std::vector<CPolyVertexKey> vertexKeys_;
  std::string polFileName_;
  int triangleCount_ = 0;
  CTextureCache* textures_;
  PolyHeightGridMaker heightGridMaker_;
  std::unique_ptr<CPolyHeightGrid> heightGrid_;
  bool heightGridBuilt_ = false;
};

// The model floor's maker for the resource manager: poly data without a height
// grid. The collision floor offers one with it.
CPolyDataBase* MakePolyData(std::string_view name, CTextureCache* textures,
                            CResourceCacheManager* cache);

}  // namespace harroengine
