// The POL polygon model as read from its file image (versions 0 to 5): materials
// with texture references, meshes, bones. Positions are scaled from the file's
// inches to metres while reading. The poly data reads one, builds its own records
// from it and throws it away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/vecmath.h"

namespace harroengine {

class CPOLTexture {
 public:
  virtual ~CPOLTexture() = default;

  std::string name;  // Shift-JIS, relative to the model's folder
  int kind = 0;      // 1 base colour, 6 alpha map, 7 second texture, 8 normal map, 11 height
  float scale_u = 1.0f;
  float scale_v = 1.0f;
};

class CPOLMaterial {
 public:
  virtual ~CPOLMaterial() = default;

  std::string name;
  int has_sub_materials = 0;  // 0 or 1
  std::vector<CPOLTexture> textures;
  std::vector<std::unique_ptr<CPOLMaterial>> children;
};

}  // namespace harroengine

struct CPOLBoneLink {
  int bone_id = 0;
  int bone_index = -1;  // resolved after reading; -1 when no bone has the id
  float weight = 0.0f;
};

struct CPOLVertex {
  common::Vec3 position{};
  std::vector<CPOLBoneLink> links;
};

struct CPOLUV {
  float u = 0.0f;
  float v = 0.0f;
};

// Corners in file order here; CPOLData::GetPolygon hands them out reversed.
struct CPOLPolygon {
  uint32_t vertex[3] = {};
  uint32_t uv[3][3] = {};  // [set][corner], every set indexing the mesh's one UV list
  uint32_t color[3] = {};  // 0xAARRGGBB
  uint8_t corner_byte[3] = {};
  common::Vec3 normal[3] = {};
  int sub_material = 0;
  float lowest_y = 0.0f;
};

struct CPOLMesh {
  std::string name;
  int material = 0;
  std::vector<CPOLVertex> vertices;
  std::vector<CPOLUV> uvs;
  std::vector<CPOLPolygon> polygons;
  uint8_t has_second_uv = 0;
  uint8_t has_third_uv = 0;
};

struct CPOLBone {
  std::string name;
  uint32_t id = 0;
  uint32_t parent_id = 0;
  common::Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
  common::Vec3 position{};
};

class CPOLData {
 public:
  // The format counts bones in 32 bits; no model needs more than this, and links
  // from version 2 on can name only 65536 ids.
  static constexpr int32_t kMaxBones = 65536;

  CPOLData() = default;
  CPOLData(const CPOLData&) = delete;
  CPOLData& operator=(const CPOLData&) = delete;

  // Fills the model from a whole file image; false on any failure, with the reason
  // through common::Refuse (and the engine error queue for a bone link missing in a
  // boned model). The content after a failure is partial and must be discarded.
  bool Read(const uint8_t* image, size_t size);

  // The position, and per link in order its resolved bone index and weight appended
  // to the two lists. False for an index out of range.
  bool GetVertex(int mesh, int vertex, common::Vec3& position, std::vector<int>& bone_indices,
                 std::vector<float>& weights) const;
  // The polygon with every per-corner field reversed (out corner k is the file's
  // corner 2 - k), which turns the winding over. False for an index out of range.
  bool GetPolygon(int mesh, int polygon, CPOLPolygon& out) const;
  // The first bone with that id, -1 when none; a search of the id index.
  int FindBoneIndex(uint32_t id) const;
  // parent_index is FindBoneIndex(parent id): -1 for a root.
  bool GetBone(int index, common::Quaternion& rotation, common::Vec3& position, int& parent_index,
               std::string& name) const;

  float UnitScale() const { return unit_scale_; }
  int Version() const { return version_; }
  const std::vector<std::unique_ptr<harroengine::CPOLMaterial>>& Materials() const {
    return materials_;
  }
  const std::vector<CPOLMesh>& Meshes() const { return meshes_; }
  const std::vector<CPOLBone>& Bones() const { return bones_; }
  int BoneCount() const { return static_cast<int>(bones_.size()); }

 private:
  float unit_scale_ = 0.0254f;
  int version_ = -1;
  std::vector<std::unique_ptr<harroengine::CPOLMaterial>> materials_;
  std::vector<CPOLMesh> meshes_;
  std::vector<CPOLBone> bones_;
  std::vector<std::pair<uint32_t, int>> bone_ids_;  // (id, position), ascending

  void IndexBoneIds();
};
