/*
 * Reads a POL model image into materials, meshes and bones, and answers queries on them.
 * CPOLData::Read checks the header, then drives one CPOLReader whose cursor passes through the
 * three lists in file order, with the version choosing the layout of each record. Bones come last
 * in the file, so the bone ids in vertex links are turned into indices only after everything is
 * read, through a sorted id table that GetBone also uses for parents. A failing step refuses with
 * a reason and ends the read, and lists filled before that point are not cleared.
 */
#include "engine3d/model/pol_data.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "common/file_image.h"
#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"

using common::FileImageCursor;
using common::Refuse;
using harroengine::CPOLMaterial;
using harroengine::CPOLTexture;
using harroengine::LoadStopped;

namespace {

// Applied to vertex and bone positions alike, so both stay in one scale: 100 in the file becomes
// 2.54.
constexpr float kUnitScale = 0.0254f;
// Top-level materials are depth 1, so 64 levels load and a node on level 65 is refused.
constexpr int kMaxMaterialDepth = 64;
constexpr uint32_t kMeshMarker = 0;
constexpr uint32_t kEmptySlotMarker = 0xFFFFFFFFu;
constexpr size_t kMaxLinksKept = 4;

// What one mesh record's optional parts hold; each depends on the version.
struct MeshCounts {
  // A part the version does not have keeps its zero, which tells ReadPolygon that no indices for
  // it follow.
  int32_t second_uvs = 0;
  int32_t third_uvs = 0;
  int32_t colors = 0;
  int32_t alphas = 0;
  int32_t corner_bytes = 0;
};

class CPOLReader {
 public:
  CPOLReader(const uint8_t* image, size_t size) : cursor_(FileImageCursor::Over(image, size)) {}

  FileImageCursor& Cursor() { return cursor_; }
  // Must be called before any list is read, because record layouts and minimum sizes depend on it.
  void SetVersion(int version) { version_ = version; }

  bool ReadMaterialList(std::vector<std::unique_ptr<CPOLMaterial>>& materials);
  bool ReadMaterialTree(std::vector<std::unique_ptr<CPOLMaterial>>& materials, int depth);
  bool ReadMeshList(std::vector<CPOLMesh>& meshes);
  bool ReadBones(std::vector<CPOLBone>& bones);

 private:
  // Gives false with the reason set, so the readers below can chain it with || after a failed
  // cursor read.
  bool Truncated() { return Refuse("POL: the file ends early"); }
  bool ReadString(std::string& text) { return cursor_.ReadCString(text) || Truncated(); }
  bool ReadU32(uint32_t& value) { return cursor_.ReadUInt32(value) || Truncated(); }
  bool ReadI32(int32_t& value) { return cursor_.ReadInt32(value) || Truncated(); }
  bool ReadF32(float& value) { return cursor_.ReadFloat(value) || Truncated(); }
  bool ReadVec3(common::Vec3& v) { return ReadF32(v.x) && ReadF32(v.y) && ReadF32(v.z); }
  // A count of records at least `least` bytes each; refused when negative or when
  // the bytes left cannot hold that many, before anything is allocated for them.
  bool ReadCount(int32_t& count, size_t least, const char* what);
  // Counts the format reads nothing for when zero or negative.
  bool ReadLooseCount(int32_t& count, size_t least, const char* what);
  bool ReadTextures(std::vector<CPOLTexture>& textures);
  bool ReadMaterialNode(std::unique_ptr<CPOLMaterial>& material, int depth);
  bool ReadMesh(CPOLMesh& mesh);
  bool ReadVertex(CPOLVertex& vertex);
  bool ReadUVBlock(std::vector<CPOLUV>& uvs, int32_t& count);
  bool ReadPolygon(const CPOLMesh& mesh, const MeshCounts& counts,
                   const std::vector<uint32_t>& colors, const std::vector<uint8_t>& alphas,
                   const std::vector<uint8_t>& corner_bytes, CPOLPolygon& polygon);
  bool SkipSubMeshes();

