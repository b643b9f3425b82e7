// Interim records of the poly data that the mesh build and mesh combining fill,
// shaped as the model floor's own records; they give way to those records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/resource/texture_cache.h"

namespace harroengine {

class CPolyTexture {
 public:
  virtual ~CPolyTexture() = default;
  std::string name;
  int kind = 0;
  float scale_u = 1.0f;
  float scale_v = 1.0f;
};

class CPolyMaterial {
 public:
  explicit CPolyMaterial(std::string_view materialName);
  ~CPolyMaterial();
  CPolyMaterial(const CPolyMaterial&) = delete;
  CPolyMaterial& operator=(const CPolyMaterial&) = delete;

  bool HasTextureScale() const;
  // Deletes a descendant and leaves its slot empty; false when it is not below here.
  bool RemoveChild(const CPolyMaterial* child);

  std::string name;
  bool has_sub_materials = false;
  std::vector<CPolyTexture> textures;
  TextureEntryList base_textures;
  CTextureCacheEntry* second_texture = nullptr;
  CTextureCacheEntry* normal_texture = nullptr;
  bool sprite = false;
  std::vector<std::unique_ptr<CPolyMaterial>> children;
};

using PolyMaterialMap = std::map<int, std::unique_ptr<CPolyMaterial>>;

// The material a mesh draws with, or null.
const CPolyMaterial* FindMaterial(const PolyMaterialMap& materials, int material, int sub);
bool RemoveMaterial(PolyMaterialMap& materials, const CPolyMaterial* material);

class CPolyVertex {
 public:
  virtual ~CPolyVertex() = default;
  int position = -1;
  int vertex_key = -1;
  int bones[4] = {-1, -1, -1, -1};
  uint32_t color = 0;
  float uv[3][2] = {};  // [set][u, v]
  int corner_byte = 0;
};

void SwapPolyVertex(CPolyVertex& a, CPolyVertex& b);

struct CPolyTriangle {
  CPolyVertex corners[3];
};

class CPolyMesh {
 public:
  CPolyMesh(int materialIndex, int subMaterial, bool secondUV, bool thirdUV, bool isSprite);
  void SetNameFlags(std::string_view meshName);

  std::string name;
  int material = 0;
  int sub_material = 0;
  bool has_second_uv = false;
  bool has_third_uv = false;
  bool sprite = false;
  bool sky_dome = false;
  std::vector<CPolyTriangle> triangles;
  std::vector<int> bones;
  bool draw_shadow = true;
  bool z_write = true;
  float parallax_scale = 0.1f;
  float relief_scale = 0.1f;
  float uv_scroll_u = 0.0f;
  float uv_scroll_v = 0.0f;
  common::Vec4 specular{1.0f, 1.0f, 1.0f, 0.0f};
  float specular_power = 0.0f;
  bool height_detection = false;
  bool collision = false;
  int blend_mode = 0;
  bool water = false;
  bool lighting = true;
  bool no_make_shadow = false;
  bool alpha = false;
  bool environment = false;
  bool combinable = true;
  int merge_count = 0;
};

using PolyMeshList = std::vector<std::unique_ptr<CPolyMesh>>;

}  // namespace harroengine
