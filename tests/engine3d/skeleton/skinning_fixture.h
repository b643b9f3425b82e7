// Random skinned models: a position pool with bone links (some of them -1 or past
// the matrices), normals, bone matrices and a vertex table over them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/skeleton/vertex_table.h"

namespace skintest {

// Makes the random input that the skinning tests run through the vertex table. FillRandomModel
// fills the matrices, then positions, normals and table keys, and that order matters because each
// later step draws indices into a pool whose size is already fixed. Source() hands the position
// and normal pools to the table's writers. One generator seeded by the caller feeds every draw, so
// adding or moving a draw changes everything after it.
struct SkinModel {
  std::vector<harroengine::CPolyPosition> positions;
  std::vector<harroengine::CPolyVertexKey> normals;
  std::vector<common::Matrix4> matrices;
  harroengine::CVertexTable table;

  harroengine::SkinSource Source() const { return {positions, normals}; }
};

inline common::Matrix4 RandomBoneMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
  std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
  common::Matrix4 m = common::MatrixRotationX(angle(rng));
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationY(angle(rng)));
  common::MultiplyMatrix4x4InPlace(
      m, common::MatrixTranslation({offset(rng), offset(rng), offset(rng)}));
  return m;
}

// keyCount must not be negative; at 0 the pools still get one entry each, so the modulo draws
// below never divide by zero.
inline void FillRandomModel(SkinModel& model, int keyCount, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  const int boneCount = 6;
  for (int i = 0; i < boneCount; ++i) model.matrices.push_back(RandomBoneMatrix(rng));
  const int positionCount = keyCount / 2 + 1;
  for (int i = 0; i < positionCount; ++i) {
    harroengine::CPolyPosition p;
    p.position = {unit(rng) * 3, unit(rng) * 3, unit(rng) * 3};
    // Between 0 and 4 links, which covers the unlinked, single-bone and blended cases; the weights
    // are drawn freely and need not add up to 1.
    const int links = static_cast<int>(rng() % 5);
    for (int k = 0; k < links; ++k) {
      // -1 and boneCount stand for links that match no matrix.
      p.bone_indices.push_back(static_cast<int>(rng() % (boneCount + 2)) - 1);
      p.weights.push_back(weight(rng));
    }
    model.positions.push_back(p);
  }
  const int normalCount = keyCount / 2 + 1;
  for (int i = 0; i < normalCount; ++i) {
    harroengine::CPolyVertexKey n;
    n.normal = {unit(rng), unit(rng), unit(rng)};
    n.position_index = static_cast<int>(rng() % positionCount);
    model.normals.push_back(n);
  }
  // Counts the keys in the table, not the calls, because AddKey merges equal keys.
  while (static_cast<int>(model.table.Keys().size()) < keyCount) {
    harroengine::VertexKey key;
    key.position_index = static_cast<int>(rng() % positionCount);
    key.normal_index = static_cast<int>(rng() % normalCount);
    key.colour = static_cast<uint32_t>(rng());
    key.uv0[0] = weight(rng);
    key.uv0[1] = weight(rng);
    key.uv1[0] = weight(rng);
    key.uv1[1] = weight(rng);
    key.env = rng() % 4 == 0;
    model.table.AddKey(key);
  }
}

}  // namespace skintest