  FileImageCursor cursor_;
  int version_ = 0;
};

bool CPOLReader::ReadCount(int32_t& count, size_t least, const char* what) {
  if (!ReadI32(count)) return false;
  if (count < 0) return Refuse(std::string("POL: a negative ") + what + " count");
  // Dividing the bytes left avoids the overflow a multiplication could bring. With 100 bytes left
  // and records of at least 13, 7 pass and 8 are refused.
  if (static_cast<size_t>(count) > cursor_.Remaining() / least)
    return Refuse(std::string("POL: the ") + what + " count exceeds the bytes left");
  return true;
}

bool CPOLReader::ReadLooseCount(int32_t& count, size_t least, const char* what) {
  if (!ReadI32(count)) return false;
  if (count <= 0) {
    // A negative count becomes zero, so callers can use it as a loop bound without a test of their
    // own.
    count = 0;
    return true;
  }
  if (static_cast<size_t>(count) > cursor_.Remaining() / least)
    return Refuse(std::string("POL: the ") + what + " count exceeds the bytes left");
  return true;
}

bool CPOLReader::ReadTextures(std::vector<CPOLTexture>& textures) {
  const bool scaled = version_ >= 3;
  int32_t count = 0;
  // The least a texture can take: 1 byte for the end of an empty name and 4 for the kind, plus 8
  // for the two scales from version 3 on.
  if (!ReadCount(count, scaled ? 13 : 5, "texture")) return false;
  textures.resize(static_cast<size_t>(count));
  for (CPOLTexture& texture : textures) {
    uint32_t kind = 0;
    if (!ReadString(texture.name) || !ReadU32(kind)) return false;
    texture.kind = static_cast<int>(kind);
    if (scaled && !(ReadF32(texture.scale_u) && ReadF32(texture.scale_v))) return false;
  }
  return true;
}

bool CPOLReader::ReadMaterialList(std::vector<std::unique_ptr<CPOLMaterial>>& materials) {
  int32_t count = 0;
  // An empty name's end, a texture count and a sub-material count make 1 + 4 + 4 = 9 bytes.
  if (!ReadLooseCount(count, 9, "material")) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto material = std::make_unique<CPOLMaterial>();
    uint32_t sub_count = 0;
    if (!ReadString(material->name) || !ReadTextures(material->textures) || !ReadU32(sub_count))
      return false;
    if (sub_count != 0) {
      material->has_sub_materials = 1;
      // Any nonzero value marks a container; only a positive one lists entries.
      const auto entries = static_cast<int32_t>(sub_count);
      // A value of 0xFFFFFFFF reads as -1 here: the material is marked as a container but gets no
      // children. Each entry needs at least 5 bytes, an empty name's end and a texture count.
      if (entries > 0 && static_cast<size_t>(entries) > cursor_.Remaining() / 5)
        return Refuse("POL: the sub-material count exceeds the bytes left");
      for (int32_t s = 0; s < entries; ++s) {
        auto child = std::make_unique<CPOLMaterial>();
        if (!ReadString(child->name) || !ReadTextures(child->textures)) return false;
        material->children.push_back(std::move(child));
      }
    }
    materials.push_back(std::move(material));
  }
  return true;
}

bool CPOLReader::ReadMaterialTree(std::vector<std::unique_ptr<CPOLMaterial>>& materials,
                                  int depth) {
  int32_t count = 0;
  // A node has an empty name's end, a flag, a texture count and a child count at the least: 1 + 4
  // + 4 + 4 = 13 bytes.
  if (!ReadLooseCount(count, 13, depth == 1 ? "material" : "child material")) return false;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<CPOLMaterial> material;
    if (!ReadMaterialNode(material, depth)) return false;
    materials.push_back(std::move(material));
  }
  return true;
}

bool CPOLReader::ReadMaterialNode(std::unique_ptr<CPOLMaterial>& material, int depth) {
  // Bounds the recursion a hostile file could drive.
  if (depth > kMaxMaterialDepth) return Refuse("POL: the material tree is deeper than 64");
  material = std::make_unique<CPOLMaterial>();
  uint32_t has_sub = 0;
  if (!ReadString(material->name) || !ReadU32(has_sub) || !ReadTextures(material->textures))
    return false;
  material->has_sub_materials = has_sub != 0 ? 1 : 0;
  // The child count is read whatever the flag says, so a material without sub-materials still
  // carries one, and skipping it would shift all that follows.
  return ReadMaterialTree(material->children, depth + 1);
}

