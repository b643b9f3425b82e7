/*
 * Builds meshes out of small POL models and checks the result: the splits by sub-material and by
 * bone count, the mesh order, the corner layout, the back faces and the failures. The tests of
 * whole models put the materials into the holder before calling Build, because the split and the
 * sprite flag depend on them, and then read the meshes and the pools they share. Two tests hand
 * triangles straight to the part builder to reach indices outside the pool. The last one compares
 * the two ways of looking up vertex keys.
 */
#include "engine3d/model/poly_mesh_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine3d/message_texts.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/model/mesh_fixture.h"

namespace {

using harroengine::CPolyMesh;
using harroengine::CPolyTriangle;
using harroengine::CPolyVertexKey;
using harroengine::CVertexKeyIndex;
using harroengine::VertexKeyLookup;
using meshtest::AddTriangle;
using Build = meshtest::PolyDataHolder;

// The file polygon a built triangle came from: AddTriangle gives polygon t the
// vertices 3t to 3t + 2, and the reversed corner 0 is the file's corner 2.
int FileTriangle(const CPolyTriangle& t) {
  // This holds for a model of one mesh, whose positions start at 0 in the pool. Polygon 1 has
  // position 5 at its built corner 0, and (5 - 2) / 3 = 1.
  return (t.corners[0].position_index - 2) / 3;
}

std::vector<int> FileTriangles(const CPolyMesh& mesh) {
  std::vector<int> out;
  for (const CPolyTriangle& t : mesh.triangles) out.push_back(FileTriangle(t));
  return out;
}

TEST(MeshBuildTest, SubMaterialsSplitAMeshOnlyWhenItsMaterialHasChildren) {
  struct Case {
    int children;
    std::vector<int> subs;                    // per built mesh
    std::vector<std::vector<int>> triangles;  // per built mesh, file polygons
  };
  // The polygons carry sub indices 2, 0, 2. With three children they become two meshes in order of
  // sub index: polygon 1 under 0, polygons 0 and 2 under 2. Sub index 1 has no polygon and gets no
  // empty mesh. Without children the sub indices are ignored and all three stay together under 0.
  const Case cases[] = {
      {3, {0, 2}, {{1}, {0, 2}}},
      {0, {0}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    tools::PolWriterModel model;
    tools::PolWriterMesh mesh = meshtest::Mesh("body", 0);
    AddTriangle(mesh, 1.0f, 2);
    AddTriangle(mesh, 2.0f, 0);
    AddTriangle(mesh, 3.0f, 2);
    model.meshes = {mesh};
    Build build;
    build.Materials()[0] = meshtest::Material("skin", c.children);
    ASSERT_TRUE(build.Build(model));
    ASSERT_EQ(build.Meshes().size(), c.subs.size());
    for (size_t i = 0; i < c.subs.size(); ++i) {
      EXPECT_EQ(build.Meshes()[i]->name, "body");
      EXPECT_EQ(build.Meshes()[i]->material_index, 0);
      EXPECT_EQ(build.Meshes()[i]->sub_material_index, c.subs[i]);
      EXPECT_EQ(FileTriangles(*build.Meshes()[i]), c.triangles[i]);
    }
  }
}

TEST(MeshBuildTest, MeshesComeByMaterialIndexThenFileOrderAndShareThePools) {
  tools::PolWriterModel model;
  const char* names[] = {"a", "b", "c", "d"};
  // Material 0 is built first, so b and d come before a and c although a is first in the file.
  const uint32_t materials[] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    tools::PolWriterMesh mesh = meshtest::Mesh(names[i], materials[i]);
    AddTriangle(mesh, 1.0f, 0);
    model.meshes.push_back(mesh);
  }
  Build build;
  build.Materials()[0] = meshtest::Material("m0");
  // The sprite tag of a material's name has to reach the meshes that use the material.
  build.Materials()[1] = meshtest::Material("m1(sprite)");
  ASSERT_TRUE(build.Build(model));
  std::vector<std::string> order;
  std::vector<int> firstPositions;
  for (const auto& mesh : build.Meshes()) {
    order.push_back(mesh->name);
    // Corners are reversed, so corner 2 is the file's first corner and gives the first position
    // the mesh put into the pool.
    firstPositions.push_back(mesh->triangles[0].corners[2].position_index);
    EXPECT_EQ(mesh->sprite, mesh->material_index == 1);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));
  // Positions are pooled in build order, three per mesh.
  EXPECT_EQ(firstPositions, (std::vector<int>{0, 3, 6, 9}));
  EXPECT_EQ(build.Data().Positions().size(), 12u);
  EXPECT_EQ(build.Data().VertexKeys().size(), 12u);
  // Keys record the POL mesh they came from, not the build order.
  EXPECT_EQ(build.Data().VertexKeys()[0].pol_mesh_index, 1);
  EXPECT_EQ(build.Data().VertexKeys()[3].pol_mesh_index, 3);
}

