// The vertex table: key merging, the skinned and static vertex layouts, blend data
// and the split of keys over workers.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine3d/skeleton/vertex_table.h"
#include "tests/engine3d/skeleton/skinning_fixture.h"

namespace {

using common::Matrix4;
using common::Vec3;
using harroengine::CPolyPosition;
using harroengine::CPolyVertexKey;
using harroengine::CVertexTable;
using harroengine::SkinSource;
using harroengine::VertexKey;

// Checks the vertex table at the byte level: most tests write vertices into a plain byte buffer
// and read floats and words back at offsets worked out by hand. Buffers with a tail of 0xEE bytes
// show whether a writer ran past its last vertex. Skinned positions and normals are also compared
// with the same sums done in glm, over seeded random models. Key merging and the split over
// workers are checked by the indices and ranges they return. A change to a vertex layout has to be
// repeated in the offsets here.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset) {
  float f;
  std::memcpy(&f, bytes.data() + offset, sizeof f);
  return f;
}

// Copies the bytes because an offset into a byte buffer promises no alignment for a direct read.
// The word comes out in the machine's own byte order.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t u;
  std::memcpy(&u, bytes.data() + offset, sizeof u);
  return u;
}

void ExpectVec3At(const std::vector<uint8_t>& bytes, size_t offset, const Vec3& v) {
  EXPECT_FLOAT_EQ(FloatAt(bytes, offset), v.x) << "offset " << offset;
  EXPECT_FLOAT_EQ(FloatAt(bytes, offset + 4), v.y) << "offset " << offset;
  EXPECT_FLOAT_EQ(FloatAt(bytes, offset + 8), v.z) << "offset " << offset;
}

TEST(SkinningKeyMapTest, EqualKeysMergeAndEveryFieldTellsKeysApart) {
  // Each entry changes one field of the base key. The list changes cover length as well as
  // content: bones {1, 2, 3} extends {1, 2}, {1, 3} differs in one value, and weights {0.5} is a
  // mere prefix of the base's.
  const std::vector<std::function<void(VertexKey&)>> changes = {
      [](VertexKey& k) { k.position_index = 2; }, [](VertexKey& k) { k.normal_index = 2; },
      [](VertexKey& k) { k.tangent.x = 1; },      [](VertexKey& k) { k.tangent.z = 1; },
      [](VertexKey& k) { k.colour = 7; },         [](VertexKey& k) { k.corner = 3; },
      [](VertexKey& k) { k.uv0[1] = 0.5f; },      [](VertexKey& k) { k.uv1[0] = 0.5f; },
      [](VertexKey& k) { k.uv2[1] = 0.5f; },      [](VertexKey& k) { k.env = true; },
      [](VertexKey& k) { k.bones = {1, 2, 3}; },  [](VertexKey& k) { k.bones = {1, 3}; },
      [](VertexKey& k) { k.weights = {0.5f}; },   [](VertexKey& k) { k.weights.clear(); },
  };
  VertexKey base;
  base.bones = {1, 2};
  base.weights = {0.5f, 0.5f};
  CVertexTable table;
  ASSERT_EQ(table.AddKey(base), 0);
  // The base holds index 0, so change i must get i + 1. A field left out of the comparison would
  // merge its key with an earlier one and return a lower index. The second add has to find the key
  // just stored.
  for (size_t i = 0; i < changes.size(); ++i) {
    VertexKey changed = base;
    changes[i](changed);
    EXPECT_EQ(table.AddKey(changed), static_cast<int>(i + 1)) << "change " << i;
    EXPECT_EQ(table.AddKey(changed), static_cast<int>(i + 1)) << "change " << i << " again";
  }
  // By now 30 adds have been made (the base twice, 14 changes twice each) and 15 keys must be
  // left.
  EXPECT_EQ(table.AddKey(base), 0);
  EXPECT_EQ(table.Keys().size(), changes.size() + 1);
  EXPECT_EQ(table.KeyIndices().size(), changes.size() + 1);
  table.Clear();
  EXPECT_TRUE(table.Keys().empty());
  EXPECT_EQ(table.AddKey(base), 0);
}