bool CPOLReader::ReadMeshList(std::vector<CPOLMesh>& meshes) {
  int32_t count = 0;
  // An empty slot is nothing but its 4-byte marker, so that is the least an entry can take.
  if (!ReadLooseCount(count, 4, "mesh")) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t marker = 0;
    if (LoadStopped() || !ReadU32(marker)) return false;
    // Empty slots add nothing to the list, so a mesh's index here can be lower than its slot
    // number in the file.
    if (marker == kEmptySlotMarker) continue;
    if (marker != kMeshMarker) return Refuse("POL: an unknown mesh-list marker");
    CPOLMesh mesh;
    if (!ReadMesh(mesh)) return false;
    meshes.push_back(std::move(mesh));
    // Only a real mesh has the trailer; an empty slot has already moved on to the next marker.
    if (version_ <= 1 && !SkipSubMeshes()) return false;
  }
  return true;
}

// The early versions follow each mesh with a list of further meshes the engine
// reads (so they must be well formed) and drops.
bool CPOLReader::SkipSubMeshes() {
  uint32_t tag = 0;
  int32_t count = 0;
  if (!ReadU32(tag)) return false;
  if (tag != 1) return Refuse("POL: a mesh trailer does not start with 1");
  if (!ReadLooseCount(count, 4, "trailing mesh")) return false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t marker = 0;
    if (!ReadU32(marker)) return false;
    if (marker != kMeshMarker) return Refuse("POL: a trailing mesh's marker is not 0");
    // Records carry no length to jump by, so each one is parsed in full just to move the cursor
    // past it. Trailing meshes have no trailers of their own, which keeps this from recursing.
    CPOLMesh dropped;
    if (!ReadMesh(dropped)) return false;
  }
  return true;
}

bool CPOLReader::ReadVertex(CPOLVertex& vertex) {
  // Versions 0 and 1 store link counts and bone ids in 32 bits, later ones in 16. A link therefore
  // takes 8 or 6 bytes with its weight.
  const bool wide = version_ <= 1;
  if (!ReadVec3(vertex.position)) return false;
  vertex.position.x *= kUnitScale;
  vertex.position.y *= kUnitScale;
  vertex.position.z *= kUnitScale;
  int32_t count = 0;
  if (wide) {
    if (!ReadCount(count, 8, "bone link")) return false;
  } else {
    int16_t narrow = 0;
    if (!cursor_.ReadInt16(narrow)) return Truncated();
    if (narrow < 0) return Refuse("POL: a negative bone link count");
    if (static_cast<size_t>(narrow) > cursor_.Remaining() / 6)
      return Refuse("POL: the bone link count exceeds the bytes left");
    count = narrow;
  }
  vertex.links.resize(static_cast<size_t>(count));
  float sum = 0.0f;
  for (CPOLBoneLink& link : vertex.links) {
    if (wide) {
      if (!ReadI32(link.bone_id)) return false;
    } else {
      int16_t id = 0;
      if (!cursor_.ReadInt16(id)) return Truncated();
      // The sign is kept, so 0xFFFF becomes -1 and is later looked up as 0xFFFFFFFF, the same id a
      // wide record would give.
      link.bone_id = id;
    }
    if (!ReadF32(link.weight)) return false;
    sum += link.weight;
  }
  // Sums within 0.95 to 1.05 leave the weights as stored. Otherwise they are scaled to add up to
  // 1: 0.5 and 0.3 sum to 0.8 and become 0.625 and 0.375. A zero or negative sum is left alone,
  // since dividing by it would give infinities or flipped signs.
  if (count > 0 && (sum < 0.95f || sum > 1.05f) && sum > 0.0f) {
    for (CPOLBoneLink& link : vertex.links) link.weight /= sum;
  }
  return true;
}