// Built corner k is file corner 2 - k, and its position, colour, UVs and corner byte must all move
// together. V is raised by one without wrapping: -0.75 becomes 0.25, and 0.5 becomes 1.5.
TEST(MeshBuildTest, CornersAreReversedAndVIsShifted) {
  tools::PolWriterModel model;
  tools::PolWriterMesh mesh = meshtest::Mesh("m", 0);
  AddTriangle(mesh, 1.0f, 0);
  mesh.uv_blocks[0] = {{0.25f, -0.75f}, {0.5f, -0.5f}, {0.125f, 0.5f}};
  mesh.uv_blocks[1] = {{0.75f, -1.0f}};
  mesh.colors.resize(3);
  mesh.colors[0].argb = 0xFF0000C0u;
  mesh.colors[1].argb = 0xFF0000C1u;
  mesh.colors[2].argb = 0xFF0000C2u;
  mesh.corner_bytes = {10, 11, 12};
  tools::PolWriterPolygon& p = mesh.polygons[0];
  for (uint32_t k = 0; k < 3; ++k) {
    p.uv[0][k] = k;
    // UV indices run on through the blocks as one list. Block 0 has three pairs, so index 3 is the
    // single pair of block 1, whose v of -1 becomes 0.
    p.uv[1][k] = 3;
    p.color[k] = k;
    p.corner_byte[k] = static_cast<int32_t>(k);
  }
  model.meshes = {mesh};
  Build build;
  build.Materials()[0] = meshtest::Material("m");
  ASSERT_TRUE(build.Build(model));
  ASSERT_EQ(build.Meshes().size(), 1u);
  const CPolyTriangle& t = build.Meshes()[0]->triangles.at(0);
  struct Corner {
    int position;
    uint32_t color;
    float u, v;
    int cornerByte;
  };
  const Corner expected[] = {
      {2, 0xFF0000C2u, 0.125f, 1.5f, 12},
      {1, 0xFF0000C1u, 0.5f, 0.5f, 11},
      {0, 0xFF0000C0u, 0.25f, 0.25f, 10},
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(t.corners[k].position_index, expected[k].position);
    EXPECT_EQ(t.corners[k].color, expected[k].color);
    EXPECT_EQ(t.corners[k].uv[0].u, expected[k].u);
    EXPECT_EQ(t.corners[k].uv[0].v, expected[k].v);
    EXPECT_EQ(t.corners[k].corner_byte, expected[k].cornerByte);
    // The second set is used; the third, absent, reads the list's first pair.
    EXPECT_EQ(t.corners[k].uv[1].u, 0.75f);
    EXPECT_EQ(t.corners[k].uv[1].v, 0.0f);
    EXPECT_EQ(t.corners[k].uv[2].u, 0.25f);
    EXPECT_EQ(t.corners[k].uv[2].v, 0.25f);
    const CPolyVertexKey& key =
        build.Data().VertexKeys()[static_cast<size_t>(t.corners[k].vertex_key_index)];
    // In this model the normal's x equals the vertex number, which shows that the key went along
    // with its corner when the order was reversed.
    EXPECT_EQ(key.normal.x, static_cast<float>(expected[k].position));
    EXPECT_EQ(key.position_index, expected[k].position);
  }
  EXPECT_TRUE(build.Meshes()[0]->has_second_uv);
}

