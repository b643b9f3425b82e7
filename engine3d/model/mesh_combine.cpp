/*
 * Reduces the number of separate draws in a loaded model. CombineTextures packs textures onto
 * atlas pages and points the meshes at page materials, OrderMeshes sorts the list by material and
 * transparency, and MergeMeshes joins neighbours that agree. The order matters: meshes moved to
 * one page share a material index and so become candidates for merging, and MergeMeshes finds its
 * candidates only in a sorted list. The mesh list and material map of CPolyData are the state they
 * share.
 */
#include "engine3d/model/mesh_combine.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/surface.h"
#include "engine3d/load_stop.h"
#include "engine3d/resource/texture_atlas.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

namespace {

// Both ends are excluded, so exactly 0 or 1 counts as outside, and so does NaN, which fails both
// comparisons.
bool Inside(float value) {
  return value > 0.0f && value < 1.0f;
}

// Size of the union of two ascending lists of distinct indices.
size_t UnionSize(const std::vector<int>& a, const std::vector<int>& b) {
  // Walks both lists in step and counts common entries: {1,3,5} and {3,5,7,9} share two, giving 3
  // + 4 - 2 = 5. Unsorted input would miss shared entries.
  size_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return a.size() + b.size() - shared;
}

// Page J's material, filed at kFirstAtlasMaterial + J unless that index is taken;
// false when the page surface cannot be made or taken.
bool FileAtlasMaterial(CPolyData::MaterialMap& materials, const CTextureAtlasPage& page, int j,
                       ISurfaceFactory* factory, IGraph* graph) {
  ISurface* surface = page.CreateSurface(factory, graph);
  if (surface == nullptr) return false;
  auto material = std::make_unique<CPolyMaterial>();
  material->name =
      common::FormatString("Combine(%d) Numof(%d)", j, static_cast<int>(page.Placements().size()));
  material->sprite = material->name.find("(sprite)") != std::string::npos;
  auto* entry = new CTextureCacheEntry();
  const bool taken = entry->SetTexture(surface, material->name);
  surface->Release();  // the entry holds its own reference
  if (!taken) {
    // Drops the entry just created, which no material has taken over yet.
    entry->Release();
    return false;
  }
  material->SetBaseTexture(entry);
  materials.try_emplace(CPolyData::kFirstAtlasMaterial + j, std::move(material));
  return true;
}

}  // namespace

bool CPolyMesh::HasUVWrap() const {
  for (const CPolyTriangle& triangle : triangles) {
    for (const CPolyVertex& corner : triangle.corners) {
      if (!Inside(corner.uv[0].u) || !Inside(corner.uv[0].v)) return true;
    }
  }
  return false;
}

bool CPolyMesh::CanUseAtlas(const CPolyData& data) const {
  // Scrolling would move the coordinates off the mesh's block and into the neighbouring textures
  // of the page.
  if (uv_scroll_u != 0.0f || uv_scroll_v != 0.0f) return false;
  const CPolyMaterial* material = data.FindMaterial(material_index, sub_material_index);
  // More than one base texture is an animation, which one block cannot show.
  if (material == nullptr || material->base_textures.size() > 1) return false;
  return !HasUVWrap() && !environment;
}

ISurface* AtlasSurfaceOf(const CPolyMesh& mesh, const CPolyData& data,
                         const CPolyMaterial** material) {
  // Both passes of CombineTextures ask this function, so a mesh is moved under the same conditions
  // under which its surface was packed.
  const CPolyMaterial* m = data.FindMaterial(mesh.material_index, mesh.sub_material_index);
  if (m == nullptr || m->second_texture != nullptr || m->normal_texture != nullptr) return nullptr;
  if (m->HasTextureScale() || mesh.has_third_uv || !mesh.CanUseAtlas(data)) return nullptr;
  if (m->base_textures.empty() || m->base_textures.front() == nullptr) return nullptr;
  // Written only after the tests above have passed; a rejected mesh leaves the caller's pointer as
  // it was.
  if (material != nullptr) *material = m;
  return m->base_textures.front()->GetSurface();
}

void TransformTriangleUV(CPolyTriangle& triangle, float su, float ou, float sv, float ov) {
  for (CPolyVertex& corner : triangle.corners) {
    // Maps the full texture range onto a block: with su = 0.25 and ou = 0.5, a u of 0.4 becomes
    // 0.6, and 0..1 becomes 0.5..0.75.
    corner.uv[0].u = corner.uv[0].u * su + ou;
    corner.uv[0].v = corner.uv[0].v * sv + ov;
  }
}

void CPolyMesh::TransformUV(float su, float ou, float sv, float ov) {
  for (CPolyTriangle& triangle : triangles) TransformTriangleUV(triangle, su, ou, sv, ov);
}