bool CPOLReader::ReadUVBlock(std::vector<CPOLUV>& uvs, int32_t& count) {
  if (!ReadCount(count, 8, "UV")) return false;
  // All UV sets share one array, each block appended to the last. With 10 entries in the first
  // block and 6 in the second, the second occupies 10 to 15.
  const size_t first = uvs.size();
  uvs.resize(first + static_cast<size_t>(count));
  for (size_t i = first; i < uvs.size(); ++i) {
    if (!ReadF32(uvs[i].u) || !ReadF32(uvs[i].v)) return false;
  }
  return true;
}

// Components outside 0..1 (or NaN) would not fit their byte.
uint32_t ColorChannel(float value) {
  // The test is negated so that NaN, which fails every comparison, ends up as 0.
  const float clamped = !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
  // The fraction is cut off, not rounded: 0.5 gives 127.
  return static_cast<uint32_t>(clamped * 255.0f);
}

bool CPOLReader::ReadPolygon(const CPOLMesh& mesh, const MeshCounts& counts,
                             const std::vector<uint32_t>& colors,
                             const std::vector<uint8_t>& alphas,
                             const std::vector<uint8_t>& corner_bytes, CPOLPolygon& polygon) {
  auto read3 = [this](uint32_t(&values)[3]) {
    return ReadU32(values[0]) && ReadU32(values[1]) && ReadU32(values[2]);
  };
  if (!read3(polygon.vertex)) return false;
  for (uint32_t index : polygon.vertex) {
    // ReadMesh later uses these indices on the vertex list without a check of its own.
    if (index >= mesh.vertices.size()) return Refuse("POL: a vertex index outside its mesh");
  }
  if (!read3(polygon.uv[0])) return false;
  if (counts.second_uvs > 0 && !read3(polygon.uv[1])) return false;
  if (counts.third_uvs > 0 && !read3(polygon.uv[2])) return false;
  // Only the sets just read are checked, and against the whole shared array, not against the block
  // of their own set.
  const bool uv_set_read[3] = {true, counts.second_uvs > 0, counts.third_uvs > 0};
  for (int set = 0; set < 3; ++set) {
    if (!uv_set_read[set]) continue;
    for (uint32_t index : polygon.uv[set]) {
      if (index >= mesh.uvs.size()) return Refuse("POL: a UV index outside its mesh");
    }
  }
  uint32_t color_index[3];
  // Colour indices are stored even when the mesh has no colours, so they must be consumed to keep
  // the cursor in step; the corners then become opaque white.
  if (!read3(color_index)) return false;
  for (int k = 0; k < 3; ++k) {
    if (colors.empty()) {
      polygon.color[k] = 0xFFFFFFFFu;
    } else if (color_index[k] < colors.size()) {
      polygon.color[k] = colors[color_index[k]];
    } else {
      return Refuse("POL: a colour index outside its mesh");
    }
  }
  if (counts.alphas > 0) {
    uint32_t alpha_index[3];
    if (!read3(alpha_index)) return false;
    for (int k = 0; k < 3; ++k) {
      // As signed values: a negative index is as far out as a large one.
      if (alpha_index[k] >= alphas.size()) return Refuse("POL: an alpha index outside its mesh");
      // Replaces the top byte and keeps the rest: colour 0xFFFF8040 with alpha 0x80 becomes
      // 0x80FF8040.
      polygon.color[k] =
          (polygon.color[k] & 0x00FFFFFFu) | (uint32_t{alphas[alpha_index[k]]} << 24);
    }
  }
  if (counts.corner_bytes > 0) {
    uint32_t byte_index[3];
    if (!read3(byte_index)) return false;
    for (int k = 0; k < 3; ++k) {
      if (byte_index[k] >= corner_bytes.size())
        return Refuse("POL: a corner-byte index outside its mesh");
      polygon.corner_byte[k] = corner_bytes[byte_index[k]];
    }
  }
  uint32_t sub_material = 0;
  if (!ReadVec3(polygon.normal[0]) || !ReadVec3(polygon.normal[1]) ||
      !ReadVec3(polygon.normal[2]) || !ReadU32(sub_material))
    return false;
  polygon.sub_material = static_cast<int>(sub_material);
  return true;
}