TEST(MeshBuildTest, DoubleSidedMeshesGetBackFacesWithNewKeys) {
  struct Case {
    const char* name;
    bool doubled;
  };
  // Only the complete tag in lower case doubles a mesh; it may also be the whole name.
  const Case cases[] = {
      {"wall(both)", true}, {"(both)", true}, {"wall(Both)", false}, {"wall(both", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::PolWriterModel model;
    tools::PolWriterMesh mesh = meshtest::Mesh(c.name, 0);
    AddTriangle(mesh, 1.0f, 0);
    AddTriangle(mesh, 2.0f, 0);
    // The second triangle shares the first's corners and normals: its front keys
    // are the first's, so only back faces can add keys.
    mesh.polygons[1] = mesh.polygons[0];
    model.meshes = {mesh};
    Build build;
    build.Materials()[0] = meshtest::Material("m");
    ASSERT_TRUE(build.Build(model));
    const std::vector<CPolyTriangle>& t = build.Meshes().at(0)->triangles;
    ASSERT_EQ(t.size(), c.doubled ? 4u : 2u);
    // The two equal fronts share three keys. Their backs need three more because the normals are
    // turned round, and they share those too: 3 + 3 = 6.
    EXPECT_EQ(build.Data().VertexKeys().size(), c.doubled ? 6u : 3u);
    if (!c.doubled) continue;
    // Each front is followed directly by its back, so fronts sit at even indices.
    for (size_t front = 0; front < 4; front += 2) {
      const CPolyTriangle& back = t[front + 1];
      // Swapping the last two corners reverses the winding, which makes the triangle face the
      // other way.
      const int order[3] = {0, 2, 1};
      for (int k = 0; k < 3; ++k) {
        const auto& f = t[front].corners[order[k]];
        const auto& b = back.corners[k];
        EXPECT_EQ(b.position_index, f.position_index);
        EXPECT_EQ(b.color, f.color);
        EXPECT_EQ(b.uv[0].v, f.uv[0].v);
        EXPECT_GE(b.vertex_key_index, 3);
        const auto& fk = build.Data().VertexKeys()[static_cast<size_t>(f.vertex_key_index)];
        const auto& bk = build.Data().VertexKeys()[static_cast<size_t>(b.vertex_key_index)];
        EXPECT_EQ(bk.normal.x, -fk.normal.x);
        EXPECT_EQ(bk.normal.y, -fk.normal.y);
        EXPECT_EQ(bk.position_index, fk.position_index);
      }
    }
  }
}

// Every triangle brings three bones of its own. After 37 the part has 111, and the next would make
// 114, one over the limit of 113, so it opens a new part. The remaining three triangles bring
// bones 111 to 119.
TEST(MeshBuildTest, The38thTriangleWithThreeNewBonesStartsANewPart) {
  tools::PolWriterModel model;
  tools::PolWriterMesh mesh = meshtest::Mesh("arm", 0);
  for (int32_t t = 0; t < 40; ++t) {
    AddTriangle(mesh, static_cast<float>(t), 0, {3 * t, 3 * t + 1, 3 * t + 2});
  }
  model.meshes = {mesh};
  for (uint32_t id = 0; id < 120; ++id) model.bones.push_back({"b" + std::to_string(id), id});
  Build build;
  build.Materials()[0] = meshtest::Material("m");
  ASSERT_TRUE(build.Build(model));
  ASSERT_EQ(build.Meshes().size(), 2u);
  std::vector<int> firstBones(111), secondBones(9);
  for (int i = 0; i < 111; ++i) firstBones[static_cast<size_t>(i)] = i;
  for (int i = 0; i < 9; ++i) secondBones[static_cast<size_t>(i)] = 111 + i;
  EXPECT_EQ(build.Meshes()[0]->triangles.size(), 37u);
  EXPECT_EQ(build.Meshes()[0]->bones, firstBones);
  EXPECT_EQ(FileTriangle(build.Meshes()[1]->triangles.at(0)), 37);
  EXPECT_EQ(build.Meshes()[1]->bones, secondBones);
  EXPECT_EQ(build.Meshes()[1]->name, "arm");
  // A corner takes its position's bone.
  const auto& corner = build.Meshes()[1]->triangles[0].corners[0];
  // Triangle 37 has file vertices 111 to 113, and after the reversal corner 0 is the last of them.
  // Places without a bone hold -1.
  EXPECT_EQ(corner.bone_indices[0], 113);
  EXPECT_EQ(corner.bone_indices[1], -1);

  // The limit is a count of distinct indices: 113 fit in one part.
  Build exact;
  tools::PolWriterModel fitting = model;
  fitting.meshes[0]->polygons.resize(37);
  fitting.meshes[0]->polygons.push_back(mesh.polygons[37]);
  // Bone 0 is in the part already, so this triangle adds just two: 111 + 2 = 113.
  fitting.meshes[0]->polygons.back().vertex[2] = 0;  // bones 111, 112 and 0
  exact.Materials()[0] = meshtest::Material("m");
  ASSERT_TRUE(exact.Build(fitting));
  ASSERT_EQ(exact.Meshes().size(), 1u);
  EXPECT_EQ(exact.Meshes()[0]->bones.size(), 113u);
}

// Failures are seen through TakeMessages, which hands over the messages so far and starts afresh,
// so a check sees only what came after the one before it.
class MeshBuildFailureTest : public testsupport::EngineErrorTest {};

TEST_F(MeshBuildFailureTest, AMeshWithPolygonsButNoUVFailsWithoutAMessage) {
  tools::PolWriterModel model;
  tools::PolWriterMesh mesh = meshtest::Mesh("bare", 0);
  AddTriangle(mesh, 1.0f, 0);
  mesh.uv_blocks[0].clear();
  model.meshes = {mesh};
  Build build;
  build.Materials()[0] = meshtest::Material("m");
  // The result is the only sign of this failure: no mesh is kept, and a caller cannot count on a
  // message.
  EXPECT_FALSE(build.Build(model));
  EXPECT_TRUE(build.Meshes().empty());
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(MeshBuildFailureTest, ACornerOutsideThePositionPoolIsReported) {
  Build build;
  // Three positions make 0 to 2 the valid indices; the loop tries the first one past the end and
  // one below zero.
  build.Data().Positions().resize(3);
  harroengine::CPolyMeshBuilder builder(build.Data(), build.Pol());
  std::vector<CPolyTriangle> triangles(2);
  for (auto& t : triangles) {
    for (int k = 0; k < 3; ++k) t.corners[k].position_index = k;
  }
  for (int bad : {3, -1}) {
    // The bad corner is in the second triangle, yet no mesh is left: the sound first triangle
    // belonged to the part still being filled.
    triangles[1].corners[1].position_index = bad;
    EXPECT_FALSE(builder.BuildMeshParts("rock", 0, 0, false, false, triangles));
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                  messages::engine3d::kVertexIndexInvalid, "rock")});
  }
  EXPECT_TRUE(build.Meshes().empty());
}