TEST(SkinningPositionTest, BoneLinks) {
  const Matrix4 up = common::MatrixTranslation({0, 10, 0});
  const Matrix4 right = common::MatrixTranslation({4, 0, 0});
  const std::vector<Matrix4> matrices = {up, right};
  struct Case {
    const char* name;
    std::vector<int> bones;
    std::vector<float> weights;
    Vec3 expected;
  };
  const Vec3 p{1, 2, 3};
  // With p = (1, 2, 3), bone 0 moves it to (1, 12, 3) and bone 1 to (5, 2, 3). The weighted sum is
  // then x = 0.75 + 1.25 = 2 and y = 9 + 0.5 = 9.5. A skipped link's weight is lost, not shared
  // out again: {-1, 0} at 0.5 each gives half of (1, 12, 3), which is (0.5, 6, 1.5).
  const Case cases[] = {
      {"one bone ignores its weight", {0}, {0.3f}, {1, 12, 3}},
      // Not the origin: the card's skinning keeps such a vertex where it is too.
      {"no bones: its bind place", {}, {}, p},
      {"bones without weights: its bind place", {0, 1}, {}, p},
      {"weighted sum", {0, 1}, {0.75f, 0.25f}, {0.75f * 1 + 0.25f * 5, 0.75f * 12 + 0.25f * 2, 3}},
      {"single -1 is the identity", {-1}, {0.5f}, p},
      {"single bone past the matrices is the identity", {2}, {1.0f}, p},
      {"-1 skipped in a sum", {-1, 0}, {0.5f, 0.5f}, {0.5f, 6, 1.5f}},
      {"bone past the matrices skipped in a sum", {1, 9}, {0.5f, 0.5f}, {2.5f, 1, 1.5f}},
  };
  for (const Case& c : cases) {
    std::vector<CPolyPosition> positions(1);
    positions[0] = {p, c.bones, c.weights};
    const SkinSource source{positions, {}};
    const Vec3 got = harroengine::SkinVertexPosition(source, matrices, 0);
    EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(got.y, c.expected.y) << c.name;
    EXPECT_FLOAT_EQ(got.z, c.expected.z) << c.name;
  }
  // A position index outside the pool, here 3 in an empty one, has to be answered without reading
  // the pool.
  const SkinSource empty{};
  const Vec3 outside = harroengine::SkinVertexPosition(empty, matrices, 3);
  EXPECT_EQ(outside.x + outside.y + outside.z, 0.0f);
}

// The w of 0 keeps the bone's translation out of the normal. A zero vector is returned as it is,
// since normalizing it would divide by zero and give NaN.
glm::vec3 ReferenceNormal(const glm::vec3& n, const glm::mat4& m) {
  const glm::vec3 r = glm::vec3(m * glm::vec4(n, 0.0f));
  return glm::length(r) > 0 ? glm::normalize(r) : r;
}

// The skinned vertices of random models against the same sums written with glm.
TEST(SkinningPositionTest, RandomModelsMatchAGlmReference) {
  // The seed goes into every failure message, so the model that failed can be built again by
  // itself.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    skintest::SkinModel model;
    skintest::FillRandomModel(model, 64, seed);
    const auto& keys = model.table.Keys();
    std::vector<uint8_t> out(keys.size() * harroengine::kSkinnedVertexSize);
    model.table.Skin(out.data(), model.Source(), model.matrices, false);
    // Returns false and leaves m untouched for a link that matches no matrix. The callers then
    // differ: a single link falls back to the identity, while a sum skips the term.
    const auto matrixOf = [&](int bone, glm::mat4& m) {
      if (bone < 0 || bone >= static_cast<int>(model.matrices.size())) return false;
      // Our row-major floats read column-major are the transpose: m * v is v * M.
      m = glm::make_mat4(model.matrices[bone].m);
      return true;
    };
    for (size_t i = 0; i < keys.size(); ++i) {
      const CPolyPosition& pos = model.positions[keys[i].position_index];
      const CPolyVertexKey& nk = model.normals[keys[i].normal_index];
      // The normal takes its bones from the position it names itself, not from the key's position.
      // The fixture draws the two indices separately, so they often differ.
      const CPolyPosition& links = model.positions[nk.position_index];
      const glm::vec3 p(pos.position.x, pos.position.y, pos.position.z);
      const glm::vec3 n(nk.normal.x, nk.normal.y, nk.normal.z);
      glm::vec3 position(0), normal(0);
      glm::mat4 m;
      if (pos.bone_indices.empty()) {
        position = p;
      } else if (pos.bone_indices.size() == 1) {
        // The condition is evaluated before either branch, so m is already filled when the product
        // uses it.
        position = matrixOf(pos.bone_indices[0], m) ? glm::vec3(m * glm::vec4(p, 1)) : p;
      } else {
        // The sum is not divided by the total weight. If no link matches a matrix, the position
        // stays at the origin.
        for (size_t k = 0; k < pos.bone_indices.size(); ++k) {
          if (matrixOf(pos.bone_indices[k], m))
            position += pos.weights[k] * glm::vec3(m * glm::vec4(p, 1));
        }
      }
      if (links.bone_indices.empty()) {
        normal = ReferenceNormal(n, glm::mat4(1));
      } else if (links.bone_indices.size() == 1) {
        normal = ReferenceNormal(n, matrixOf(links.bone_indices[0], m) ? m : glm::mat4(1));
      } else {
        // Each bone's normal is brought to unit length before it is weighted, and the sum is
        // normalized once more. Normalizing only at the end would give the same result just for
        // bones that keep lengths.
        for (size_t k = 0; k < links.bone_indices.size(); ++k) {
          if (matrixOf(links.bone_indices[k], m))
            normal += links.weights[k] * ReferenceNormal(n, m);
        }
        if (glm::length(normal) > 0) normal = glm::normalize(normal);
      }
      const size_t at = i * harroengine::kSkinnedVertexSize;
      for (int c = 0; c < 3; ++c) {
        // Near rather than equal, because the two sides may round in a different order.
        EXPECT_NEAR(FloatAt(out, at + 4 * c), position[c], 1e-4) << "seed " << seed << " key " << i;
        EXPECT_NEAR(FloatAt(out, at + 12 + 4 * c), normal[c], 1e-4)
            << "seed " << seed << " key " << i;
      }
    }
  }
}

