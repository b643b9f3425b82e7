// Writer of POL polygon models (versions 0 to 5) for fixtures, fuzz seeds and the
// sample game. It writes the file's own values: positions in the file's units
// (inches), raw indices and counts, so tests can also write what a reader must
// refuse. Fields a version lacks are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct PolWriterTexture {
  std::string name;  // Shift-JIS
  uint32_t kind = 1;
  float scale_u = 1.0f;  // versions 3 to 5
  float scale_v = 1.0f;
};

struct PolWriterMaterial {
  std::string name;
  std::vector<PolWriterTexture> textures;
  // Versions 4 and 5: the has-sub-materials value. Versions 0 to 3: the sub count
  // written when there are no children (nonzero marks a container without entries).
  uint32_t sub_value = 0;
  // Versions 0 to 3 write one level (the children's own children are dropped).
  std::vector<PolWriterMaterial> children;
};

struct PolWriterLink {
  int32_t bone_id = 0;  // 16-bit from version 2
  float weight = 1.0f;
};

struct PolWriterVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::vector<PolWriterLink> links;
};

struct PolWriterUV {
  float u = 0.0f;
  float v = 0.0f;
};

struct PolWriterColor {
  uint32_t argb = 0xFFFFFFFFu;         // versions 2 to 5
  float r = 1.0f, g = 1.0f, b = 1.0f;  // versions 0 and 1
};

// Corners in file order; index sets the mesh lacks are not written.
struct PolWriterPolygon {
  uint32_t vertex[3] = {0, 1, 2};
  uint32_t uv[3][3] = {};  // [set][corner]
  uint32_t color[3] = {};
  int32_t alpha[3] = {};
  int32_t corner_byte[3] = {};
  float normal[3][3] = {};  // [corner][x, y, z]
  uint32_t sub_material = 0;
};

struct PolWriterMesh {
  std::string name;
  uint32_t material = 0;
  std::vector<PolWriterVertex> vertices;
  std::vector<PolWriterUV> uv_blocks[3];  // second from version 1, third from version 3
  std::vector<PolWriterColor> colors;
  std::vector<uint8_t> alphas;        // versions 2 to 5
  std::vector<uint8_t> corner_bytes;  // versions 3 to 5
  std::vector<PolWriterPolygon> polygons;
  // Versions 0 and 1: the meshes of the trailer every mesh record has there.
  std::vector<PolWriterMesh> trailer;
};

struct PolWriterBone {
  std::string name;
  uint32_t id = 0;
  uint32_t parent_id = 0xFFFFFFFFu;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float rotation_w = 1.0f, rotation_x = 0.0f, rotation_y = 0.0f, rotation_z = 0.0f;
};

struct PolWriterModel {
  int32_t version = 5;
  std::vector<PolWriterMaterial> materials;
  std::vector<std::optional<PolWriterMesh>> meshes;  // nullopt: an empty slot
  std::vector<PolWriterBone> bones;
};

// Where the first of each count and marker lies ("vertex count", "link count", "UV
// count", "colour count", "alpha count", "corner-byte count", "polygon count",
// "texture count", "bone count", "mesh marker"), for tests that spoil one.
using PolWriterLayout = std::map<std::string, size_t>;

// Empty when the image cannot be made.
std::vector<uint8_t> WritePOL(const PolWriterModel& model, PolWriterLayout* layout = nullptr);

}  // namespace tools
