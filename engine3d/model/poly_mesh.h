// The drawing records of a loaded model: triangle corners, triangles, the meshes
// that group them by material with their drawing properties, and the shared
// position pool and vertex keys the corners point into.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/vecmath.h"

namespace harroengine {

class CPolyData;

struct CPolyUV {
  float u = 0.0f;
  float v = 0.0f;
  bool operator==(const CPolyUV&) const = default;
};

class CPolyVertex {
 public:
  virtual ~CPolyVertex() = default;
  CPolyVertex() = default;
  CPolyVertex(const CPolyVertex&) = default;
  CPolyVertex& operator=(const CPolyVertex&) = default;

  int position_index = -1;
  int vertex_key_index = -1;
  std::array<int, 4> bone_indices{-1, -1, -1, -1};  // slots past the corner's links: -1
  uint32_t color = 0;                               // 0xAARRGGBB
  CPolyUV uv[3];                                    // first, second, third set
  int corner_byte = 0;                              // 0 to 255
};

void SwapPolyVertex(CPolyVertex& a, CPolyVertex& b);

struct CPolyTriangle {
  CPolyVertex corners[3];  // in drawing order
};

// One POL vertex: its position in metres and its bone links as read.
struct CPolyPosition {
  common::Vec3 position{};
  std::vector<int> bone_indices;  // -1 for a link whose bone id matched no bone
  std::vector<float> weights;
};

// A distinct corner: equal when all six values are equal, floats compared exactly.
struct CPolyVertexKey {
  common::Vec3 normal{};
  int position_index = -1;
  int pol_mesh_index = -1;
  int sub_material_index = 0;
};

class CPolyMesh {
 public:
  CPolyMesh(int material, int subMaterial, bool secondUV, bool thirdUV, bool isSprite);

  // The flags taken from the POL mesh name, which becomes the mesh's name.
  void SetNameFlags(std::string_view meshName);

  // The distinct bone indices of the positions of every corner, added in order.
  void CollectBones(const std::vector<CPolyPosition>& positions);
  void AppendBones(const std::set<int>& indices);

  // Any corner's first-set u or v not strictly inside 0 to 1.
  bool HasUVWrap() const;
  bool CanUseAtlas(const CPolyData& data) const;
  // u = u * su + ou, v = v * sv + ov on the first set of every corner.
  void TransformUV(float su, float ou, float sv, float ov);
  bool CanMerge(const CPolyMesh& other, int boneLimit) const;
  // Takes the other's triangles and bones; counts one more merge.
  void Merge(const CPolyMesh& other);

  std::string name;
  int material_index;
  int sub_material_index;
  bool has_second_uv;
  bool has_third_uv;
  bool sprite;
  bool sky_dome = false;
  std::vector<CPolyTriangle> triangles;
  std::vector<int> bones;  // ascending, distinct
  bool draw_shadow = true;
  bool z_write = true;
  float parallax_scale = 0.1f;
  float relief_scale = 0.1f;
  float uv_scroll_u = 0.0f;
  float uv_scroll_v = 0.0f;
  common::Vec4 specular_color{1.0f, 1.0f, 1.0f, 0.0f};
  float specular_power = 0.0f;
  bool height_detection = false;
  bool collision = false;
  int blend_mode = 0;  // 1 additive
  bool water = false;
  bool lighting = true;
  bool no_make_shadow = false;
  bool alpha = false;
  bool environment = false;
  bool combinable = true;
  int merge_count = 0;
};

void TransformTriangleUV(CPolyTriangle& triangle, float su, float ou, float sv, float ov);

}  // namespace harroengine
