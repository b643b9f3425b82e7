/*
 * Tests two steps that reduce the number of meshes: CombineTextures copies base textures of
 * eligible meshes onto shared pages and remaps the UVs, and MergeMeshes joins meshes that draw
 * alike while their bones fit the limit. Combining moves meshes to one material, which is what
 * lets them merge afterwards, so it comes first, then ordering, then merging. The tests fill the
 * material map and mesh list directly and recognise meshes later by a tag kept as their triangles'
 * position index. The merge is also compared with a plain pairwise one and held to a time bound.
 */
#include "engine3d/model/mesh_combine.h"

#include <time.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "tests/engine3d/model/mesh_fixture.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"

namespace {

using harroengine::CPolyData;
using harroengine::CPolyMaterial;
using harroengine::CPolyMesh;
using harroengine::CPolyTriangle;
using harroengine::CTextureCacheEntry;

// One triangle whose corners carry `tag` as their position and the given first-set
// UVs.
std::unique_ptr<CPolyMesh> Mesh(int material, int tag,
                                std::vector<std::pair<float, float>> uvs = {
                                    {0.25f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.75f}}) {
  // The default UVs lie strictly between 0 and 1, so the mesh may go to an atlas unless a test
  // changes it. All three corners carry the tag, so reading corner 0 is enough.
  auto mesh = std::make_unique<CPolyMesh>(material, 0, false, false, false);
  mesh->SetNameFlags("mesh" + std::to_string(tag));
  CPolyTriangle t;
  for (int k = 0; k < 3; ++k) {
    t.corners[k].position_index = tag;
    t.corners[k].uv[0] = {uvs[static_cast<size_t>(k)].first, uvs[static_cast<size_t>(k)].second};
  }
  mesh->triangles.push_back(t);
  return mesh;
}

// One tag for each triangle, in order: after a merge this lists the joined meshes in the order
// they were taken in.
std::vector<int> Tags(const CPolyMesh& mesh) {
  std::vector<int> out;
  for (const CPolyTriangle& t : mesh.triangles) out.push_back(t.corners[0].position_index);
  return out;
}

// The second argument is a count, not an end: Range(50, 60) is 50 to 109.
std::vector<int> Range(int first, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// Public access is needed here: the case lambdas below call Texture through a MeshCombineTest
// reference, which a derived test class could not do with protected members.
class MeshCombineTest : public ::testing::Test {
 public:
  // A fatal failure in SetUp keeps the test body from running without a working graph.
  void SetUp() override { ASSERT_TRUE(graph_.Init()); }

  // A base texture entry of a w x h surface of one colour.
  CTextureCacheEntry* Texture(int32_t w, int32_t h, uint32_t argb) {
    ISurface* s = heap_.CreatePixelOnly(w, h, 32);
    // Alpha is fixed at 255 whatever the top byte of `argb` holds, so callers can write plain
    // 0xFF0000 for red.
    graph_.FillRGBA(s, 0, 0, w, h, static_cast<int32_t>(argb >> 16 & 0xFF),
                    static_cast<int32_t>(argb >> 8 & 0xFF), static_cast<int32_t>(argb & 0xFF), 255);
    auto* entry = new CTextureCacheEntry();
    EXPECT_TRUE(entry->SetTexture(s, "t.png"));
    // The entry keeps the surface; just the local reference goes.
    s->Release();
    return entry;
  }
  // The new entry's reference passes to the material, so nothing is released here.
  void Textured(int index, uint32_t argb, int32_t side = 256) {
    materials_[index] = meshtest::Material("m" + std::to_string(index));
    materials_[index]->base_textures.push_back(Texture(side, side, argb));
  }
  bool Combine() { return holder_.Data().CombineTextures(&heap_, &graph_); }
  std::vector<int> MaterialIndices() const {
    std::vector<int> out;
    for (const auto& [index, m] : materials_) out.push_back(index);
    return out;
  }

  // The order of these members matters. The two references at the end are bound to parts of
  // holder_, which must exist by then, and destruction runs backwards, so the holder with its
  // textures goes before the graph and the factory.
  surfacefactory::CSurfaceFactory heap_{true};
  graph::CGraph graph_;
  meshtest::PolyDataHolder holder_;
  CPolyData::MaterialMap& materials_ = holder_.Materials();
  CPolyData::MeshList& meshes_ = holder_.Meshes();
};

TEST_F(MeshCombineTest, TwoTexturesShareOnePageAtMaterial1000) {
  Textured(0, 0xFF0000);
  Textured(1, 0x0000FF);
  meshes_.push_back(Mesh(0, 0));
  meshes_.push_back(Mesh(1, 1));
  ASSERT_TRUE(Combine());

  // No mesh draws materials 0 and 1 after the move, so both are gone from the map.
  EXPECT_EQ(MaterialIndices(), std::vector<int>{1000});
  const CPolyMaterial& page = *materials_.at(1000);
  EXPECT_EQ(page.name, "Combine(0) Numof(2)");
  EXPECT_FALSE(page.has_sub_materials);
  EXPECT_TRUE(page.textures.empty());
  ASSERT_EQ(page.base_textures.size(), 1u);
  ISurface* surface = page.base_textures[0]->GetSurface();
  ASSERT_NE(surface, nullptr);
  // Two 256-pixel blocks side by side: the page shrinks to 512 x 256.
  EXPECT_EQ(surface->GetWidth(), 512);
  EXPECT_EQ(surface->GetHeight(), 256);

  // Each block covers half the page's width and its full height, so u becomes (u + m) / 2 and v
  // stays: a u of 0.25 gives 0.125 for mesh 0 and 0.625 for mesh 1.
  const float expected[2][3][2] = {
      {{0.125f, 0.5f}, {0.25f, 0.25f}, {0.375f, 0.75f}},
      {{0.625f, 0.5f}, {0.75f, 0.25f}, {0.875f, 0.75f}},
  };
  const uint32_t colours[2] = {0xFF0000, 0x0000FF};
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(meshes_[m]->material_index, 1000);
    EXPECT_EQ(meshes_[m]->sub_material_index, 0);
    for (int k = 0; k < 3; ++k) {
      const float u = meshes_[m]->triangles[0].corners[k].uv[0].u;
      const float v = meshes_[m]->triangles[0].corners[k].uv[0].v;
      // The values are binary fractions, which floats hold exactly, so plain equality is right
      // here.
      EXPECT_EQ(u, expected[m][k][0]);
      EXPECT_EQ(v, expected[m][k][1]);
      // The mapped point shows the mesh's own texture on the page (BGRA bytes).
      const uint8_t* pixel = surface->GetPixelAddress(static_cast<int32_t>(u * 512.0f),
                                                      static_cast<int32_t>(v * 256.0f));
      // With blue as the lowest byte the three read as 0xRRGGBB, like the fill colour; the fourth
      // byte is left out.
      EXPECT_EQ(pixel[0] | pixel[1] << 8 | pixel[2] << 16, static_cast<int>(colours[m]));
    }
  }

  // Moved to one material, the two meshes now merge.
  holder_.Data().OrderMeshes();
  holder_.Data().MergeMeshes();
  ASSERT_EQ(meshes_.size(), 1u);
  EXPECT_EQ(Tags(*meshes_[0]), (std::vector<int>{0, 1}));
}

TEST_F(MeshCombineTest, ASurfaceAloneOnItsPageChangesNothing) {
  Textured(0, 0xFF0000);
  Textured(1, 0x00FF00);
  meshes_.push_back(Mesh(0, 0));
  // Two meshes of one texture place one surface only.
  meshes_.push_back(Mesh(0, 1));
  // Too large for a page's half: fits no page, its mesh keeps its material.
  Textured(2, 0x0000FF, 1024);
  meshes_.push_back(Mesh(2, 2));
  ASSERT_TRUE(Combine());
  // Just one surface reached a page, so the page is dropped and the UVs stay as they were.
  // Material 1 also stays, although no mesh draws it.
  EXPECT_EQ(MaterialIndices(), (std::vector<int>{0, 1, 2}));
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(meshes_[m]->material_index, m == 2 ? 2 : 0);
    EXPECT_EQ(meshes_[m]->triangles[0].corners[0].uv[0].u, 0.25f);
  }
}