// A failure after a split keeps the parts finished before it and drops the one
// being filled; without a failure every triangle lands in one part, in order.
TEST_F(MeshBuildFailureTest, AFailureAfterASplitKeepsTheEarlierParts) {
  Build build;
  auto& positions = build.Data().Positions();
  positions.resize(3 * 60);
  // One bone for each position gives a triangle three bones that no other triangle has.
  for (size_t i = 0; i < positions.size(); ++i) positions[i].bone_indices = {static_cast<int>(i)};
  harroengine::CPolyMeshBuilder builder(build.Data(), build.Pol());
  std::vector<CPolyTriangle> triangles(60);  // 180 bones: a split at triangle 37
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k)
      triangles[t].corners[k].position_index = static_cast<int>(3 * t) + k;
  }
  ASSERT_TRUE(builder.BuildMeshParts("rock", 0, 0, false, false, triangles));
  ASSERT_EQ(build.Meshes().size(), 2u);
  EXPECT_EQ(build.Meshes()[0]->triangles.size(), 37u);
  // These triangles go to the part builder directly and are not reversed, so corner 0 of triangle
  // 37 is position 111.
  EXPECT_EQ(build.Meshes()[1]->triangles.at(0).corners[0].position_index, 3 * 37);
  // Emptied so that the counts below belong to the next run alone.
  build.Data().Meshes().clear();
  ASSERT_TRUE(builder.BuildMeshParts(
      "rock", 0, 0, false, false,
      std::vector<CPolyTriangle>(triangles.begin(), triangles.begin() + 30)));
  ASSERT_EQ(build.Meshes().size(), 1u);
  // Thirty triangles have 90 bones, which stays under the limit, so the last corner of the single
  // part is position 89.
  EXPECT_EQ(build.Meshes()[0]->triangles.back().corners[2].position_index, 3 * 29 + 2);

  build.Data().Meshes().clear();
  // Triangle 50 falls into the second part. The first, with its 37 triangles, is finished by then
  // and stays, though the call as a whole fails.
  triangles[50].corners[1].position_index = -1;
  EXPECT_FALSE(builder.BuildMeshParts("rock", 0, 0, false, false, triangles));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{common::FormatString(
                                messages::engine3d::kVertexIndexInvalid, "rock")});
  ASSERT_EQ(build.Meshes().size(), 1u);
  EXPECT_EQ(build.Meshes()[0]->triangles.size(), 37u);
}

