/*
 * Copies a model's material tree into nodes that hold registry records in place of texture cache
 * entries. Build works down the tree recursively, and each node gives its records back when it is
 * rebuilt or destroyed. The map ties material numbers to root nodes, and drawing code picks a
 * frame's record through GetMaterialTexture.
 */
#include "engine3d/scene/mesh_material.h"

#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_material.h"

namespace harroengine {
namespace {

CSharedObject* AcquireRecord(const CTextureCacheEntry* entry, CSharedObjectRegistry& registry) {
  return entry == nullptr ? nullptr : registry.Acquire(entry->GetDrawSurface());
}

// Nulling the pointer lets ReleaseRecords run again, as the destructor does, without releasing a
// record twice.
void ReleaseRecord(CSharedObject*& record) {
  if (record != nullptr) record->Release();
  record = nullptr;
}

}  // namespace

MeshMaterial::~MeshMaterial() {
  ReleaseRecords();
}

void MeshMaterial::ReleaseRecords() {
  ReleaseSharedObjectVector(baseTextures);
  ReleaseRecord(secondTexture);
  ReleaseRecord(normalTexture);
  // Destroying the child nodes releases their records in turn, down the whole subtree.
  children.clear();
}

bool MeshMaterial::Build(const CPolyMaterial& source, CSharedObjectRegistry& registry) {
  ReleaseRecords();
  multiple = source.has_sub_materials;
  const auto [su, sv] = source.GetBaseTextureScale();
  textureScale[0] = su;
  textureScale[1] = sv;
  ResizeSharedObjectVector(baseTextures, source.base_textures.size());
  for (size_t i = 0; i < source.base_textures.size(); ++i)
    baseTextures[i] = AcquireRecord(source.base_textures[i], registry);
  secondTexture = AcquireRecord(source.second_texture, registry);
  normalTexture = AcquireRecord(source.normal_texture, registry);
  name = source.name;
  for (const auto& child : source.children) {
    if (child == nullptr) {
      // An empty child keeps its place, so child positions still match the model's.
      children.push_back(nullptr);
      continue;
    }
    auto node = std::make_unique<MeshMaterial>();
    if (!node->Build(*child, registry)) return false;
    children.push_back(std::move(node));
  }
  return true;
}

bool MeshMaterial::HasNormalTexture() const {
  if (normalTexture != nullptr) return true;
  for (const auto& child : children)
    if (child != nullptr && child->HasNormalTexture()) return true;
  return false;
}

// Fails on a null material or a repeated number, leaving the entries built so far in the map. The
// nodes it stores are never null, which AnyMeshMaterialHasNormalTexture relies on.
bool BuildMeshMaterialMap(MeshMaterialMap& map, const CPolyData& data,
                          CSharedObjectRegistry& registry) {
  ClearMeshMaterialMap(map);
  for (const auto& [number, material] : data.Materials()) {
    if (material == nullptr || map.contains(number)) return false;
    auto node = std::make_unique<MeshMaterial>();
    if (!node->Build(*material, registry)) return false;
    map.emplace(number, std::move(node));
  }
  return true;
}

void ClearMeshMaterialMap(MeshMaterialMap& map) {
  map.clear();
}

bool AnyMeshMaterialHasNormalTexture(const MeshMaterialMap& map) {
  for (const auto& [number, node] : map)
    if (node->HasNormalTexture()) return true;
  return false;
}

// With 4 frames, index 4 or -1 gives frame 0. An empty slot inside the range is returned as null,
// without falling back to the first.
CSharedObject* GetMaterialTexture(const MeshMaterial* material, int index) {
  if (material == nullptr || material->baseTextures.empty()) return nullptr;
  if (index >= 0 && static_cast<size_t>(index) < material->baseTextures.size())
    return material->baseTextures[static_cast<size_t>(index)];
  return material->baseTextures[0];
}

}  // namespace harroengine
