// Mesh pass selection, texture scrolling, the geometry a mesh ties to its object's
// buffers, and the material copies with their texture records.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine3d/model/poly_data.h"
#include "engine3d/scene/mesh.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/model/poly_data_fixture.h"

namespace {

using harroengine::CMesh;
using harroengine::CPolyMesh;

TEST(MeshPassFilter, PassesFollowOpacityShadowAndBlendMode) {
  struct Case {
    const char* what;
    float alpha;
    bool alphaFlag;
    bool receiveShadow;
    bool drawShadowProperty;
    int blendMode;
    bool drawInPass2;
    const char* passes;  // '1' where the mesh takes part, passes 0 to 7
  };
  // Position n of the string stands for pass n. The opaque rows all take passes 3 and 4. Receiving
  // shadows adds pass 5 and moves the mesh from pass 1 to pass 0, unless its DrawShadow property
  // is off. Blended meshes take pass 6, or pass 7 with blend mode 3, and also pass 2 when asked.
  const Case cases[] = {
      {"opaque, no shadow", 1.0f, false, false, true, 0, false, "01011000"},
      {"opaque, receives", 1.0f, false, true, true, 0, false, "10011100"},
      {"receives, DrawShadow off", 1.0f, false, true, false, 0, false, "01011100"},
      {"half alpha", 0.5f, false, false, true, 0, false, "00000010"},
      {"half alpha, pass 2 asked", 0.5f, false, false, true, 0, true, "00100010"},
      {"half alpha, blend mode 3", 0.5f, false, false, true, 3, true, "00100001"},
      {"(alpha) at alpha 1", 1.0f, true, true, true, 0, false, "00000010"},
  };
  for (const Case& c : cases) {
    // The mesh keeps a plain pointer to the model, so the model is declared first and outlives it.
    CPolyMesh model(0, 0, false, false, false);
    model.draw_shadow = c.drawShadowProperty;
    model.blend_mode = c.blendMode;
    CMesh mesh;
    mesh.model = &model;
    mesh.alpha = c.alpha;
    mesh.alphaBlended = c.alphaFlag;
    mesh.receiveShadow = c.receiveShadow;
    mesh.drawInPass2 = c.drawInPass2;
    std::string passes;
    for (int pass = 0; pass < 8; ++pass) passes += mesh.PassFilter(pass) ? '1' : '0';
    EXPECT_EQ(passes, c.passes) << c.what;
    EXPECT_FALSE(mesh.PassFilter(8)) << c.what;
    // The renderer's pass set: the same passes, and none without triangles.
    EXPECT_EQ(mesh.Passes(), 0u) << c.what;
    // One triangle, left at its defaults, is enough: Passes turns from 0 to the full set as soon
    // as the geometry isn't empty.
    mesh.geometry.triangles.resize(1);
    // Bit n stands for pass n. "01011000" has ones at 1, 3 and 4, which gives 2 + 8 + 16 = 26.
    uint32_t expected = 0;
    for (int pass = 0; pass < 8; ++pass) expected |= c.passes[pass] == '1' ? 1u << pass : 0u;
    EXPECT_EQ(mesh.Passes(), expected) << c.what;
  }
  // A mesh without a model: blended, it takes both blended passes; opaque, it has no
  // shadow property to draw in pass 0 by.
  CMesh bare;
  // With receiveShadow on, the opaque result equals the row above whose DrawShadow property is
  // off.
  bare.receiveShadow = true;
  for (const auto& [alpha, expected] : {std::pair{0.5f, "00000011"}, {1.0f, "01011100"}}) {
    bare.alpha = alpha;
    std::string passes;
    for (int pass = 0; pass < 8; ++pass) passes += bare.PassFilter(pass) ? '1' : '0';
    EXPECT_EQ(passes, expected) << alpha;
    EXPECT_FALSE(bare.PassFilter(-1));
  }
}

TEST(MeshUVScroll, OffsetsWrapIntoZeroToOne) {
  struct Case {
    float offset, ms, speed, expected;
  };
  // The offset grows by speed times seconds and is then wrapped: 0.9 + 0.25 = 1.15 becomes 0.15,
  // and 0 - 0.3 becomes 0.7. A step back of exactly one from 0 ends at 1.0, not 0, so the upper
  // end of the range can occur.
  const Case cases[] = {{0.9f, 250.0f, 1.0f, 0.15f},   {0.0f, 300.0f, -1.0f, 0.7f},
                        {0.0f, 1000.0f, -1.0f, 1.0f},  {0.5f, 0.0f, 1.0f, 0.5f},
                        {0.25f, 3000.0f, 1.0f, 0.25f}, {0.0f, 2500.0f, -1.0f, 0.5f}};
  for (const Case& c : cases)
    EXPECT_NEAR(harroengine::AdvanceUVOffset(c.offset, c.ms, c.speed), c.expected, 1e-5f)
        << c.offset << " + " << c.ms << " ms at " << c.speed;

  CPolyMesh model(0, 0, false, false, false);
  // Half a unit per second over 500 ms moves u by 0.25. The speed for v is zero, so its offset
  // keeps the 0.3 set below.
  model.uv_scroll_u = 0.5f;  // v stays still
  harroengine::MeshList meshes;
  meshes.push_back(std::make_unique<CMesh>());
  meshes[0]->model = &model;
  meshes[0]->uvOffset[1] = 0.3f;
  harroengine::UpdateMeshUVScroll(meshes, 500.0f);
  EXPECT_FLOAT_EQ(meshes[0]->uvOffset[0], 0.25f);
  EXPECT_FLOAT_EQ(meshes[0]->uvOffset[1], 0.3f);
}

// A triangle of three fresh positions, corner k at (x0 + k, 0, z), v = vs[k].
void AddTriangle(polydatatest::PolyDataRef& data, CPolyMesh& mesh, float x0, const float vs[3],
                 std::vector<int> bones = {}) {
  // The positions are added anew for each call, so two triangles share corners only if a test
  // copies them. Bones apply to all three corners with equal weights: two bones get 0.5 each.
  harroengine::CPolyTriangle triangle;
  for (int k = 0; k < 3; ++k) {
    harroengine::CPolyPosition position;
    // Only corner 2 has z = 1, so the triangle isn't a line and the bounds have a depth.
    position.position = {x0 + static_cast<float>(k), 0.0f, static_cast<float>(k == 2)};
    position.bone_indices = bones;
    // Without bones zero elements are assigned, so the quotient is not stored anywhere.
    position.weights.assign(bones.size(), 1.0f / static_cast<float>(bones.size()));
    data->Positions().push_back(position);
    // The position just added is the last one, hence size minus one.
    triangle.corners[k].position_index = static_cast<int>(data->Positions().size()) - 1;
    triangle.corners[k].uv[0] = {0.0f, vs[k]};
  }
  mesh.triangles.push_back(triangle);
}

TEST(MeshGeometry, PaletteMapsBonesInFirstOccurrenceOrder) {
  polydatatest::PolyDataRef data;
  CPolyMesh& model = data.AddMesh("skin");
  const float vs[3] = {0.0f, 0.5f, 1.0f};
  AddTriangle(data, model, 0.0f, vs, {9, 4});
  AddTriangle(data, model, 5.0f, vs, {2, 1500, -1});  // past the lookup and unmatched
  // The list names bone 5 twice. It keeps the slot of its first appearance, so the palette is 5,
  // 2, 9 and the second 5 takes no slot.
  model.bones = {5, 2, 5, 9};
  harroengine::MeshGeometry geometry;
  ASSERT_TRUE(geometry.Init(model, true, *data.data, 12));
  EXPECT_EQ(geometry.palette, (std::vector<int32_t>{5, 2, 9}));
  // The map runs the other way, from bone number to palette slot.
  EXPECT_EQ(geometry.boneMap, (std::map<int, int>{{2, 1}, {5, 0}, {9, 2}}));
  // The corner named bones 9 and 4. Bone 9 sits in slot 2, and bone 4 is not in the palette, so it
  // becomes -1. Its weight stays in place, which keeps the two lists aligned.
  EXPECT_EQ(geometry.triangles[0].corners[0].bones, (std::vector<int>{2, -1}));
  EXPECT_EQ(geometry.triangles[0].corners[0].weights, (std::vector<float>{0.5f, 0.5f}));
  // Bone 2 is in slot 1; 1500 and -1 have no slot and both end as -1.
  EXPECT_EQ(geometry.triangles[1].corners[2].bones, (std::vector<int>{1, -1, -1}));
  EXPECT_EQ(geometry.firstIndex, 12);

  // With skinning off, the same mesh gets no palette, and its corners lose their bone lists.
  harroengine::MeshGeometry unskinned;
  ASSERT_TRUE(unskinned.Init(model, false, *data.data, 0));
  EXPECT_TRUE(unskinned.palette.empty());
  EXPECT_TRUE(unskinned.triangles[0].corners[0].bones.empty());
}

// Corners without bones are skinned on the card by the identity bone past the
// model's own (the one its motion object keeps), with weight 1: they keep their bind
// pose as the CPU keeps them. Only a mesh that has such corners gets that slot.
TEST(MeshGeometry, CornersWithoutBonesTakeTheIdentityBone) {
  polydatatest::PolyDataRef data;
  // Three bones, numbered 0 to 2, so the identity bone gets number 3.
  data->Bones().resize(3);
  const float vs[3] = {0.0f, 0.5f, 1.0f};
  CPolyMesh& mixed = data.AddMesh("mixed");
  AddTriangle(data, mixed, 0.0f, vs, {2});
  AddTriangle(data, mixed, 5.0f, vs);  // no bones
  mixed.bones = {2};
  harroengine::MeshGeometry geometry;
  ASSERT_TRUE(geometry.Init(mixed, true, *data.data, 0));
  EXPECT_EQ(harroengine::IdentityBoneIndex(*data.data), 3);
  // The mesh's own bone comes first and the identity bone after it, so slot 0 holds bone 2 and
  // slot 1 holds bone 3. The corners below carry these slots, not the bone numbers.
  EXPECT_EQ(geometry.palette, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(geometry.triangles[0].corners[0].bones, (std::vector<int>{0}));
  EXPECT_EQ(geometry.triangles[1].corners[1].bones, (std::vector<int>{1}));
  EXPECT_EQ(geometry.triangles[1].corners[1].weights, (std::vector<float>{1.0f}));

  // Each corner here has a bone, so the palette stays at that one bone and gains no identity slot.
  CPolyMesh& bound = data.AddMesh("bound");
  AddTriangle(data, bound, 9.0f, vs, {1});
  bound.bones = {1};
  harroengine::MeshGeometry boned;
  ASSERT_TRUE(boned.Init(bound, true, *data.data, 0));
  EXPECT_EQ(boned.palette, (std::vector<int32_t>{1}));

  // Static geometry names no bones at all.
  harroengine::MeshGeometry still;
  ASSERT_TRUE(still.Init(mixed, false, *data.data, 0));
  EXPECT_TRUE(still.palette.empty());
  EXPECT_TRUE(still.triangles[1].corners[1].bones.empty());
}

TEST(MeshGeometry, MeshesShareCornersAndNumberTheirIndices) {
  polydatatest::PolyDataRef data;
  data->Materials()[0] = std::make_unique<harroengine::CPolyMaterial>();
  const float vs[3] = {0.0f, 0.5f, 1.0f};
  CPolyMesh& first = data.AddMesh("a");
  // Four triangles with fresh corners give 12 vertices and 12 indices, so the next mesh in the
  // list must start at index 12. The step of 10 keeps the triangles apart.
  for (int t = 0; t < 4; ++t) AddTriangle(data, first, 10.0f * static_cast<float>(t), vs);
  data.AddMesh("empty");  // no triangles: no mesh
  CPolyMesh& second = data.AddMesh("b");
  second.triangles = first.triangles;  // every corner shared with the first mesh
  // Starting at x = 100 keeps the six new triangles clear of the first mesh, which ends at 32. The
  // second mesh now has ten triangles: 30 indices, but only 18 vertices of its own.
  for (int t = 0; t < 6; ++t) AddTriangle(data, second, 100.0f + 10.0f * static_cast<float>(t), vs);

  harroengine::MeshMaterialMap materials;
  harroengine::CSharedObjectRegistry registry;
  ASSERT_TRUE(harroengine::BuildMeshMaterialMap(materials, *data.data, registry));
  harroengine::MeshList meshes;
  ASSERT_TRUE(harroengine::BuildMeshList(meshes, *data.data, materials, false));
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[1]->geometry.firstIndex, 12);

  harroengine::CVertexTable table;
  // One table serves all meshes of the object, so equal corners become one vertex: 12 from the
  // first mesh plus 18 new ones make 30, where 42 corners went in.
  harroengine::BuildObjectVertexTable(meshes, table);
  EXPECT_EQ(table.Keys().size(), 30u);
  EXPECT_EQ(meshes[0]->geometry.lowestVertex, 0);
  EXPECT_EQ(meshes[0]->geometry.vertexRange, 12);
  // The second mesh uses the shared vertices 0 to 11 as well as its own up to 29, so its range
  // starts at 0 and spans all 30.
  EXPECT_EQ(meshes[1]->geometry.lowestVertex, 0);
  EXPECT_EQ(meshes[1]->geometry.vertexRange, 30);
  EXPECT_EQ(meshes[1]->geometry.triangles[0].vertices[1],
            meshes[0]->geometry.triangles[0].vertices[1]);

  ASSERT_EQ(harroengine::CountMeshListIndices(meshes), 42);
  std::vector<uint16_t> narrow(42);
  std::vector<uint32_t> wide(42);
  // The writers move the pointer they are given to just past the last index, so they get pointers
  // of their own, and the end position shows that exactly 42 were written.
  uint16_t* n = narrow.data();
  uint32_t* w = wide.data();
  harroengine::WriteIndices16(n, meshes);
  harroengine::WriteIndices32(w, meshes);
  EXPECT_EQ(n, narrow.data() + 42);
  EXPECT_EQ(w, wide.data() + 42);
  for (size_t i = 0; i < 42; ++i) EXPECT_EQ(narrow[i], wide[i]);
  // Index 12 is the first corner of the second mesh, a copy of the first mesh's first corner, so
  // both name the same vertex. The very last corner is the last new one, number 29.
  EXPECT_EQ(wide[12], wide[0]);
  EXPECT_EQ(wide[41], 29u);

  harroengine::ComputeMeshBounds(meshes, *data.data);
  harroengine::ComputeMeshCentres(meshes, *data.data);
  EXPECT_TRUE(meshes[0]->boundsValid);
  // The fourth triangle starts at x = 30 and reaches 32. The centre is the middle of the box, not
  // the mean of the corners: z runs from 0 to 1 and gives 0.5, while the mean would be a third.
  EXPECT_FLOAT_EQ(meshes[0]->boundsMax.x, 32.0f);
  EXPECT_FLOAT_EQ(meshes[0]->centre.x, 16.0f);
  EXPECT_FLOAT_EQ(meshes[0]->centre.z, 0.5f);
  harroengine::ClearMeshList(meshes);
}

TEST(MeshGeometry, TangentsFollowTheVCoordinate) {
  polydatatest::PolyDataRef data;
  CPolyMesh& model = data.AddMesh("t");
  // With the same v on all corners there is no direction in which it rises, and the tangent
  // becomes +X.
  const float flat[3] = {0.5f, 0.5f, 0.5f};
  const float rising[3] = {0.0f, 0.0f, 1.0f};
  AddTriangle(data, model, 0.0f, flat);
  AddTriangle(data, model, 0.0f, rising);
  harroengine::MeshGeometry geometry;
  ASSERT_TRUE(geometry.Init(model, false, *data.data, 0));
  // Init has to run first, as it creates the corners into which the tangents are written.
  harroengine::ComputeMeshTangents(geometry, *data.data);
  for (const auto& corner : geometry.triangles[0].corners) {
    EXPECT_EQ(corner.tangent.x, 1.0f);
    EXPECT_EQ(corner.tangent.y, 0.0f);
    EXPECT_EQ(corner.tangent.z, 0.0f);
  }
  // (P1 - P0) * 1 - (P2 - P0) * 0 = (1, 0, 0) for v rising only at corner 2.
  const auto& t = geometry.triangles[1].corners[2].tangent;
  EXPECT_FLOAT_EQ(t.x, 1.0f);
  EXPECT_FLOAT_EQ(t.z, 0.0f);
}

TEST(MeshMaterials, TexturesAndSubMaterialsOfTheCopy) {
  polydatatest::PolyDataRef data;
  surfacefactory::CSurfaceFactory factory(true);
  ISurface* surfaces[2] = {factory.CreateWithAlpha(2, 2, 32), factory.CreateWithAlpha(2, 2, 32)};
  auto top = std::make_unique<harroengine::CPolyMaterial>();
  top->has_sub_materials = true;
  top->children.push_back(std::make_unique<harroengine::CPolyMaterial>());
  // An empty place among the sub-materials must stay an empty place in the copy, so that the
  // others keep their numbers.
  top->children.push_back(nullptr);
  auto& child = *top->children[0];
  for (ISurface* surface : surfaces) {
    auto* entry = new harroengine::CTextureCacheEntry();
    ASSERT_TRUE(entry->SetTexture(surface, "t"));
    child.base_textures.push_back(entry);
  }
  // The normal texture uses the same surface as base frame 0. That lets the test look up its
  // record in the registry by surface.
  child.normal_texture = new harroengine::CTextureCacheEntry();
  ASSERT_TRUE(child.normal_texture->SetTexture(surfaces[0], "n"));
  data->Materials()[3] = std::move(top);
  data->Materials()[4] = std::make_unique<harroengine::CPolyMaterial>();

  harroengine::CSharedObjectRegistry registry;
  {
    // The inner block ends the life of the material copies, and with them their hold on the
    // texture records, before the registry is cleared.
    harroengine::MeshMaterialMap map;
    ASSERT_TRUE(harroengine::BuildMeshMaterialMap(map, *data.data, registry));
    ASSERT_EQ(map.size(), 2u);
    const harroengine::MeshMaterial& copy = *map.at(3);
    EXPECT_TRUE(copy.multiple);
    ASSERT_EQ(copy.children.size(), 2u);
    EXPECT_EQ(copy.children[1], nullptr);
    EXPECT_TRUE(copy.HasNormalTexture());  // only on the sub-material
    EXPECT_TRUE(harroengine::AnyMeshMaterialHasNormalTexture(map));
    const harroengine::MeshMaterial* sub = copy.children[0].get();
    // Acquire finds the existing record for this surface, so the pointers are equal. It also adds
    // a reference, which the next line gives back.
    EXPECT_EQ(sub->normalTexture, registry.Acquire(surfaces[0]));
    sub->normalTexture->Release();  // the probe's reference
    // Two frames exist, so 0 and 1 differ. Frame numbers outside the list fall back to the first
    // frame and don't wrap: 5 would wrap to frame 1, but frame 0 is expected.
    EXPECT_NE(GetMaterialTexture(sub, 0), GetMaterialTexture(sub, 1));
    EXPECT_EQ(GetMaterialTexture(sub, 5), GetMaterialTexture(sub, 0));
    EXPECT_EQ(GetMaterialTexture(sub, -1), GetMaterialTexture(sub, 0));
    // Material 4 has no textures, so asking for one gives null, even for frame 0.
    EXPECT_EQ(GetMaterialTexture(map.at(4).get(), 0), nullptr);
    EXPECT_FALSE(map.at(4)->HasNormalTexture());
  }
  // The registry and the materials must both let go of the surfaces first. The test then gives up
  // its own reference, and an answer of 0 shows that nothing else still holds one.
  registry.Clear();
  data->Materials().clear();
  for (ISurface* surface : surfaces) EXPECT_EQ(surface->Release(), 0);
}

}  // namespace