bool CPolyData::CombineTextures(ISurfaceFactory* factory, IGraph* graph) {
  CTextureAtlas atlas(kAtlasPageSide, kAtlasPageSide);
  std::vector<const CPolyMaterial*> combined;  // in the order first placed
  for (const auto& mesh : meshes_) {
    const CPolyMaterial* material = nullptr;
    ISurface* surface = mesh != nullptr ? AtlasSurfaceOf(*mesh, *this, &material) : nullptr;
    if (surface == nullptr) continue;
    // A surface shared by several meshes is added once, but each material that uses it is still
    // noted for the removal at the end.
    if (atlas.Contains(surface) || atlas.Add(surface)) {
      if (std::find(combined.begin(), combined.end(), material) == combined.end()) {
        combined.push_back(material);
      }
    }
  }
  atlas.Compact();

  for (size_t j = 0; j < atlas.PageCount(); ++j) {
    // Pages are filed before any mesh is changed, so a failure here leaves mesh indices and
    // coordinates untouched, though pages already filed stay in the map.
    if (!FileAtlasMaterial(materials_, atlas.Page(j), static_cast<int>(j), factory, graph)) {
      return false;
    }
  }

  for (const auto& mesh : meshes_) {
    ISurface* surface = mesh != nullptr ? AtlasSurfaceOf(*mesh, *this) : nullptr;
    if (surface == nullptr) continue;
    const int32_t page = atlas.FindPage(surface);
    // A surface the atlas did not accept has no page; its mesh keeps its own material and
    // coordinates.
    if (page < 0) continue;
    mesh->material_index = kFirstAtlasMaterial + page;
    mesh->sub_material_index = 0;
    float su = 1.0f, ou = 0.0f, sv = 1.0f, ov = 0.0f;
    atlas.GetUVRect(surface, su, ou, sv, ov);
    // Must happen once per mesh, since a second pass would shrink the coordinates into the block
    // again.
    mesh->TransformUV(su, ou, sv, ov);
  }

  for (const CPolyMaterial* material : combined) {
    // Other meshes may still draw with the old material, for example one whose coordinates wrap,
    // so it goes only when no mesh resolves to it. Removing it earlier would break the lookups of
    // the loop above.
    const bool used = std::any_of(meshes_.begin(), meshes_.end(), [&](const auto& mesh) {
      return mesh != nullptr &&
             FindMaterial(mesh->material_index, mesh->sub_material_index) == material;
    });
    if (!used) RemoveMaterial(material);
  }
  return true;
}

void CPolyData::OrderMeshes() {
  // Opaque meshes come before alpha ones within a material, then plain ones before sprites; full
  // ties keep their order. The comparison dereferences both entries, so the list must hold no
  // nulls here.
  std::stable_sort(meshes_.begin(), meshes_.end(), [](const auto& a, const auto& b) {
    if (a->material_index != b->material_index) return a->material_index < b->material_index;
    if (a->sub_material_index != b->sub_material_index) {
      return a->sub_material_index < b->sub_material_index;
    }
    if (a->alpha != b->alpha) return !a->alpha;
    return !a->sprite && b->sprite;
  });
}

bool CPolyMesh::CanMerge(const CPolyMesh& b, int boneLimit) const {
  const CPolyMesh& a = *this;
  if (!a.combinable || !b.combinable) return false;
  if (a.material_index != b.material_index || a.sub_material_index != b.sub_material_index ||
      a.has_second_uv != b.has_second_uv || a.has_third_uv != b.has_third_uv ||
      a.sprite != b.sprite || a.sky_dome != b.sky_dome) {
    return false;
  }
  const bool alike =
      a.draw_shadow == b.draw_shadow && a.z_write == b.z_write &&
      a.parallax_scale == b.parallax_scale && a.relief_scale == b.relief_scale &&
      a.uv_scroll_u == b.uv_scroll_u && a.uv_scroll_v == b.uv_scroll_v &&
      !Vec4NotEqual(a.specular_color, b.specular_color) && a.specular_power == b.specular_power &&
      a.height_detection == b.height_detection && a.collision == b.collision &&
      a.blend_mode == b.blend_mode && a.water == b.water && a.lighting == b.lighting &&
      a.no_make_shadow == b.no_make_shadow && a.alpha == b.alpha && a.environment == b.environment;
  // The bones last: the one test that costs more than a compare.
  const auto limit = static_cast<size_t>(std::max(boneLimit, 0));
  // The union is never larger than the sum, so the walk is needed only when the sum exceeds the
  // limit. With a limit of 5, {1,2,3} and {2,3,4} add up to 6 but unite to 4, and may merge.
  return alike &&
         (a.bones.size() + b.bones.size() <= limit || UnionSize(a.bones, b.bones) <= limit);
}

void CPolyMesh::Merge(const CPolyMesh& other) {
  triangles.insert(triangles.end(), other.triangles.begin(), other.triangles.end());
  std::vector<int> joined;
  joined.reserve(bones.size() + other.bones.size());
  // Needs both bone lists ascending and free of duplicates, and yields such a list again, as the
  // next CanMerge and Merge rely on.
  std::set_union(bones.begin(), bones.end(), other.bones.begin(), other.bones.end(),
                 std::back_inserter(joined));
  bones = std::move(joined);
  ++merge_count;
}

void CPolyData::MergeMeshes() {
  // Each mesh in turn takes every later mesh it can, and later candidates are tested
  // against the grown mesh. The meshes are in OrderMeshes' order, and a merge needs
  // every key of that order equal: the candidates end where the key changes.
  const auto sameKey = [](const CPolyMesh& a, const CPolyMesh& b) {
    return a.material_index == b.material_index && a.sub_material_index == b.sub_material_index &&
           a.alpha == b.alpha && a.sprite == b.sprite;
  };
  // Written as i + 1 because size() - 1 would wrap around on an empty list.
  for (size_t i = 0; i + 1 < meshes_.size(); ++i) {
    // Stopping between merges leaves a valid, merely less reduced list.
    if (LoadStopped()) break;
    if (meshes_[i] == nullptr) continue;
    for (size_t j = i + 1; j < meshes_.size(); ++j) {
      if (meshes_[j] == nullptr) continue;
      if (!sameKey(*meshes_[i], *meshes_[j])) break;
      // Thousands of alike meshes whose bones never fit together still end with the game.
      if ((j - i) % 4096 == 0 && LoadStopped()) break;
      if (!meshes_[i]->CanMerge(*meshes_[j], kBoneLimit)) continue;
      meshes_[i]->Merge(*meshes_[j]);
      // Leaves a null in place so that the indices of both loops stay valid; the nulls are erased
      // together at the end.
      meshes_[j].reset();
    }
  }
  std::erase(meshes_, nullptr);
}

}  // namespace harroengine
