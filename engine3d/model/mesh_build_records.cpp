/*
 * Keeps the material tree and mesh records of a model under construction. Materials own their
 * children, and a mesh names its material by a pair of indices that FindMaterial resolves. A
 * removed child leaves an empty slot, so the sub-material indices of its siblings stay valid.
 */
#include "engine3d/model/mesh_build_records.h"

#include <utility>

namespace harroengine {

CPolyMaterial::CPolyMaterial(std::string_view materialName)
    : name(materialName), sprite(name.find("(sprite)") != std::string::npos) {}

CPolyMaterial::~CPolyMaterial() {
  ReleaseTextureEntryList(base_textures);
  // The destructor gives up one reference for each texture, so whoever sets these pointers must
  // hand a reference over.
  if (second_texture != nullptr) second_texture->Release();
  if (normal_texture != nullptr) normal_texture->Release();
}

bool CPolyMaterial::HasTextureScale() const {
  for (const CPolyTexture& t : textures) {
    if (t.scale_u != 1.0f || t.scale_v != 1.0f) return true;
  }
  return false;
}

bool CPolyMaterial::RemoveChild(const CPolyMaterial* child) {
  for (std::unique_ptr<CPolyMaterial>& slot : children) {
    if (slot == nullptr) continue;
    if (slot.get() == child) {
      slot.reset();
      return true;
    }
    if (slot->RemoveChild(child)) return true;
  }
  return false;
}

const CPolyMaterial* FindMaterial(const PolyMaterialMap& materials, int material, int sub) {
  const auto found = materials.find(material);
  if (found == materials.end()) return nullptr;
  const CPolyMaterial& m = *found->second;
  if (m.children.empty()) return &m;
  // An index out of range, or one whose slot RemoveChild emptied, falls back to the first child,
  // which may itself be null by then.
  if (sub >= 0 && static_cast<size_t>(sub) < m.children.size() &&
      m.children[static_cast<size_t>(sub)] != nullptr) {
    return m.children[static_cast<size_t>(sub)].get();
  }
  return m.children.front().get();
}

bool RemoveMaterial(PolyMaterialMap& materials, const CPolyMaterial* material) {
  for (auto it = materials.begin(); it != materials.end(); ++it) {
    if (it->second.get() == material) {
      materials.erase(it);
      return true;
    }
  }
  // Only when no top-level entry matches are the trees below searched; a top-level match goes with
  // its whole subtree.
  for (auto& entry : materials) {
    if (entry.second->RemoveChild(material)) return true;
  }
  return false;
}

void SwapPolyVertex(CPolyVertex& a, CPolyVertex& b) {
  std::swap(a, b);
}

CPolyMesh::CPolyMesh(int materialIndex, int subMaterial, bool secondUV, bool thirdUV, bool isSprite)
    : material(materialIndex),
      sub_material(subMaterial),
      has_second_uv(secondUV),
      has_third_uv(thirdUV),
      sprite(isSprite) {}

void CPolyMesh::SetNameFlags(std::string_view meshName) {
  name = meshName;
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  // Collision needs the whole name to match, while the tags below may stand anywhere in it.
  collision = name == "collision";
  water = has("(water)");
  lighting = !has("(nolighting)");
  no_make_shadow = has("(nomakeshadow)");
  alpha = has("(alpha)");
  environment = has("(env)");
}

}  // namespace harroengine
