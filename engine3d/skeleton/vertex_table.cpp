/*
 * Turns vertex keys into vertex-buffer bytes. AddKey merges equal keys and numbers them, and both
 * writers walk that list in order, so key i becomes vertex i of the output. Keys hold indexes only
 * for position and normal; the values are looked up in the SkinSource while writing. WriteVertices
 * makes the static stream under one matrix, while Skin and the pool's workers both end in
 * SkinKeys, which blends by bone matrices.
 */
#include "engine3d/skeleton/vertex_table.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine3d/model/poly_data.h"

namespace harroengine {

namespace {

// -1 for equal, else whether a < b; NaN compares equal, as the plain tests do.
template <typename T>
int Compare(const T& a, const T& b) {
  if (a < b) return 1;
  if (b < a) return 0;
  return -1;
}

template <typename T>
int CompareList(const std::vector<T>& a, const std::vector<T>& b) {
  // A shorter list sorts first whatever it holds: {9} comes before {1, 2}.
  if (int c = Compare(a.size(), b.size()); c >= 0) return c;
  for (size_t i = 0; i < a.size(); ++i) {
    if (int c = Compare(a[i], b[i]); c >= 0) return c;
  }
  return -1;
}

const common::Matrix4* LinkMatrix(std::span<const common::Matrix4> matrices, int bone) {
  if (bone < 0 || static_cast<size_t>(bone) >= matrices.size()) return nullptr;
  return &matrices[bone];
}

const CPolyPosition* PositionAt(const SkinSource& source, int index) {
  if (index < 0 || static_cast<size_t>(index) >= source.positions.size()) return nullptr;
  return &source.positions[index];
}

// The weight scales b alone, so a running sum passes through a unchanged.
common::Vec3 Add(const common::Vec3& a, float w, const common::Vec3& b) {
  return {a.x + w * b.x, a.y + w * b.y, a.z + w * b.z};
}

// n times the upper 3x3 of m, as a row vector.
common::Vec3 Rotate(const common::Vec3& n, const common::Matrix4& m) {
  return {n.x * m.at(0, 0) + n.y * m.at(1, 0) + n.z * m.at(2, 0),
          n.x * m.at(0, 1) + n.y * m.at(1, 1) + n.z * m.at(2, 1),
          n.x * m.at(0, 2) + n.y * m.at(1, 2) + n.z * m.at(2, 2)};
}

// Normalising after the rotation removes any scale in the matrix. A null matrix leaves the
// direction as it is.
common::Vec3 RotateNormalised(const common::Vec3& n, const common::Matrix4* m) {
  common::Vec3 r = m ? Rotate(n, *m) : n;
  common::NormalizeVector3(r);
  return r;
}

uint8_t* Put(uint8_t* out, const void* value, size_t size) {
  std::memcpy(out, value, size);
  return out + size;
}

uint8_t* PutVec3(uint8_t* out, const common::Vec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  return Put(out, f, sizeof f);
}

}  // namespace

bool VertexKeyLess::operator()(const VertexKey& a, const VertexKey& b) const {
  // Every field is compared up front, then the first result that isn't -1 decides. Position 3
  // against 5 gives 1, so the answer is true whatever the later fields say. 0.0 and -0.0 count as
  // equal, so such keys merge.
  const int order[] = {
      Compare(a.position_index, b.position_index),
      Compare(a.normal_index, b.normal_index),
      Compare(a.tangent.x, b.tangent.x),
      Compare(a.tangent.y, b.tangent.y),
      Compare(a.tangent.z, b.tangent.z),
      Compare(a.colour, b.colour),
      Compare(a.corner, b.corner),
      Compare(a.uv0[0], b.uv0[0]),
      Compare(a.uv0[1], b.uv0[1]),
      Compare(a.uv1[0], b.uv1[0]),
      Compare(a.uv1[1], b.uv1[1]),
      Compare(a.uv2[0], b.uv2[0]),
      Compare(a.uv2[1], b.uv2[1]),
      Compare(a.env, b.env),
      CompareList(a.bones, b.bones),
      CompareList(a.weights, b.weights),
  };
  for (int c : order) {
    if (c >= 0) return c != 0;
  }
  return false;
}

// The result only views the poly data's arrays, so they must stay alive and in place while a job
// reads them.
SkinSource SkinSourceOf(const CPolyData& data) {
  return {data.Positions(), data.VertexKeys()};
}

common::Vec3 SkinVertexPosition(const SkinSource& source, std::span<const common::Matrix4> matrices,
                                int vertex) {
  const CPolyPosition* p = PositionAt(source, vertex);
  if (!p) return {0.0f, 0.0f, 0.0f};
  if (p->bone_indices.size() == 1) {
    // A single link moves the vertex fully; its stored weight is not read.
    const common::Matrix4* m = LinkMatrix(matrices, p->bone_indices[0]);
    return m ? common::TransformCoord(*m, p->position) : p->position;
  }
  // The two lists may differ in length; an entry without its partner is ignored.
  const size_t links = std::min(p->bone_indices.size(), p->weights.size());
  // No bone moves it: the bind pose, as the card skins it (one bone, the identity).
  if (links == 0) return p->position;
  // Weights are used as stored and not rescaled to a sum of 1.
  common::Vec3 sum{0.0f, 0.0f, 0.0f};
  for (size_t k = 0; k < links; ++k) {
    if (const common::Matrix4* m = LinkMatrix(matrices, p->bone_indices[k])) {
      sum = Add(sum, p->weights[k], common::TransformCoord(*m, p->position));
    }
  }
  return sum;
}

common::Vec3 SkinVertexNormal(int normal, std::span<const common::Matrix4> matrices,
                              const SkinSource& source) {
  if (normal < 0 || static_cast<size_t>(normal) >= source.normals.size()) return {0, 0, 0};
  // The normal index selects a poly vertex key, and the bone links come from the position which
  // that key names, not from the position of the vertex being written.
  const CPolyVertexKey& key = source.normals[normal];
  const CPolyPosition* p = PositionAt(source, key.position_index);
  if (!p) return {0.0f, 0.0f, 0.0f};
  if (p->bone_indices.size() == 1) {
    return RotateNormalised(key.normal, LinkMatrix(matrices, p->bone_indices[0]));
  }
  const size_t links = std::min(p->bone_indices.size(), p->weights.size());
  if (links == 0) return RotateNormalised(key.normal, nullptr);
  common::Vec3 sum{0.0f, 0.0f, 0.0f};
  for (size_t k = 0; k < links; ++k) {
    if (const common::Matrix4* m = LinkMatrix(matrices, p->bone_indices[k])) {
      sum = Add(sum, p->weights[k], RotateNormalised(key.normal, m));
    }
  }
  // A blend of unit vectors is usually shorter than 1: two perpendicular normals at 0.5 each give
  // a length of about 0.707.
  common::NormalizeVector3(sum);
  return sum;
}

// Writes 20 bytes, four for the bones and sixteen for the weights, and moves the caller's pointer
// past them. Unused slots stay zero.
void WriteBlendData(const VertexKey& key, uint8_t*& output) {
  uint8_t bones[4] = {};
  float weights[4] = {};
  // The vertex has four slots; further influences would run past it.
  for (size_t i = 0; i < std::min<size_t>(4, key.bones.size()); ++i) {
    bones[i] = static_cast<uint8_t>(key.bones[i]);
  }
  for (size_t i = 0; i < std::min<size_t>(4, key.weights.size()); ++i) {
    weights[i] = key.weights[i];
  }
  // Without weights the first slot takes everything: bones {7} and no weights give 7, 0, 0, 0 and
  // 1, 0, 0, 0.
  if (key.weights.empty()) weights[0] = 1.0f;
  output = Put(output, bones, sizeof bones);
  output = Put(output, weights, sizeof weights);
}

std::vector<SkinRange> SplitSkinKeys(int total, int workers) {
  std::vector<SkinRange> ranges;
  if (workers <= 0) return ranges;
  // Rounded down: 10 keys over 4 workers give counts 2, 2, 2, 4. With 3 keys the share is 0, so
  // the first three ranges are empty and the last holds all 3.
  const int per = total / workers;
  int f = 0;
  for (int i = 0; i < workers; ++i) {
    const int g = i == workers - 1 ? total : std::min(total, f + per);
    ranges.push_back({f, std::max(0, g - f)});
    f = std::max(f, g);
  }
  return ranges;
}

CVertexTable::CVertexTable() {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown; that is taken as one processor. The
  // cap keeps the cast within int.
  workerCount_ = processors == 0 ? 1 : static_cast<int>(std::min(processors, 1u << 30));
}

CVertexTable::~CVertexTable() {
  Clear();
}

void CVertexTable::Clear() {
  // Workers read keys_ through their job's table, so they must have ended before the keys are
  // freed.
  DestroyWorkers();
  keys_.clear();
  keyMap_.clear();
}

int CVertexTable::AddKey(const VertexKey& key) {
  // The index offered is the one the key would get if appended; an equal key already in the map
  // keeps its own. After ClearKeyMap earlier keys are no longer found, so a repeat would be
  // appended again.
  const auto [it, added] = keyMap_.emplace(key, static_cast<int>(keys_.size()));
  if (added) keys_.push_back(key);
  return it->second;
}

// The flags set the vertex size: 36 bytes, plus 12 for the tangent, 12 for the third UV with its
// corner colour, 8 for the second UV and 20 for blend data, 88 with all of them. The matrix is
// applied to the position only; normal and tangent go out as stored.
void CVertexTable::WriteVertices(uint8_t* output, const SkinSource& source,
                                 const common::Matrix4& matrix, bool secondUV, bool tangent,
                                 bool thirdUV, bool blend) const {
  for (const VertexKey& key : keys_) {
    const CPolyPosition* p = PositionAt(source, key.position_index);
    // A key with an index out of range still writes its full size, so the vertices after it keep
    // their places.
    output = PutVec3(output, common::TransformCoord(matrix, p ? p->position : common::Vec3{}));
    const bool hasNormal =
        key.normal_index >= 0 && static_cast<size_t>(key.normal_index) < source.normals.size();
    output = PutVec3(output, hasNormal ? source.normals[key.normal_index].normal : common::Vec3{});
    if (tangent) output = PutVec3(output, key.tangent);
    output = Put(output, &key.colour, sizeof key.colour);
    if (thirdUV) {
      const uint32_t corner = static_cast<uint32_t>(key.corner) << 24;
      output = Put(output, &corner, sizeof corner);
    }
    output = Put(output, key.uv0, sizeof key.uv0);
    if (secondUV) output = Put(output, key.uv1, sizeof key.uv1);
    if (thirdUV) output = Put(output, key.uv2, sizeof key.uv2);
    if (blend) WriteBlendData(key, output);
  }
}

// The output pointer belongs to key `first`, not to key 0, so a caller splitting the list offsets
// it. The table is only read here, which lets workers run on separate ranges at once.
void CVertexTable::SkinKeys(uint8_t* output, int first, int count, const SkinSource& source,
                            std::span<const common::Matrix4> matrices, bool secondUV) const {
  for (int i = first; i < first + count; ++i) {
    const VertexKey& key = keys_[static_cast<size_t>(i)];
    const common::Vec3 normal = SkinVertexNormal(key.normal_index, matrices, source);
    output = PutVec3(output, SkinVertexPosition(source, matrices, key.position_index));
    output = PutVec3(output, normal);
    output = Put(output, &key.colour, sizeof key.colour);
    if (key.env) {
      // Maps -1 .. 1 to 0 .. 1 with v flipped: a normal with x = 1, y = 1 gives u = 1, v = 0, and
      // one facing along z gives 0.5, 0.5.
      const float uv[2] = {normal.x * 0.5f + 0.5f, 0.5f - normal.y * 0.5f};
      output = Put(output, uv, sizeof uv);
    } else {
      output = Put(output, key.uv0, sizeof key.uv0);
    }
    if (secondUV) output = Put(output, key.uv1, sizeof key.uv1);
  }
}

void CVertexTable::Skin(uint8_t* output, const SkinSource& source,
                        std::span<const common::Matrix4> matrices, bool secondUV) {
  // Ends the pool before this thread writes; the next SkinThreaded call starts it again if the
  // worker count is above 1.
  DestroyWorkers();
  SkinKeys(output, 0, static_cast<int>(keys_.size()), source, matrices, secondUV);
}

}  // namespace harroengine