// The skinned layout holds the position at 0, the normal at 12, the colour at 24 and the first uv
// at 28. The second uv follows at 36 when asked for. The two keys differ only in env, so any
// difference between their vertices comes from that flag.
TEST(SkinningVertexTest, LayoutEnvUvAndSecondUv) {
  std::vector<CPolyPosition> positions = {{{1, 2, 3}, {0}, {1.0f}}};
  // The bone turns (0, 0, 1) into (0, 1, 0) (a -90 degree turn about X).
  std::vector<CPolyVertexKey> normals = {{{0, 0, 1}, 0, 0, 0}};
  const std::vector<Matrix4> matrices = {common::MatrixRotationX(-90)};
  CVertexTable table;
  VertexKey plain;
  plain.colour = 0xAABBCCDDu;
  plain.uv0[0] = 0.25f;
  plain.uv0[1] = 0.75f;
  plain.uv1[0] = 0.125f;
  plain.uv1[1] = 0.625f;
  VertexKey env = plain;
  env.env = true;
  table.AddKey(plain);
  table.AddKey(env);
  const SkinSource source{positions, normals};
  for (const bool secondUV : {false, true}) {
    const size_t stride =
        secondUV ? harroengine::kSkinnedVertexSizeUV1 : harroengine::kSkinnedVertexSize;
    // The four spare bytes after the second vertex must still hold the filler at the end.
    std::vector<uint8_t> out(2 * stride + 4, 0xEE);
    table.Skin(out.data(), source, matrices, secondUV);
    const Vec3 turned = common::TransformCoord(matrices[0], {1, 2, 3});
    for (size_t v = 0; v < 2; ++v) {
      const size_t at = v * stride;
      ExpectVec3At(out, at, turned);
      EXPECT_NEAR(FloatAt(out, at + 12), 0.0f, 1e-6);
      EXPECT_NEAR(FloatAt(out, at + 16), 1.0f, 1e-6);
      EXPECT_NEAR(FloatAt(out, at + 20), 0.0f, 1e-6);
      EXPECT_EQ(WordAt(out, at + 24), 0xAABBCCDDu);
      // Checked for both vertices: env replaces the first uv only. Exact comparison works as 0.125
      // and 0.625 have exact float values.
      if (secondUV) {
        EXPECT_EQ(FloatAt(out, at + 36), 0.125f);
        EXPECT_EQ(FloatAt(out, at + 40), 0.625f);
      }
    }
    EXPECT_EQ(FloatAt(out, 28), 0.25f);
    EXPECT_EQ(FloatAt(out, 32), 0.75f);
    // The env vertex holds (0.5, 0) in place of the (0.25, 0.75) that both keys carry in uv0.
    EXPECT_NEAR(FloatAt(out, stride + 28), 0.5f, 1e-6) << "env u";
    EXPECT_NEAR(FloatAt(out, stride + 32), 0.0f, 1e-6) << "env v";
    EXPECT_EQ(WordAt(out, 2 * stride), 0xEEEEEEEEu) << "written past the last vertex";
  }
}

TEST(SkinningVertexTest, BlendData) {
  struct Case {
    const char* name;
    std::vector<int> bones;
    std::vector<float> weights;
    std::vector<uint8_t> expectedBones;
    std::vector<float> expectedWeights;
  };
  // Blend data has a fixed size, so missing influences are filled with bone 0 and weight 0. A key
  // without weights gets a first weight of 1, which keeps the weights adding up to 1.
  const Case cases[] = {
      {"two influences", {3, 9}, {0.75f, 0.25f}, {3, 9, 0, 0}, {0.75f, 0.25f, 0, 0}},
      {"no weights", {}, {}, {0, 0, 0, 0}, {1, 0, 0, 0}},
      {"six influences keep the first four",
       {1, 2, 3, 4, 5, 6},
       {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f},
       {1, 2, 3, 4},
       {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    VertexKey key;
    key.bones = c.bones;
    key.weights = c.weights;
    std::vector<uint8_t> out(24, 0xEE);
    uint8_t* cursor = out.data();
    harroengine::WriteBlendData(key, cursor);
    // The cursor is advanced by the writer: four bone bytes and four floats make 20 bytes, where
    // the next field would begin.
    EXPECT_EQ(cursor, out.data() + 20) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), c.expectedBones) << c.name;
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(FloatAt(out, 4 + 4 * i), c.expectedWeights[i]) << c.name;
    EXPECT_EQ(WordAt(out, 20), 0xEEEEEEEEu) << c.name;
  }
}