// The hashed lookup against the whole-table search: same answers, same table, on
// keys drawn from a small pool so that most repeat, with signed zeros and NaN. Half
// way a new lookup starts over the table so far, as a second build does.
TEST(VertexKeyIndexTest, HashedLookupAnswersTheFirstEqualKeyAsTheFullSearchDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two zeros compare equal though their bits differ, and NaN is unequal to itself though its
  // bits match. The hash has to agree with the comparison on both, or the two lookups part ways.
  const float normals[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, nan};
  // A fixed seed repeats the same keys on every run.
  std::mt19937 random(52);
  for (size_t count : {0u, 1u, 2u, 7u, 64u, 65u, 1000u, 5000u}) {
    SCOPED_TRACE(count);
    std::vector<CPolyVertexKey> hashedKeys, linearKeys;
    auto hashed = std::make_unique<CVertexKeyIndex>(hashedKeys, VertexKeyLookup::kHashed);
    auto linear = std::make_unique<CVertexKeyIndex>(linearKeys, VertexKeyLookup::kLinear);
    // The position range grows with the count, about one index for every eight keys, so the larger
    // tables fill up with more than a handful of distinct keys.
    const int positions = 1 + static_cast<int>(count / 8);
    std::vector<int> a, b;
    for (size_t i = 0; i < count; ++i) {
      if (i == count / 2) {
        // The new lookup has to take in the keys already in the vector. If it started empty it
        // would add a second copy of a key that the linear search still finds.
        hashed = std::make_unique<CVertexKeyIndex>(hashedKeys, VertexKeyLookup::kHashed);
        linear = std::make_unique<CVertexKeyIndex>(linearKeys, VertexKeyLookup::kLinear);
      }
      auto pick = [&] { return normals[random() % std::size(normals)]; };
      // Braced initialisers are evaluated from left to right, so the order of the draws is fixed,
      // and both lookups are given the very same key.
      const CPolyVertexKey key{{pick(), pick(), pick()},
                               static_cast<int>(random() % static_cast<unsigned>(positions)),
                               static_cast<int>(random() % 2),
                               static_cast<int>(random() % 3)};
      a.push_back(hashed->FindOrAdd(key));
      b.push_back(linear->FindOrAdd(key));
    }
    ASSERT_EQ(a, b);
    ASSERT_EQ(hashedKeys.size(), linearKeys.size());
    // data() of an empty vector may be null, which memcmp must not be given.
    if (count == 0) continue;
    // Comparing bytes also tells 0.0 from -0.0, so it shows which of two equal keys was stored,
    // and it can match NaN, which == cannot.
    EXPECT_EQ(std::memcmp(hashedKeys.data(), linearKeys.data(),
                          hashedKeys.size() * sizeof(CPolyVertexKey)),
              0);
  }
}

}  // namespace