TEST_F(MeshCombineTest, OnlyMeshesThatDrawOneFixedTextureInsideItsEdgesGoToTheAtlas) {
  struct Case {
    const char* what;
    // Breaks one condition on material 1 or its mesh; the fixture is passed in for the cases that
    // need another texture.
    std::function<void(CPolyMaterial&, CPolyMesh&, MeshCombineTest&)> spoil;
  };
  // The edges themselves are outside: a u of 0.0 or a v of 1.0 is enough to keep a mesh off the
  // atlas, and one corner decides for the whole mesh.
  const Case cases[] = {
      {"u of 0.0", [](auto&, auto& mesh, auto&) { mesh.triangles[0].corners[1].uv[0].u = 0.0f; }},
      {"v of 1.0", [](auto&, auto& mesh, auto&) { mesh.triangles[0].corners[2].uv[0].v = 1.0f; }},
      {"v over 1", [](auto&, auto& mesh, auto&) { mesh.triangles[0].corners[0].uv[0].v = 1.5f; }},
      {"animated",
       [](auto& m, auto&, auto& t) { m.base_textures.push_back(t.Texture(256, 256, 0xFF)); }},
      {"second texture", [](auto& m, auto&, auto& t) { m.second_texture = t.Texture(8, 8, 0); }},
      {"normal map", [](auto& m, auto&, auto& t) { m.normal_texture = t.Texture(8, 8, 0); }},
      {"texture scale",
       [](auto& m, auto&, auto&) {
         harroengine::CPolyTexture scaled;
         scaled.name = "t.png";
         scaled.kind = 1;
         // A scale on one axis is enough.
         scaled.scale_v = 2.0f;
         m.textures.push_back(scaled);
       }},
      {"third UV set", [](auto&, auto& mesh, auto&) { mesh.has_third_uv = true; }},
      {"UV scroll", [](auto&, auto& mesh, auto&) { mesh.uv_scroll_v = 0.5f; }},
      {"environment", [](auto&, auto& mesh, auto&) { mesh.environment = true; }},
      {"no surface",
       [](auto& m, auto&, auto&) {
         // The list's references are released before it is overwritten, since the assignment would
         // otherwise lose them.
         harroengine::ReleaseTextureEntryList(m.base_textures);
         m.base_textures = {new CTextureCacheEntry()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh materials and meshes, because the change made by the one before
    // would still be there.
    materials_.clear();
    meshes_.clear();
    Textured(0, 0xFF0000);
    Textured(1, 0x00FF00);
    meshes_.push_back(Mesh(0, 0));
    meshes_.push_back(Mesh(1, 1));
    // Checked before the change as well, so that the null afterwards can come from nothing but the
    // change.
    EXPECT_NE(harroengine::AtlasSurfaceOf(*meshes_[1], holder_.Data()), nullptr);
    c.spoil(*materials_[1], *meshes_[1], *this);
    EXPECT_EQ(harroengine::AtlasSurfaceOf(*meshes_[1], holder_.Data()), nullptr);
    // The other mesh's page then holds one surface and is dropped.
    ASSERT_TRUE(Combine());
    EXPECT_EQ(MaterialIndices(), (std::vector<int>{0, 1}));
    EXPECT_EQ(meshes_[0]->material_index, 0);
    EXPECT_EQ(meshes_[1]->material_index, 1);
  }
}

TEST_F(MeshCombineTest, AMaterialStillDrawnByAMeshLeftOutStays) {
  Textured(0, 0xFF0000);
  Textured(1, 0x00FF00);
  // Material 2 has children: the atlas material replaces child 1 only.
  materials_[2] = meshtest::Material("parent", 2);
  materials_[2]->children[1]->base_textures.push_back(Texture(128, 128, 0x0000FF));
  meshes_.push_back(Mesh(0, 0));
  meshes_.push_back(Mesh(1, 1));
  meshes_.push_back(Mesh(0, 2, {{0.5f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.25f}}));  // wraps
  meshes_.push_back(Mesh(2, 3));
  // Selects child 1, the one with the texture; child 0 has none.
  meshes_.back()->sub_material_index = 1;
  ASSERT_TRUE(Combine());
  // Mesh 2 has a u of 1.0 and stays on material 0, which must therefore remain although mesh 0 has
  // left it. Material 1 has lost its only mesh and goes. Three surfaces were placed, hence
  // Numof(3).
  EXPECT_EQ(MaterialIndices(), (std::vector<int>{0, 2, 1000}));
  EXPECT_EQ(materials_.at(1000)->name, "Combine(0) Numof(3)");
  // The replaced child leaves a null slot, so child 0 and the parent stay as they are.
  EXPECT_EQ(materials_[2]->children[1], nullptr);
  EXPECT_NE(materials_[2]->children[0], nullptr);
  const int expected[] = {1000, 1000, 0, 1000};
  for (int m = 0; m < 4; ++m) EXPECT_EQ(meshes_[m]->material_index, expected[m]) << m;
  // The sub index selected a child of the old material and is reset along with the material index.
  EXPECT_EQ(meshes_[3]->sub_material_index, 0);
}

TEST_F(MeshCombineTest, APageSurfaceThatCannotBeMadeFailsTheStep) {
  // A 24-bit texture cannot be copied onto a 32-bit page.
  for (int i = 0; i < 2; ++i) {
    materials_[i] = meshtest::Material("m");
    auto* s = new testsupport::TestSurface(64, 64, 24, true, false);
    auto* entry = new CTextureCacheEntry();
    ASSERT_TRUE(entry->SetTexture(s, "t.png"));
    s->Release();
    materials_[i]->base_textures.push_back(entry);
    meshes_.push_back(Mesh(i, i));
  }
  EXPECT_FALSE(Combine());
  // The failed step leaves the map and the meshes on their old materials, with no page material
  // left behind.
  EXPECT_EQ(MaterialIndices(), (std::vector<int>{0, 1}));
  EXPECT_EQ(meshes_[0]->material_index, 0);
}

// ---- mesh order and merging

TEST(MeshOrderTest, SortsByMaterialSubMaterialAlphaThenSpriteAndKeepsTies) {
  struct Keys {
    int material, sub;
    bool alpha, sprite;
  };
  // Material 0 comes before 1, then sub-material 0 before 1, opaque before alpha, and non-sprite
  // before sprite. Entries 4 and 6 have equal keys, as have 2 and 5, and they must keep their list
  // order, so the sort has to be stable.
  const Keys keys[] = {{1, 0, false, false}, {0, 1, false, false}, {0, 0, true, false},
                       {0, 0, false, true},  {0, 0, false, false}, {0, 0, true, false},
                       {0, 0, false, false}};
  meshtest::PolyDataHolder holder;
  CPolyData::MeshList& meshes = holder.Meshes();
  for (int i = 0; i < 7; ++i) {
    meshes.push_back(Mesh(keys[i].material, i));
    meshes.back()->sub_material_index = keys[i].sub;
    meshes.back()->alpha = keys[i].alpha;
    meshes.back()->sprite = keys[i].sprite;
  }
  holder.Data().OrderMeshes();
  std::vector<int> order;
  for (const auto& mesh : meshes) order.push_back(Tags(*mesh)[0]);
  EXPECT_EQ(order, (std::vector<int>{4, 6, 3, 2, 5, 1, 0}));
}

TEST(MeshMergeTest, ABoneUnionOverTheLimitKeepsMeshesApart) {
  struct Case {
    int shared;
    size_t meshes;
  };
  // Two sets of 60 bones with 10 in common make 110, within the limit of 113; with 5 in common
  // they make 115, and the meshes stay apart.
  for (const Case& c : {Case{10, 1}, Case{5, 2}}) {
    SCOPED_TRACE(c.shared);
    meshtest::PolyDataHolder holder;
    CPolyData::MeshList& meshes = holder.Meshes();
    meshes.push_back(Mesh(0, 0));
    meshes.push_back(Mesh(0, 1));
    meshes[0]->bones = Range(0, 60);
    meshes[1]->bones = Range(60 - c.shared, 60);
    holder.Data().MergeMeshes();
    ASSERT_EQ(meshes.size(), c.meshes);
    if (c.meshes == 1) {
      // The union lists a shared bone once. merge_count counts the meshes taken in, not the mesh
      // itself.
      EXPECT_EQ(meshes[0]->bones, Range(0, 110));
      EXPECT_EQ(meshes[0]->merge_count, 1);
    }
  }
}

// Mesh 4 has one bone and would fit with any other mesh here taken alone. It is refused because
// mesh 0 has grown to 113 by the time it is tested, which also shows that 113 itself is allowed.
TEST(MeshMergeTest, LaterMeshesAreTestedAgainstTheGrownMesh) {
  meshtest::PolyDataHolder holder;
  CPolyData::MeshList& meshes = holder.Meshes();
  for (int i = 0; i < 5; ++i) meshes.push_back(Mesh(0, i));
  meshes[0]->SetNameFlags("first");
  meshes[1]->bones = Range(0, 60);
  meshes[2]->bones = Range(50, 60);  // 0 to 109 with mesh 1
  meshes[3]->bones = Range(110, 3);  // 113 with both
  meshes[4]->bones = Range(200, 1);  // would make 114
  holder.Data().MergeMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(Tags(*meshes[0]), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(meshes[0]->merge_count, 3);
  EXPECT_EQ(meshes[0]->name, "first");
  EXPECT_EQ(meshes[0]->bones.size(), 113u);
  EXPECT_EQ(Tags(*meshes[1]), std::vector<int>{4});
}

TEST(MeshMergeTest, EveryDrawingPropertyMustAgree) {
  // Each entry moves one property away from the value a fresh Mesh has, so that single difference
  // must be enough to block the merge. A new drawing property needs an entry here, since this test
  // would not otherwise notice that CanMerge ignores it.
  const std::vector<std::pair<const char*, std::function<void(CPolyMesh&)>>> changes = {
      {"material", [](CPolyMesh& m) { m.material_index = 1; }},
      {"sub-material", [](CPolyMesh& m) { m.sub_material_index = 1; }},
      {"second UV", [](CPolyMesh& m) { m.has_second_uv = true; }},
      {"third UV", [](CPolyMesh& m) { m.has_third_uv = true; }},
      {"sprite", [](CPolyMesh& m) { m.sprite = true; }},
      {"sky dome", [](CPolyMesh& m) { m.sky_dome = true; }},
      {"draw shadow", [](CPolyMesh& m) { m.draw_shadow = false; }},
      {"Z write", [](CPolyMesh& m) { m.z_write = false; }},
      {"parallax", [](CPolyMesh& m) { m.parallax_scale = 0.2f; }},
      {"relief", [](CPolyMesh& m) { m.relief_scale = 0.2f; }},
      {"scroll u", [](CPolyMesh& m) { m.uv_scroll_u = 0.5f; }},
      {"scroll v", [](CPolyMesh& m) { m.uv_scroll_v = 0.5f; }},
      {"specular r", [](CPolyMesh& m) { m.specular_color.x = 0.5f; }},
      {"specular a", [](CPolyMesh& m) { m.specular_color.w = 1.0f; }},
      {"specular power", [](CPolyMesh& m) { m.specular_power = 8.0f; }},
      {"height detection", [](CPolyMesh& m) { m.height_detection = true; }},
      {"collision", [](CPolyMesh& m) { m.collision = true; }},
      {"blend mode", [](CPolyMesh& m) { m.blend_mode = 1; }},
      {"water", [](CPolyMesh& m) { m.water = true; }},
      {"lighting", [](CPolyMesh& m) { m.lighting = false; }},
      {"no make shadow", [](CPolyMesh& m) { m.no_make_shadow = true; }},
      {"alpha", [](CPolyMesh& m) { m.alpha = true; }},
      {"environment", [](CPolyMesh& m) { m.environment = true; }},
      {"not combinable", [](CPolyMesh& m) { m.combinable = false; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // The change is made to the first mesh and then to the second, so a check that looks at one
    // side only would fail.
    for (int changed = 0; changed < 2; ++changed) {
      meshtest::PolyDataHolder holder;
      CPolyData::MeshList& meshes = holder.Meshes();
      meshes.push_back(Mesh(0, 0));
      meshes.push_back(Mesh(0, 1));
      change(*meshes[static_cast<size_t>(changed)]);
      // Neither mesh has bones, so the limit cannot be what blocks the merge.
      EXPECT_FALSE(meshes[0]->CanMerge(*meshes[1], 113));
      holder.Data().MergeMeshes();
      EXPECT_EQ(meshes.size(), 2u);
    }
  }
  // Names take no part.
  meshtest::PolyDataHolder holder;
  CPolyData::MeshList& meshes = holder.Meshes();
  meshes.push_back(Mesh(0, 0));
  meshes.push_back(Mesh(0, 1));
  EXPECT_NE(meshes[0]->name, meshes[1]->name);
  holder.Data().MergeMeshes();
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0]->name, "mesh0");
}

TEST(MeshMergeTest, AMeshThatMayNotCombineIsSkippedAndTheRestStillMerge) {
  meshtest::PolyDataHolder holder;
  CPolyData::MeshList& meshes = holder.Meshes();
  for (int i = 0; i < 4; ++i) meshes.push_back(Mesh(0, i));
  // Mesh 1 is passed over and does not end the search: 2 and 3 still join mesh 0, and mesh 1 stays
  // behind it in the list.
  meshes[1]->combinable = false;
  holder.Data().MergeMeshes();
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(Tags(*meshes[0]), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(meshes[0]->merge_count, 2);
  EXPECT_EQ(Tags(*meshes[1]), std::vector<int>{1});
}

// Against the plain merge (every later mesh tested against the grown one, in order)
// over random lists in the load's order: keys, drawing properties and bone sets drawn
// from small ranges so that many meshes meet.
TEST(MeshMergeTest, TheMergeMatchesThePlainMergeOfEveryPair) {
  // The fixed seed gives the same random numbers on each run, so a round named in a failure can be
  // run again.
  std::mt19937 random(80);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    meshtest::PolyDataHolder holder, plain;
    const int count = 1 + pick(40);
    for (int i = 0; i < count; ++i) {
      auto mesh = Mesh(pick(3), i);
      mesh->alpha = pick(4) == 0;
      mesh->sprite = pick(6) == 0;
      mesh->z_write = pick(5) != 0;
      mesh->combinable = pick(10) != 0;
      // Sets of 0 to 69 bones starting at 0 to 99 give unions on both sides of the limit. The two
      // arguments may be evaluated in either order, so compilers can differ in the sets drawn; the
      // comparison still holds, as both lists get the same mesh.
      mesh->bones = Range(pick(100), pick(70));
      // A real copy, made before the original is moved away: merging changes meshes in place, so
      // the two lists must not share any.
      plain.Meshes().push_back(std::make_unique<CPolyMesh>(*mesh));
      holder.Meshes().push_back(std::move(mesh));
    }
    holder.Data().OrderMeshes();
    plain.Data().OrderMeshes();
    holder.Data().MergeMeshes();
    CPolyData::MeshList& meshes = plain.Meshes();
    // A mesh that has been taken in becomes null and is not erased at once, which keeps the
    // indices of both loops valid. The null test on meshes[i] skips a mesh that an earlier one has
    // absorbed.
    for (size_t i = 0; i < meshes.size(); ++i)
      for (size_t j = i + 1; meshes[i] != nullptr && j < meshes.size(); ++j)
        if (meshes[j] != nullptr && meshes[i]->CanMerge(*meshes[j], CPolyData::kBoneLimit)) {
          meshes[i]->Merge(*meshes[j]);
          meshes[j].reset();
        }
    // Removes the nulls and keeps the order of the rest, which the comparison by index needs.
    std::erase(meshes, nullptr);
    // Fatal, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(holder.Meshes().size(), meshes.size()) << round;
    for (size_t i = 0; i < meshes.size(); ++i) {
      // The tags show which meshes were joined and in what order; equal list sizes alone would
      // not.
      EXPECT_EQ(Tags(*holder.Meshes()[i]), Tags(*meshes[i])) << round;
      EXPECT_EQ(holder.Meshes()[i]->bones, meshes[i]->bones) << round;
    }
  }
}

// Thousands of meshes that cannot merge, each of its own material, no longer test
// every pair: bounded far below a second of the thread's processor time, which a busy
// machine does not stretch as it does the clock's.
TEST(MeshMergeTest, ManyMeshesOfTheirOwnMaterialsAreQuick) {
  meshtest::PolyDataHolder holder;
  CPolyData::MeshList& meshes = holder.Meshes();
  // Testing every pair of these would take 20000 x 19999 / 2, about 200 million calls.
  for (int i = 0; i < 20000; ++i) meshes.push_back(Mesh(i, i));
  holder.Data().OrderMeshes();
  const auto used = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  // Building and ordering the list are left out of the measure; it covers MergeMeshes alone.
  const double start = used();
  holder.Data().MergeMeshes();
  const double seconds = used() - start;
  // Shows that the full list went through and nothing merged, so the time is that of the worst
  // case meant here.
  EXPECT_EQ(meshes.size(), 20000u);
  EXPECT_LT(seconds, 1.0);
}

}  // namespace
