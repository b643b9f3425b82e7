#include "engine3d/model/mesh_combine.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/surface.h"
#include "engine3d/resource/texture_atlas.h"
#include "engine3d/resource/texture_cache.h"
#include "engine3d/vector_helpers.h"

namespace harroengine {

namespace {

bool Inside(float value) {
  return value > 0.0f && value < 1.0f;
}

// Size of the union of two ascending lists of distinct indices.
size_t UnionSize(const std::vector<int>& a, const std::vector<int>& b) {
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

// Makes page J's material, filed unless its index is taken; false when the page
// surface cannot be made or taken.
bool FileAtlasMaterial(PolyMaterialMap& materials, const CTextureAtlasPage& page, int j,
                       ISurfaceFactory* factory, IGraph* graph) {
  ISurface* surface = page.CreateSurface(factory, graph);
  if (surface == nullptr) return false;
  const std::string name =
      common::FormatString("Combine(%d) Numof(%d)", j, static_cast<int>(page.Placements().size()));
  auto material = std::make_unique<CPolyMaterial>(name);
  auto* entry = new CTextureCacheEntry();
  const bool taken = entry->SetTexture(surface, name);
  surface->Release();  // the entry holds its own reference
  if (!taken) {
    entry->Release();
    return false;
  }
  material->base_textures.push_back(entry);
  materials.try_emplace(kFirstAtlasMaterial + j, std::move(material));
  return true;
}

}  // namespace

bool HasUVWrap(const CPolyMesh& mesh) {
  for (const CPolyTriangle& triangle : mesh.triangles) {
    for (const CPolyVertex& corner : triangle.corners) {
      if (!Inside(corner.uv[0][0]) || !Inside(corner.uv[0][1])) return true;
    }
  }
  return false;
}

bool CanUseAtlas(const CPolyMesh& mesh, const PolyMaterialMap& materials) {
  if (mesh.uv_scroll_u != 0.0f || mesh.uv_scroll_v != 0.0f) return false;
  const CPolyMaterial* material = FindMaterial(materials, mesh.material, mesh.sub_material);
  // More than one base texture is an animation, which one block cannot show.
  if (material == nullptr || material->base_textures.size() > 1) return false;
  return !HasUVWrap(mesh) && !mesh.environment;
}

ISurface* AtlasSurfaceOf(const CPolyMesh& mesh, const PolyMaterialMap& materials,
                         const CPolyMaterial** material) {
  const CPolyMaterial* m = FindMaterial(materials, mesh.material, mesh.sub_material);
  if (m == nullptr || m->second_texture != nullptr || m->normal_texture != nullptr) return nullptr;
  if (m->HasTextureScale() || mesh.has_third_uv || !CanUseAtlas(mesh, materials)) return nullptr;
  if (m->base_textures.empty() || m->base_textures.front() == nullptr) return nullptr;
  if (material != nullptr) *material = m;
  return m->base_textures.front()->GetSurface();
}

void TransformTriangleUV(CPolyTriangle& triangle, float su, float ou, float sv, float ov) {
  for (CPolyVertex& corner : triangle.corners) {
    corner.uv[0][0] = corner.uv[0][0] * su + ou;
    corner.uv[0][1] = corner.uv[0][1] * sv + ov;
  }
}

void TransformUV(CPolyMesh& mesh, float su, float ou, float sv, float ov) {
  for (CPolyTriangle& triangle : mesh.triangles) TransformTriangleUV(triangle, su, ou, sv, ov);
}

bool CombineTextures(PolyMaterialMap& materials, PolyMeshList& meshes, ISurfaceFactory* factory,
                     IGraph* graph) {
  CTextureAtlas atlas(kAtlasPageSide, kAtlasPageSide);
  std::vector<const CPolyMaterial*> combined;  // in the order first placed
  for (const auto& mesh : meshes) {
    const CPolyMaterial* material = nullptr;
    ISurface* surface = mesh != nullptr ? AtlasSurfaceOf(*mesh, materials, &material) : nullptr;
    if (surface == nullptr) continue;
    if (atlas.Contains(surface) || atlas.Add(surface)) {
      if (std::find(combined.begin(), combined.end(), material) == combined.end()) {
        combined.push_back(material);
      }
    }
  }
  atlas.Compact();

  for (size_t j = 0; j < atlas.PageCount(); ++j) {
    if (!FileAtlasMaterial(materials, atlas.Page(j), static_cast<int>(j), factory, graph)) {
      return false;
    }
  }

  for (const auto& mesh : meshes) {
    ISurface* surface = mesh != nullptr ? AtlasSurfaceOf(*mesh, materials) : nullptr;
    if (surface == nullptr) continue;
    const int32_t page = atlas.FindPage(surface);
    if (page < 0) continue;
    mesh->material = kFirstAtlasMaterial + page;
    mesh->sub_material = 0;
    float su = 1.0f, ou = 0.0f, sv = 1.0f, ov = 0.0f;
    atlas.GetUVRect(surface, su, ou, sv, ov);
    TransformUV(*mesh, su, ou, sv, ov);
  }

  for (const CPolyMaterial* material : combined) {
    const bool used = std::any_of(meshes.begin(), meshes.end(), [&](const auto& mesh) {
      return mesh != nullptr &&
             FindMaterial(materials, mesh->material, mesh->sub_material) == material;
    });
    if (!used) RemoveMaterial(materials, material);
  }
  return true;
}

void SortMeshes(PolyMeshList& meshes) {
  std::stable_sort(meshes.begin(), meshes.end(), [](const auto& a, const auto& b) {
    if (a->material != b->material) return a->material < b->material;
    if (a->sub_material != b->sub_material) return a->sub_material < b->sub_material;
    if (a->alpha != b->alpha) return !a->alpha;
    return !a->sprite && b->sprite;
  });
}

bool CanMerge(const CPolyMesh& a, const CPolyMesh& b, int boneLimit) {
  if (!a.combinable || !b.combinable) return false;
  if (a.material != b.material || a.sub_material != b.sub_material ||
      a.has_second_uv != b.has_second_uv || a.has_third_uv != b.has_third_uv ||
      a.sprite != b.sprite || a.sky_dome != b.sky_dome) {
    return false;
  }
  if (UnionSize(a.bones, b.bones) > static_cast<size_t>(std::max(boneLimit, 0))) return false;
  return a.draw_shadow == b.draw_shadow && a.z_write == b.z_write &&
         a.parallax_scale == b.parallax_scale && a.relief_scale == b.relief_scale &&
         a.uv_scroll_u == b.uv_scroll_u && a.uv_scroll_v == b.uv_scroll_v &&
         !Vec4NotEqual(a.specular, b.specular) && a.specular_power == b.specular_power &&
         a.height_detection == b.height_detection && a.collision == b.collision &&
         a.blend_mode == b.blend_mode && a.water == b.water && a.lighting == b.lighting &&
         a.no_make_shadow == b.no_make_shadow && a.alpha == b.alpha &&
         a.environment == b.environment;
}

void Merge(CPolyMesh& a, const CPolyMesh& b) {
  a.triangles.insert(a.triangles.end(), b.triangles.begin(), b.triangles.end());
  std::vector<int> bones;
  bones.reserve(a.bones.size() + b.bones.size());
  std::set_union(a.bones.begin(), a.bones.end(), b.bones.begin(), b.bones.end(),
                 std::back_inserter(bones));
  a.bones = std::move(bones);
  ++a.merge_count;
}

void MergeMeshes(PolyMeshList& meshes, int boneLimit) {
  for (size_t i = 0; i + 1 < meshes.size(); ++i) {
    if (meshes[i] == nullptr) continue;
    for (size_t j = i + 1; j < meshes.size(); ++j) {
      if (meshes[j] == nullptr || !CanMerge(*meshes[i], *meshes[j], boneLimit)) continue;
      Merge(*meshes[i], *meshes[j]);
      meshes[j].reset();
    }
  }
  std::erase(meshes, nullptr);
}

}  // namespace harroengine