// Links beyond four: keep the heaviest, ordered by the engine's exchange pass so
// that equal weights keep the same survivors. The pass settles one position after
// another and later positions never reach back, so the four kept take four rounds.
void LimitVertexLinks(CPOLVertex& vertex) {
  std::vector<CPOLBoneLink>& links = vertex.links;
  if (links.size() <= kMaxLinksKept) return;
  for (size_t i = 0; i < kMaxLinksKept; ++i) {
    for (size_t j = i + 1; j < links.size(); ++j) {
      // The strict comparison leaves equal weights unswapped. Weights 0.1, 0.4, 0.2, 0.1, 0.2 end
      // as 0.4, 0.2, 0.2, 0.1, 0.1, and the last is cut.
      if (links[j].weight > links[i].weight) std::swap(links[i], links[j]);
    }
  }
  links.resize(kMaxLinksKept);
  float sum = 0.0f;
  for (const CPOLBoneLink& link : links) sum += link.weight;
  // The cut takes weight away, so the rest is scaled back to a sum of 1: 0.4, 0.2, 0.2, 0.1 sum to
  // 0.9 and become about 0.444, 0.222, 0.222, 0.111.
  if (sum > 0.0f) {
    for (CPOLBoneLink& link : links) link.weight /= sum;
  }
}

bool CPOLReader::ReadMesh(CPOLMesh& mesh) {
  uint32_t material = 0;
  int32_t vertex_count = 0;
  if (!ReadString(mesh.name) || !ReadU32(material)) return false;
  mesh.material = static_cast<int>(material);
  // A vertex without links still has 12 bytes of position and its link count, 4 bytes wide in the
  // early versions and 2 in the later ones.
  if (!ReadCount(vertex_count, version_ <= 1 ? 16 : 14, "vertex")) return false;
  mesh.vertices.resize(static_cast<size_t>(vertex_count));
  for (CPOLVertex& vertex : mesh.vertices) {
    if (LoadStopped() || !ReadVertex(vertex)) return false;
  }

  MeshCounts counts;
  int32_t first_uvs = 0;
  if (!ReadUVBlock(mesh.uvs, first_uvs)) return false;
  // The blocks follow each other without tags, so the version alone tells which are present: the
  // second from 1 on, the third from 3 on.
  if (version_ >= 1 && !ReadUVBlock(mesh.uvs, counts.second_uvs)) return false;
  if (version_ >= 3 && !ReadUVBlock(mesh.uvs, counts.third_uvs)) return false;

  const bool float_colors = version_ <= 1;
  if (!ReadCount(counts.colors, float_colors ? 12 : 4, "colour")) return false;
  std::vector<uint32_t> colors(static_cast<size_t>(counts.colors));
  for (uint32_t& color : colors) {
    if (float_colors) {
      common::Vec3 rgb;
      if (!ReadVec3(rgb)) return false;
      // Packs alpha, red, green and blue from the top byte down, with alpha full: (1, 0.5, 0)
      // becomes 0xFFFF7F00.
      color = 0xFF000000u + (ColorChannel(rgb.x) << 16) + (ColorChannel(rgb.y) << 8) +
              ColorChannel(rgb.z);
    } else if (!ReadU32(color)) {
      return false;
    }
  }
  std::vector<uint8_t> alphas;
  std::vector<uint8_t> corner_bytes;
  auto read_bytes = [this](std::vector<uint8_t>& bytes, int32_t& count, const char* what) {
    if (!ReadCount(count, 1, what)) return false;
    bytes.resize(static_cast<size_t>(count));
    return cursor_.ReadBytes(bytes.data(), bytes.size()) || Truncated();
  };
  if (version_ >= 2 && !read_bytes(alphas, counts.alphas, "alpha")) return false;
  if (version_ >= 3 && !read_bytes(corner_bytes, counts.corner_bytes, "corner-byte")) return false;

  int32_t polygon_count = 0;
  // Without the optional indices a polygon takes 36 bytes for vertex, UV and colour indices, 36
  // for three normals and 4 for the sub-material, 76 in all.
  if (!ReadCount(polygon_count, 76, "polygon")) return false;
  mesh.polygons.resize(static_cast<size_t>(polygon_count));
  for (CPOLPolygon& polygon : mesh.polygons) {
    if (LoadStopped() || !ReadPolygon(mesh, counts, colors, alphas, corner_bytes, polygon))
      return false;
  }
  mesh.has_second_uv = counts.second_uvs > 0 ? 1 : 0;
  // A third set counts only when corner bytes came with it; without them its coordinates are still
  // read but the mesh is not flagged.
  mesh.has_third_uv = counts.third_uvs > 0 && counts.corner_bytes > 0 ? 1 : 0;

  for (CPOLPolygon& polygon : mesh.polygons) {
    polygon.lowest_y = std::min({mesh.vertices[polygon.vertex[0]].position.y,
                                 mesh.vertices[polygon.vertex[1]].position.y,
                                 mesh.vertices[polygon.vertex[2]].position.y});
  }
  // Stable, so that equal heights keep file order and loads repeat; NaN heights go
  // last, as the sort needs a strict order.
  auto height = [](const CPOLPolygon& p) {
    return p.lowest_y == p.lowest_y ? p.lowest_y : std::numeric_limits<float>::infinity();
  };
  // Puts the lowest polygons first, so a polygon's index after loading is not its position in the
  // file.
  std::stable_sort(
      mesh.polygons.begin(), mesh.polygons.end(),
      [&](const CPOLPolygon& a, const CPOLPolygon& b) { return height(a) < height(b); });
  for (CPOLVertex& vertex : mesh.vertices) LimitVertexLinks(vertex);
  return true;
}

