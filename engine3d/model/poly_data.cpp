/*
 * Loads a model by turning POL bytes into its own materials, bones and meshes, then refining those
 * in place. Load drives the steps in a fixed order: it empties the old content, reads the POL,
 * applies the property text, packs textures, orders and merges the meshes, and builds the height
 * grid last. Meshes refer to materials by number, and FindMaterial resolves those numbers on
 * request. A load that returns false can leave partial content, which the next Load or the
 * destructor clears.
 */
#include "engine3d/model/poly_data.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <set>

#include "common/messages.h"
#include "common/path.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/pol_data.h"

namespace harroengine {

CPolyData::CPolyData(std::string_view name, CTextureCache* textures, CResourceCacheManager* cache,
                     PolyHeightGridMaker heightGridMaker)
    : CPolyDataBase(name, cache), textures_(textures), heightGridMaker_(heightGridMaker) {}

CPolyData::~CPolyData() {
  Clear();
}

CPolyDataBase* MakePolyData(std::string_view name, CTextureCache* textures,
                            CResourceCacheManager* cache) {
  return new CPolyData(name, textures, cache);
}

void CPolyData::Clear() {
  // The grid object is emptied but kept, so BuildHeightGrid can reuse it on the next load without
  // calling the maker again.
  if (heightGrid_ != nullptr) heightGrid_->Clear();
  heightGridBuilt_ = false;
  bones_.clear();
  meshes_.clear();
  positions_.clear();
  vertexKeys_.clear();
  materials_.clear();
  polFileName_.clear();
  triangleCount_ = 0;
}

bool CPolyData::Load(const PolyDataSource& source) {
  Clear();
  polFileName_ = source.polFileName;
  if (!ReadPOL(source.pol)) return false;
  // A property text that fails keeps what it applied before the failure.
  if (!source.opr.empty())
    ApplyProperties({reinterpret_cast<const char*>(source.opr.data()), source.opr.size()});
  if (!CombineTextures(source.factory, source.graph)) return false;
  if (!meshes_.empty()) OrderMeshes();
  MergeMeshes();
  // The merge gives up half done when the game is ending.
  if (LoadStopped()) return false;
  return BuildHeightGrid();
}

bool CPolyData::ReadPOL(std::span<const uint8_t> bytes) {
  CPOLData pol;
  if (!pol.Read(bytes.data(), bytes.size())) return false;
  if (!BuildMaterials(pol)) return false;
  BuildBones(pol);
  if (!BuildMeshes(pol)) return false;
  triangleCount_ = 0;
  for (const std::unique_ptr<CPolyMesh>& mesh : meshes_)
    if (mesh != nullptr) triangleCount_ += static_cast<int>(mesh->triangles.size());
  return true;
}

std::string CPolyData::ModelFolder() const {
  return common::RemoveTrailingBackslash(common::GetDirectoryPart(polFileName_));
}

// Each POL material is stored under its position in the file's list, 0, 1, 2 and so on, with its
// sub-materials inside it as children. A failure part-way keeps the materials already stored.
bool CPolyData::BuildMaterials(const CPOLData& pol) {
  const std::string folder = ModelFolder();
  int index = 0;
  for (const std::unique_ptr<CPOLMaterial>& source : pol.Materials()) {
    if (LoadStopped()) return false;
    std::unique_ptr<CPolyMaterial> material = CPolyMaterial::Build(*source);
    if (material == nullptr) return false;
    // Without a texture cache the material keeps its texture names but loads nothing, and the load
    // goes on.
    if (textures_ != nullptr && !material->LoadTextures(folder, *textures_)) return false;
    materials_[index++] = std::move(material);
  }
  return true;
}

void CPolyData::BuildBones(const CPOLData& pol) {
  bones_.resize(static_cast<size_t>(pol.BoneCount()));
  for (int i = 0; i < pol.BoneCount(); ++i) {
    CPolyBone& bone = bones_[static_cast<size_t>(i)];
    // The index stays below BoneCount, so the result needs no check. parent_index fits bones_
    // directly because both lists share one order.
    pol.GetBone(i, bone.rotation, bone.position, bone.parent_index, bone.name);
  }
}

bool CPolyData::BuildHeightGrid() {
  bool wanted = false;
  for (const std::unique_ptr<CPolyMesh>& mesh : meshes_)
    if (mesh != nullptr && mesh->height_detection) wanted = true;
  // Needing no grid, or having no maker, counts as success; past this point a grid that cannot be
  // made or built fails the whole load.
  if (!wanted || heightGridMaker_ == nullptr) return true;
  if (heightGrid_ == nullptr) heightGrid_ = heightGridMaker_();
  if (heightGrid_ == nullptr || !heightGrid_->Build(*this)) return false;
  heightGridBuilt_ = true;
  return true;
}

// A sub-material that is out of range or whose slot was emptied falls back to child 0: with three
// children, sub-material 5 gives the first. The result is null for an unmapped material, and also
// when that first slot is itself empty.
CPolyMaterial* CPolyData::FindMaterial(int material, int subMaterial) const {
  const auto found = materials_.find(material);
  if (found == materials_.end() || found->second == nullptr) return nullptr;
  const CPolyMaterial& top = *found->second;
  if (top.children.empty()) return found->second.get();
  if (subMaterial >= 0 && static_cast<size_t>(subMaterial) < top.children.size() &&
      top.children[static_cast<size_t>(subMaterial)] != nullptr) {
    return top.children[static_cast<size_t>(subMaterial)].get();
  }
  return top.children.front().get();
}

bool CPolyData::RemoveMaterial(const CPolyMaterial* material) {
  for (auto it = materials_.begin(); it != materials_.end(); ++it) {
    if (it->second.get() == material) {
      // Erasing leaves the other keys alone, so meshes still find their materials: removing 1 from
      // 0, 1, 2 leaves 0 and 2. Returning at once avoids stepping the erased iterator.
      materials_.erase(it);
      return true;
    }
  }
  for (auto& [index, top] : materials_)
    if (top != nullptr && top->RemoveChild(material)) return true;
  return false;
}

std::string CPolyData::MaterialName(int position) const {
  if (position < 0 || static_cast<size_t>(position) >= materials_.size()) return {};
  auto it = materials_.begin();
  // Steps through map entries instead of looking up a key: with keys 0 and 2, position 1 is
  // material 2.
  std::advance(it, position);
  return it->second != nullptr ? it->second->name : std::string();
}

std::string CPolyData::GetInfoText() const {
  namespace msg = messages::engine3d;
  std::string text =
      common::FormatString(msg::kPolyInfoCounts, static_cast<int>(positions_.size()),
                           static_cast<int>(vertexKeys_.size()), static_cast<int>(bones_.size()),
                           static_cast<int>(meshes_.size()));
  for (size_t i = 0; i < meshes_.size(); ++i) {
    text += common::FormatString("[%3d]", static_cast<int>(i));
    const CPolyMesh* mesh = meshes_[i].get();
    if (mesh == nullptr) {
      text += "\n";
      continue;
    }
    text += common::FormatString(
        msg::kPolyInfoMesh, mesh->name.c_str(), mesh->merge_count, mesh->material_index,
        mesh->sub_material_index, mesh->alpha ? 1 : 0, mesh->sprite ? 1 : 0,
        mesh->HasUVWrap() ? 1 : 0, static_cast<int>(mesh->CornerBones(positions_).size()),
        static_cast<int>(mesh->triangles.size()));
  }
  return text;
}

std::string CPolyData::GetMaterialInfoText() const {
  std::string text;
  for (const auto& [index, material] : materials_)
    if (material != nullptr) text += material->GetInfoText(0);
  return text;
}

int CPolyData::GetTextureMemorySize() const {
  std::set<CTextureCacheEntry*> entries;
  for (const auto& [index, material] : materials_)
    if (material != nullptr) material->CollectTextures(entries);
  int64_t total = 0;
  for (CTextureCacheEntry* entry : entries) {
    ISurface* surface = entry->GetSurface();
    if (surface == nullptr) continue;
    // The pixel bytes as an integer, then half again for the reduced copies.
    const int64_t bytes = int64_t{surface->GetWidth()} * surface->GetHeight() * 4;
    // A 256 by 256 surface has 262144 bytes and so adds 393216. The 64-bit total is capped at
    // INT32_MAX on return, so a huge sum does not wrap.
    total += static_cast<int64_t>(static_cast<double>(bytes) * 1.5);
  }
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace harroengine
