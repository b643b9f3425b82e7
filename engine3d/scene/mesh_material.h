// A drawable object's own copy of its model's material tree, in which every texture
// is a shared record of the renderer's registry: the record carries the device
// texture made from the cached surface, which the model's materials never hold.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/resource/shared_objects.h"

namespace harroengine {

class CPolyData;
class CPolyMaterial;

class MeshMaterial {
 public:
  MeshMaterial() = default;
  ~MeshMaterial();
  MeshMaterial(const MeshMaterial&) = delete;
  MeshMaterial& operator=(const MeshMaterial&) = delete;

  // Replaces what the node held by a copy of the model material and its children;
  // false when a child cannot be built.
  bool Build(const CPolyMaterial& source, CSharedObjectRegistry& registry);
  void ReleaseRecords();
  // This node or a descendant has a normal texture.
  bool HasNormalTexture() const;

  bool multiple = false;
  float textureScale[2] = {1.0f, 1.0f};
  SharedObjectVector baseTextures;  // one per animation frame; a slot may be empty
  CSharedObject* secondTexture = nullptr;
  CSharedObject* normalTexture = nullptr;
  std::vector<std::unique_ptr<MeshMaterial>> children;  // a slot may be empty
  std::string name;
};

using MeshMaterialMap = std::map<int, std::unique_ptr<MeshMaterial>>;

bool BuildMeshMaterialMap(MeshMaterialMap& map, const CPolyData& data,
                          CSharedObjectRegistry& registry);
void ClearMeshMaterialMap(MeshMaterialMap& map);
bool AnyMeshMaterialHasNormalTexture(const MeshMaterialMap& map);
// The frame's record; an index outside the frames gives the first, no frames none.
CSharedObject* GetMaterialTexture(const MeshMaterial* material, int index);

}  // namespace harroengine
