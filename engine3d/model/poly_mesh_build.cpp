/*
 * Each POL mesh is turned into pooled positions, then into triangles whose corners refer to a
 * shared key table, and lastly into drawable meshes cut at the bone limit. BuildMeshes sets the
 * order by material, and BuildMeshGroup runs those three steps for one POL mesh. Positions and
 * keys live in pools of CPolyData that are only appended to here, so an index handed out earlier
 * stays right. The positions of a POL mesh must be in the pool before its triangles are built,
 * because each corner is checked against it. A false from any step ends the whole build.
 */
#include "engine3d/model/poly_mesh_build.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <utility>

#include "engine3d/engine_error.h"
#include "engine3d/load_stop.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/pol_data.h"

namespace harroengine {

namespace {

// 0.0 and -0.0 compare equal, so they must hash alike.
uint32_t FloatBits(float value) {
  // The bits of -0.0 are 0x80000000, not 0, so hashing them as they are could put two equal keys
  // in different buckets.
  if (value == 0.0f) return 0;
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Folds one value into the running hash. The shifts of the seed make the order of the values
// count, so (1, 0, 0) and (0, 1, 0) are not bound to hash alike, as they would be under a plain
// xor.
size_t Mix(size_t seed, uint64_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

bool HasNaN(const common::Vec3& v) {
  return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

}  // namespace

bool SameVertexKey(const CPolyVertexKey& a, const CPolyVertexKey& b) {
  return a.normal.x == b.normal.x && a.normal.y == b.normal.y && a.normal.z == b.normal.z &&
         a.position_index == b.position_index && a.pol_mesh_index == b.pol_mesh_index &&
         a.sub_material_index == b.sub_material_index;
}

size_t CVertexKeyIndex::Hash::operator()(const CPolyVertexKey& key) const {
  size_t h = Mix(0, FloatBits(key.normal.x));
  h = Mix(h, FloatBits(key.normal.y));
  h = Mix(h, FloatBits(key.normal.z));
  h = Mix(h, static_cast<uint32_t>(key.position_index));
  h = Mix(h, static_cast<uint32_t>(key.pol_mesh_index));
  return Mix(h, static_cast<uint32_t>(key.sub_material_index));
}

CVertexKeyIndex::CVertexKeyIndex(std::vector<CPolyVertexKey>& keys, VertexKeyLookup lookup)
    : keys_(keys), lookup_(lookup) {
  if (lookup_ != VertexKeyLookup::kHashed) return;
  for (size_t i = 0; i < keys_.size(); ++i) {
    // try_emplace leaves an existing entry alone, so of equal keys already in the table the lowest
    // index is kept: with equals at 2 and 5, the answer is 2, as in the linear search.
    if (!HasNaN(keys_[i].normal)) first_.try_emplace(keys_[i], static_cast<int>(i));
  }
}

int CVertexKeyIndex::FindOrAdd(const CPolyVertexKey& key) {
  // Taken before anything is appended, so it is the index the new key will have.
  const int next = static_cast<int>(keys_.size());
  if (lookup_ == VertexKeyLookup::kLinear) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (SameVertexKey(keys_[i], key)) return static_cast<int>(i);
    }
  } else if (!HasNaN(key.normal)) {
    // A NaN key equals nothing, not even itself: the map, which needs equality to be
    // an equivalence, never sees one, and the key is always new, as in a full search.
    const auto [it, added] = first_.try_emplace(key, next);
    if (!added) return it->second;
  }
  // On a hashed miss the map already holds `next` for this key; the append must follow at once, or
  // the map would name an index that is not in the table.
  keys_.push_back(key);
  return next;
}

bool CPolyData::BuildMeshes(const CPOLData& pol) {
  return CPolyMeshBuilder(*this, pol).BuildMeshes();
}

bool CPolyMeshBuilder::BuildMeshes() {
  // Only the mesh list is emptied. Positions and keys from earlier stay, and the base in
  // BuildMeshGroup counts past them.
  data_.Meshes().clear();
  const std::vector<CPOLMesh>& polMeshes = pol_.Meshes();
  std::vector<int> order(polMeshes.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so that POL meshes of one material keep file order: materials 2, 0, 2, 1 give the
  // order 1, 3, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return polMeshes[static_cast<size_t>(a)].material < polMeshes[static_cast<size_t>(b)].material;
  });
  for (int r : order) {
    if (!BuildMeshGroup(r)) return false;
  }
  return true;
}

bool CPolyMeshBuilder::BuildMeshGroup(int polMesh) {
  const CPOLMesh& source = pol_.Meshes()[static_cast<size_t>(polMesh)];
  const int m = source.material;
  // A material number without an entry counts as having no sub-materials; all triangles of the
  // mesh then go under sub-material 0.
  const auto found = data_.Materials().find(m);
  const bool hasSubMaterials = found != data_.Materials().end() && !found->second->children.empty();
  const bool doubleSided = source.name.find("(both)") != std::string::npos;

  if (data_.Positions().size() > static_cast<size_t>(INT32_MAX)) return false;
  // POL vertex numbers start at 0 in each mesh while the pool is shared. With 100 positions
  // already pooled, vertex 7 of this mesh is position 107.
  const int base = static_cast<int>(data_.Positions().size());
  if (!AddPositions(polMesh)) return false;

  SubMaterialTriangles bySub;
  if (!BuildTriangles(source.name, polMesh, base, doubleSided, hasSubMaterials, bySub)) {
    return false;
  }
  for (auto& [sub, triangles] : bySub) {
    if (!BuildMeshParts(source.name, m, sub, source.has_second_uv != 0, source.has_third_uv != 0,
                        std::move(triangles))) {
      return false;
    }
  }
  return true;
}

// Appends in vertex order without skipping any, which is what makes base plus vertex number a
// valid pool index. On a failure the positions already appended stay in the pool.
bool CPolyMeshBuilder::AddPositions(int polMesh) {
  const size_t count = pol_.Meshes()[static_cast<size_t>(polMesh)].vertices.size();
  for (size_t i = 0; i < count; ++i) {
    CPolyPosition position;
    if (!pol_.GetVertex(polMesh, static_cast<int>(i), position.position, position.bone_indices,
                        position.weights)) {
      return false;
    }
    data_.Positions().push_back(std::move(position));
  }
  return true;
}

bool CPolyMeshBuilder::PositionValid(const std::string& name, int position) const {
  if (position >= 0 && static_cast<size_t>(position) < data_.Positions().size()) return true;
  return ReportEngineError(messages::engine3d::kVertexIndexInvalid, name.c_str());
}

bool CPolyMeshBuilder::BuildTriangles(const std::string& name, int polMesh, int base,
                                      bool doubleSided, bool hasSubMaterials,
                                      SubMaterialTriangles& out) {
  const CPOLMesh& source = pol_.Meshes()[static_cast<size_t>(polMesh)];
  const size_t polygons = source.polygons.size();
  // Without sub-materials the final count is known: 100 double-sided polygons need 200 places.
  // Naming out[0] also creates the entry, so a mesh without polygons still yields one empty
  // drawing mesh, whereas with sub-materials it yields none.
  if (!hasSubMaterials) out[0].reserve(doubleSided ? 2 * polygons : polygons);
  for (size_t p = 0; p < polygons; ++p) {
    CPOLPolygon polygon;
    // The stop is polled for each polygon, so a load can end in the middle of a large mesh.
    if (LoadStopped() || !pol_.GetPolygon(polMesh, static_cast<int>(p), polygon)) return false;
    const int sub = hasSubMaterials ? polygon.sub_material : 0;

    CPolyTriangle triangle;
    for (int k = 0; k < 3; ++k) {
      CPolyVertex& corner = triangle.corners[k];
      // Checked before the key is made: an index past int would wrap into the pool.
      const int64_t position = static_cast<int64_t>(base) + polygon.vertex[k];
      // -1 stands for a sum that does not fit an int; PositionValid refuses it like any other
      // negative index.
      corner.position_index = position > INT32_MAX ? -1 : static_cast<int>(position);
      if (!PositionValid(name, corner.position_index)) return false;
      // The sub-material is part of the key, so the same position and normal used under two
      // sub-materials get two entries.
      corner.vertex_key_index =
          keys_.FindOrAdd({polygon.normal[k], corner.position_index, polMesh, sub});

      const CPolyPosition& pooled = data_.Positions()[static_cast<size_t>(corner.position_index)];
      const size_t links = std::min<size_t>(pooled.bone_indices.size(), 4);
      for (size_t b = 0; b < links; ++b) corner.bone_indices[b] = pooled.bone_indices[b];

      // The second and third sets are looked up even when the mesh lacks them: their
      // indices are 0 then, so a mesh without any UV pair fails here.
      for (int set = 0; set < 3; ++set) {
        const uint32_t index = polygon.uv[set][k];
        if (index >= source.uvs.size()) return false;
        corner.uv[set] = {source.uvs[index].u, source.uvs[index].v + 1.0f};
      }
      corner.color = polygon.color[k];
      corner.corner_byte = polygon.corner_byte[k];
    }
    std::vector<CPolyTriangle>& list = out[sub];
    // The list takes a copy of the front face, which leaves `triangle` free to be reworked into
    // the back face.
    list.push_back(triangle);

    if (doubleSided) {
      for (int k = 0; k < 3; ++k) {
        const common::Vec3& n = polygon.normal[k];
        CPolyVertex& corner = triangle.corners[k];
        // The back face normally gets keys of its own because its normal is negated. A zero normal
        // is the exception: -0.0 equals 0.0, so both faces share one key.
        corner.vertex_key_index =
            keys_.FindOrAdd({{-n.x, -n.y, -n.z}, corner.position_index, polMesh, sub});
      }
      // Corner order 0, 1, 2 becomes 0, 2, 1, so the copy faces the other way. This has to come
      // after the loop, which pairs corner k with polygon.normal[k].
      SwapPolyVertex(triangle.corners[1], triangle.corners[2]);
      list.push_back(triangle);
    }
  }
  return true;
}

// Indexes the pool unchecked, so the corners must have passed PositionValid. The set counts a bone
// shared by several corners once.
void CPolyMeshBuilder::AddBones(const CPolyTriangle& triangle, std::set<int>& bones) const {
  for (const CPolyVertex& corner : triangle.corners) {
    const CPolyPosition& pooled = data_.Positions()[static_cast<size_t>(corner.position_index)];
    bones.insert(pooled.bone_indices.begin(), pooled.bone_indices.end());
  }
}

void CPolyMeshBuilder::Finish(std::unique_ptr<CPolyMesh> mesh) {
  mesh->CollectBones(data_.Positions());
  data_.Meshes().push_back(std::move(mesh));
}

// Fills parts greedily in triangle order and starts a new one at the triangle that would exceed
// the limit. If the limit were 4, triangles with bones {1, 2}, {3, 4} and {5} would give starts
// {0, 2}: the first two together, the third alone.
bool CPolyMeshBuilder::BuildMeshParts(const std::string& name, int material, int sub, bool secondUV,
                                      bool thirdUV, std::vector<CPolyTriangle> triangles) {
  const CPolyMaterial* drawn = data_.FindMaterial(material, sub);
  const bool sprite = drawn != nullptr && drawn->sprite;
  // Where each part begins; the parts are made once the splits are known, so the
  // usual single part takes the list itself instead of a copy.
  std::vector<size_t> starts{0};
  auto finishParts = [&](size_t count, size_t end) {
    for (size_t k = 0; k < count; ++k) {
      auto mesh = std::make_unique<CPolyMesh>(material, sub, secondUV, thirdUV, sprite);
      mesh->SetNameFlags(name);
      const size_t to = k + 1 < starts.size() ? starts[k + 1] : end;
      // The list may be moved out only when one part covers all of it; with several parts it is
      // still needed for the next copy.
      if (starts.size() == 1 && to == triangles.size()) {
        mesh->triangles = std::move(triangles);
      } else {
        mesh->triangles.assign(triangles.begin() + static_cast<ptrdiff_t>(starts[k]),
                               triangles.begin() + static_cast<ptrdiff_t>(to));
      }
      Finish(std::move(mesh));
    }
  };
  std::set<int> bones;
  for (size_t t = 0; t < triangles.size(); ++t) {
    const CPolyTriangle& triangle = triangles[t];
    for (const CPolyVertex& corner : triangle.corners) {
      // The part being filled is dropped; those before it stay in the list.
      if (!PositionValid(name, corner.position_index)) {
        finishParts(starts.size() - 1, t);
        return false;
      }
    }
    AddBones(triangle, bones);
    // A part that is still empty takes the triangle whatever it brings, so one
    // triangle over the limit cannot restart the part for ever.
    if (static_cast<int>(bones.size()) > CPolyData::kBoneLimit && t > starts.back()) {
      // The triangle that went over the limit opens the new part, so the count restarts from its
      // bones alone.
      starts.push_back(t);
      bones.clear();
      AddBones(triangle, bones);
    }
  }
  finishParts(starts.size(), triangles.size());
  return true;
}

void CPolyMesh::CollectBones(const std::vector<CPolyPosition>& positions) {
  AppendBones(CornerBones(positions));
}

// One call adds ascending, distinct indices but does not compare them with what the list holds:
// appending {1, 3} to a list that has 3 leaves 3 in it twice.
void CPolyMesh::AppendBones(const std::set<int>& indices) {
  bones.insert(bones.end(), indices.begin(), indices.end());
}

}  // namespace harroengine