TEST(SkinningStaticStreamTest, FlagsAddTheirFieldsInOrder) {
  std::vector<CPolyPosition> positions = {{{1, 2, 3}, {0}, {1.0f}}};
  std::vector<CPolyVertexKey> normals = {{{0, 0, 1}, 0, 0, 0}};
  VertexKey key;
  key.tangent = {7, 8, 9};
  key.colour = 0x11223344u;
  key.corner = 0x5A;
  key.uv0[0] = 0.5f;
  key.uv1[0] = 0.25f;
  key.uv2[0] = 0.125f;
  key.bones = {4};
  key.weights = {1.0f};
  CVertexTable table;
  table.AddKey(key);
  const Matrix4 move = common::MatrixTranslation({10, 0, 0});
  struct Case {
    bool secondUV, tangent, thirdUV, blend;
    size_t size;
  };
  // The base of 36 bytes is position 12, normal 12, colour 4 and uv 8. The third uv brings two
  // fields, the corner word (4) and the uv itself (8). With all flags on, the tangent is at 24,
  // colour 36, corner 40, uvs at 44, 52 and 60, and blend data at 68, ending at 88.
  const Case cases[] = {
      {false, false, false, false, 36},
      {true, false, false, false, 44},
      {false, true, true, true, 36 + 12 + 4 + 8 + 20},
      {true, true, true, true, 36 + 8 + 12 + 4 + 8 + 20},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.size + 4, 0xEE);
    table.WriteVertices(out.data(), {positions, normals}, move, c.secondUV, c.tangent, c.thirdUV,
                        c.blend);
    // Only the given matrix moves the position, x going from 1 to 11; the call takes no bone
    // matrices, although the position has a link.
    ExpectVec3At(out, 0, {11, 2, 3});
    ExpectVec3At(out, 12, {0, 0, 1});  // the normal is not transformed
    size_t at = 24;
    if (c.tangent) {
      ExpectVec3At(out, at, {7, 8, 9});
      at += 12;
    }
    EXPECT_EQ(WordAt(out, at), 0x11223344u);
    at += 4;
    if (c.thirdUV) {
      // The corner byte sits in the top eight bits of its word, with the other bits zero.
      EXPECT_EQ(WordAt(out, at), 0x5A000000u);
      at += 4;
    }
    EXPECT_EQ(FloatAt(out, at), 0.5f);
    at += 8;
    if (c.secondUV) {
      EXPECT_EQ(FloatAt(out, at), 0.25f);
      at += 8;
    }
    if (c.thirdUV) {
      EXPECT_EQ(FloatAt(out, at), 0.125f);
      at += 8;
    }
    if (c.blend) {
      EXPECT_EQ(out[at], 4);
      EXPECT_EQ(FloatAt(out, at + 4), 1.0f);
      at += 20;
    }
    // The walk over the fields must end exactly at the expected size, which ties the table of
    // sizes to the offsets used above.
    EXPECT_EQ(at, c.size);
    EXPECT_EQ(WordAt(out, c.size), 0xEEEEEEEEu);
  }
}

TEST(SkinningSplitTest, ContiguousRangesTheLastTakesTheRest) {
  struct Case {
    int total, workers;
    std::vector<std::pair<int, int>> ranges;  // first, count
  };
  // Each worker gets total / workers keys, rounded down, and the last also gets the remainder. For
  // 10 keys over 4, three workers take 2 each and the last takes 4 from key 6. With fewer keys
  // than workers the share is 0, so the last takes them all.
  const Case cases[] = {
      {10, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 4}}},
      {3, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
      {8, 8, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
      {11, 3, {{0, 3}, {3, 3}, {6, 5}}},
      {0, 2, {{0, 0}, {0, 0}}},
      {5, 1, {{0, 5}}},
  };
  for (const Case& c : cases) {
    const auto ranges = harroengine::SplitSkinKeys(c.total, c.workers);
    std::vector<std::pair<int, int>> got;
    for (const auto& r : ranges) got.emplace_back(r.first, r.count);
    EXPECT_EQ(got, c.ranges) << c.total << " keys over " << c.workers;
  }
}

}  // namespace