bool CPOLReader::ReadBones(std::vector<CPOLBone>& bones) {
  int32_t count = 0;
  // An empty name's end, two ids, a position and a rotation make 1 + 8 + 12 + 16 = 37 bytes.
  if (!ReadCount(count, 37, "bone")) return false;
  if (count > CPOLData::kMaxBones) {
    harroengine::ReportEngineError(messages::engine3d::kPolTooManyBones, CPOLData::kMaxBones);
    return Refuse("POL: more than " + std::to_string(CPOLData::kMaxBones) + " bones");
  }
  bones.resize(static_cast<size_t>(count));
  for (CPOLBone& bone : bones) {
    common::Quaternion& q = bone.rotation;
    // The rotation is stored with w first, so the reading order must stay as it is whatever the
    // order of the members.
    if (LoadStopped() || !ReadString(bone.name) || !ReadU32(bone.id) || !ReadU32(bone.parent_id) ||
        !ReadVec3(bone.position) || !ReadF32(q.w) || !ReadF32(q.x) || !ReadF32(q.y) ||
        !ReadF32(q.z))
      return false;
    bone.position.x *= kUnitScale;
    bone.position.y *= kUnitScale;
    bone.position.z *= kUnitScale;
  }
  return true;
}

}  // namespace

bool CPOLData::Read(const uint8_t* image, size_t size) {
  materials_.clear();
  meshes_.clear();
  bones_.clear();
  bone_ids_.clear();
  // Stays at -1 until the header has been accepted, so a version left from an earlier read does
  // not survive a refusal.
  version_ = -1;

  CPOLReader reader(image, size);
  std::string magic;
  int32_t version = 0;
  if (!reader.Cursor().ReadCString(magic) || magic != "POL") return Refuse("POL: not a POL file");
  if (!reader.Cursor().ReadInt32(version)) return Refuse("POL: the file ends early");
  // The unsigned cast also catches negative versions, as -1 turns into 0xFFFFFFFF.
  if (static_cast<uint32_t>(version) > 5) return Refuse("POL: unknown version");
  version_ = version;
  reader.SetVersion(version);

  const bool tree = version >= 4;
  // The lists follow one another in the file, so the short-circuit order of these calls is the
  // file's own order.
  if (!(tree ? reader.ReadMaterialTree(materials_, 1) : reader.ReadMaterialList(materials_)) ||
      !reader.ReadMeshList(meshes_) || !reader.ReadBones(bones_))
    return false;

  IndexBoneIds();
  // A model without bones may have vertices without links; once there is a single bone, each
  // vertex needs at least one.
  if (!bones_.empty()) {
    for (const CPOLMesh& mesh : meshes_) {
      for (const CPOLVertex& vertex : mesh.vertices) {
        if (vertex.links.empty()) {
          harroengine::ReportEngineError(messages::engine3d::kPolVertexWithoutBone,
                                         mesh.name.c_str());
          return Refuse("POL: a vertex of a boned model has no bone link");
        }
      }
    }
  }
  // A link whose id belongs to no bone gets the index -1 and does not fail the load, so users of
  // bone_index must expect it.
  for (CPOLMesh& mesh : meshes_) {
    for (CPOLVertex& vertex : mesh.vertices) {
      for (CPOLBoneLink& link : vertex.links)
        link.bone_index = FindBoneIndex(static_cast<uint32_t>(link.bone_id));
    }
  }
  return true;
}

bool CPOLData::GetVertex(int mesh, int vertex, common::Vec3& position,
                         std::vector<int>& bone_indices, std::vector<float>& weights) const {
  if (mesh < 0 || static_cast<size_t>(mesh) >= meshes_.size()) return false;
  const std::vector<CPOLVertex>& vertices = meshes_[static_cast<size_t>(mesh)].vertices;
  if (vertex < 0 || static_cast<size_t>(vertex) >= vertices.size()) return false;
  const CPOLVertex& v = vertices[static_cast<size_t>(vertex)];
  position = v.position;
  // Appends to the caller's vectors without clearing them, so reusing them for several vertices
  // gathers all their links.
  for (const CPOLBoneLink& link : v.links) {
    bone_indices.push_back(link.bone_index);
    weights.push_back(link.weight);
  }
  return true;
}

bool CPOLData::GetPolygon(int mesh, int polygon, CPOLPolygon& out) const {
  if (mesh < 0 || static_cast<size_t>(mesh) >= meshes_.size()) return false;
  const std::vector<CPOLPolygon>& polygons = meshes_[static_cast<size_t>(mesh)].polygons;
  if (polygon < 0 || static_cast<size_t>(polygon) >= polygons.size()) return false;
  const CPOLPolygon& p = polygons[static_cast<size_t>(polygon)];
  // The copy brings over what belongs to the whole polygon; the loop then rewrites the corners in
  // reverse. Vertices 7, 8, 9 come out as 9, 8, 7, and UVs, colours, corner bytes and normals must
  // turn with them to stay on their corner. The stored polygon keeps the file's order.
  out = p;
  for (int k = 0; k < 3; ++k) {
    const int from = 2 - k;
    out.vertex[k] = p.vertex[from];
    for (int set = 0; set < 3; ++set) out.uv[set][k] = p.uv[set][from];
    out.color[k] = p.color[from];
    out.corner_byte[k] = p.corner_byte[from];
    out.normal[k] = p.normal[from];
  }
  return true;
}

void CPOLData::IndexBoneIds() {
  // Has to run after the bones are read and before any FindBoneIndex, whose binary search relies
  // on the sorted table.
  bone_ids_.resize(bones_.size());
  for (size_t i = 0; i < bones_.size(); ++i) bone_ids_[i] = {bones_[i].id, static_cast<int>(i)};
  // By id, then position: the first entry of an id is its first bone.
  std::sort(bone_ids_.begin(), bone_ids_.end());
}

int CPOLData::FindBoneIndex(uint32_t id) const {
  // Positions start at 0, so -1 sorts ahead of every entry with this id and the search lands on
  // the first. With id 5 at positions 2 and 6 it finds 2.
  const auto at =
      std::lower_bound(bone_ids_.begin(), bone_ids_.end(), std::pair<uint32_t, int>{id, -1});
  return at != bone_ids_.end() && at->first == id ? at->second : -1;
}

bool CPOLData::GetBone(int index, common::Quaternion& rotation, common::Vec3& position,
                       int& parent_index, std::string& name) const {
  if (index < 0 || static_cast<size_t>(index) >= bones_.size()) return false;
  const CPOLBone& bone = bones_[static_cast<size_t>(index)];
  rotation = bone.rotation;
  position = bone.position;
  // Looked up on each call; a bone whose parent id matches no bone, such as a root, reports -1.
  parent_index = FindBoneIndex(bone.parent_id);
  name = bone.name;
  return true;
}
