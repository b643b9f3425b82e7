/*
 * Exercises how a mesh name turns into drawing flags, how a material tree is built from POL data,
 * how that tree is searched and pruned, and what the info text and the texture memory sum report.
 * The tests on poly data fill its material map directly, with trees from two small helpers, and
 * then query it. The map is keyed by material index, and a slot in a child list may be null, which
 * the lookups have to allow for. A texture entry's reference passes to the material that receives
 * it.
 */
#include "engine3d/model/poly_material.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/model/pol_data.h"
#include "engine3d/model/poly_data.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"

namespace {

using harroengine::CPOLMaterial;
using harroengine::CPolyMaterial;
using harroengine::CPolyMesh;
using harroengine::CTextureCacheEntry;

// A stand-alone entry over a surface that only claims its size.
CTextureCacheEntry* Entry(const char* name, int width, int height, bool alpha = false) {
  auto* entry = new CTextureCacheEntry();
  ISurface* surface = alpha ? new testsupport::TestSurface(width, height, 32, true, true)
                            : testsupport::TestSurface::Claiming(width, height);
  EXPECT_TRUE(entry->SetTexture(surface, name));
  // The entry holds the surface from here on; only the creator's reference is given up.
  surface->Release();
  return entry;
}

// The children are named after their slot, so a lookup's result tells where it came from:
// Material("two", 2) has "two.0" and "two.1".
std::unique_ptr<CPolyMaterial> Material(const char* name, int children = 0) {
  auto m = std::make_unique<CPolyMaterial>();
  m->name = name;
  for (int i = 0; i < children; ++i) {
    m->children.push_back(std::make_unique<CPolyMaterial>());
    m->children.back()->name = std::string(name) + "." + std::to_string(i);
  }
  return m;
}

// Tags in brackets count in lower case only, so "(ALPHA)(Water)" sets nothing. Collision has no
// tag: the whole name must be "collision", and neither "collision2" nor "wall(collision)" will do.
// Lighting is on unless "(nolighting)" turns it off.
TEST(MaterialTest, MeshNameFlags) {
  const struct {
    const char* name;
    bool collision, water, lighting, noMakeShadow, alpha, environment;
  } cases[] = {
      {"collision", true, false, true, false, false, false},
      {"collision2", false, false, true, false, false, false},
      {"wall(collision)", false, false, true, false, false, false},
      {"rock(nolighting)(alpha)", false, false, false, false, true, false},
      {"sea(water)(env)", false, true, true, false, false, true},
      {"tree(nomakeshadow)", false, false, true, true, false, false},
      {"(ALPHA)(Water)", false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    // Material 3, sub-material 1, a second UV set, no third, sprite: the last checks of the loop
    // show that reading the name leaves these alone.
    CPolyMesh mesh(3, 1, true, false, true);
    mesh.SetNameFlags(c.name);
    EXPECT_EQ(mesh.name, c.name);
    EXPECT_EQ(mesh.collision, c.collision) << c.name;
    EXPECT_EQ(mesh.water, c.water) << c.name;
    EXPECT_EQ(mesh.lighting, c.lighting) << c.name;
    EXPECT_EQ(mesh.no_make_shadow, c.noMakeShadow) << c.name;
    EXPECT_EQ(mesh.alpha, c.alpha) << c.name;
    EXPECT_EQ(mesh.environment, c.environment) << c.name;
    EXPECT_EQ(mesh.material_index, 3);
    EXPECT_EQ(mesh.sub_material_index, 1);
    EXPECT_TRUE(mesh.has_second_uv && !mesh.has_third_uv && mesh.sprite);
  }
}

// The sprite flag comes from each material's own name and is not inherited: the root and the
// grandchild have it, the child between them does not.
TEST(MaterialTest, BuildDropsUnnamedTexturesAndKeepsTheTree) {
  CPOLMaterial source;
  source.name = "leaf(sprite)";
  source.has_sub_materials = 1;
  source.textures.resize(3);
  source.textures[0].name = "";
  source.textures[0].kind = 1;
  source.textures[1].name = "a.png";
  source.textures[1].kind = 1;
  source.textures[2].name = "n.png";
  source.textures[2].kind = 8;
  // The scale sits on the texture of kind 8, so HasTextureScale sees it while GetBaseTextureScale
  // still answers 1, 1.
  source.textures[2].scale_v = 2.0f;
  source.children.push_back(std::make_unique<CPOLMaterial>());
  source.children[0]->name = "child";
  source.children[0]->children.push_back(std::make_unique<CPOLMaterial>());
  source.children[0]->children[0]->name = "grandchild(sprite)";

  const std::unique_ptr<CPolyMaterial> built = CPolyMaterial::Build(source);
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(built->sprite && built->has_sub_materials);
  ASSERT_EQ(built->textures.size(), 2u);
  EXPECT_EQ(built->GetTextureName(1), "a.png");
  EXPECT_EQ(built->GetTextureName(8), "n.png");
  // A kind that no texture has gives an empty name.
  EXPECT_EQ(built->GetTextureName(7), "");
  EXPECT_TRUE(built->HasTextureScale());
  EXPECT_EQ(built->GetBaseTextureScale(), (std::pair{1.0f, 1.0f}));
  ASSERT_EQ(built->children.size(), 1u);
  EXPECT_FALSE(built->children[0]->sprite);
  ASSERT_EQ(built->children[0]->children.size(), 1u);
  EXPECT_TRUE(built->children[0]->children[0]->sprite);
  EXPECT_FALSE(built->children[0]->HasTextureScale());
}

// Without children the sub index is ignored. With children, an index out of range falls back to
// slot 0, so 5 and -1 both find "two.0". Material 3 has neither the slot asked for nor the first
// one filled, and index 4 is not in the map; both give null.
TEST(MaterialTest, FindMaterialRule) {
  polydatatest::PolyDataRef data;
  data->Materials()[0] = Material("plain");
  data->Materials()[1] = Material("two", 2);
  data->Materials()[2] = Material("holes", 2);
  // Resetting the pointer leaves a null slot and the list's size at 2, so child 1 keeps its index.
  data->Materials()[2]->children[0].reset();
  data->Materials()[3] = Material("hole first", 2);
  data->Materials()[3]->children[0].reset();
  data->Materials()[3]->children[1].reset();
  const struct {
    int material, sub;
    const char* expected;  // null: nothing
  } cases[] = {
      {0, 0, "plain"},  {0, 7, "plain"},   {0, -1, "plain"}, {1, 1, "two.1"}, {1, 5, "two.0"},
      {1, -1, "two.0"}, {2, 1, "holes.1"}, {2, 0, nullptr},  {3, 1, nullptr}, {4, 0, nullptr},
  };
  for (const auto& c : cases) {
    const CPolyMaterial* found = data->FindMaterial(c.material, c.sub);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.material << "/" << c.sub;
    } else {
      ASSERT_NE(found, nullptr) << c.material << "/" << c.sub;
      EXPECT_EQ(found->name, c.expected);
    }
  }
}

// Removal goes by address and reaches nested children. A child leaves a null slot behind so that
// its siblings keep their sub indices, which mesh data refers to: with child 0 gone, sub 1 still
// finds "a.1".
TEST(MaterialTest, RemoveMaterialUnmapsTopLevelAndEmptiesChildSlots) {
  polydatatest::PolyDataRef data;
  data->Materials()[0] = Material("a", 2);
  data->Materials()[1000] = Material("atlas");
  data->Materials()[0]->children[1]->children.push_back(Material("deep"));
  const CPolyMaterial* deep = data->Materials()[0]->children[1]->children[0].get();
  EXPECT_TRUE(data->RemoveMaterial(deep));
  EXPECT_EQ(data->Materials()[0]->children[1]->children.size(), 1u);
  EXPECT_EQ(data->Materials()[0]->children[1]->children[0], nullptr);
  EXPECT_TRUE(data->RemoveMaterial(data->Materials()[0]->children[0].get()));
  EXPECT_EQ(data->Materials()[0]->children[0], nullptr);
  EXPECT_EQ(data->FindMaterial(0, 0), nullptr);  // the first slot is the fallback
  EXPECT_EQ(data->FindMaterial(0, 1)->name, "a.1");
  EXPECT_TRUE(data->RemoveMaterial(data->Materials()[1000].get()));
  EXPECT_EQ(data->MaterialCount(), 1);
  const CPolyMaterial stranger;
  EXPECT_FALSE(data->RemoveMaterial(&stranger));
  EXPECT_EQ(data->MaterialName(0), "a");
  EXPECT_EQ(data->MaterialName(1), "");
}

// A material takes 13 lines: its name, then three blocks of width, height, alpha flag and file
// name. A block without a texture is four empty lines, hence 12 for Body and 8 for Skin, which
// fills one block. A child has ">" before its name, and directories are cut from file names.
TEST(MaterialTest, InfoTextOfBodyWithSkin) {
  polydatatest::PolyDataRef data;
  data->Materials()[0] = Material("Body", 1);
  CPolyMaterial& skin = *data->Materials()[0]->children[0];
  skin.name = "Skin";
  skin.SetBaseTexture(Entry("chara\\skin.png", 256, 128));
  EXPECT_EQ(
      data->GetMaterialInfoText(),
      "Body\n" + std::string(12, '\n') + ">Skin\n256\n128\n0\nskin.png\n" + std::string(8, '\n'));
}

// The blocks run base, second, normal, so glass, which has no base texture, begins with four empty
// lines. Index 2 is listed before 1000 although it was added later.
TEST(MaterialTest, InfoTextBlocksInOrderAndMaterialsByIndex) {
  polydatatest::PolyDataRef data;
  data->Materials()[1000] = Material("Combine(0) Numof(2)");
  data->Materials()[1000]->SetBaseTexture(Entry("Combine(0) Numof(2)", 1024, 512, true));
  data->Materials()[2] = Material("glass");
  data->Materials()[2]->second_texture = Entry("x\\second.png", 64, 32);
  data->Materials()[2]->normal_texture = Entry("x\\y\\normal.png", 16, 8, true);
  EXPECT_EQ(data->GetMaterialInfoText(),
            "glass\n\n\n\n\n64\n32\n0\nsecond.png\n16\n8\n1\nnormal.png\n"
            "Combine(0) Numof(2)\n1024\n512\n1\nCombine(0) Numof(2)\n\n\n\n\n\n\n\n\n");
}

TEST(MaterialTest, TextureMemoryCountsEachEntryOnce) {
  polydatatest::PolyDataRef data;
  CTextureCacheEntry* shared = Entry("s.png", 256, 256);
  data->Materials()[0] = Material("a", 1);
  data->Materials()[1] = Material("b");
  // Two materials will hold this entry, and each needs a reference of its own.
  shared->AddRef();
  data->Materials()[0]->children[0]->SetBaseTexture(shared);
  data->Materials()[1]->SetBaseTexture(shared);
  // The sums are width x height x 6: 256 x 256 x 6 = 393216 for the shared entry, counted once,
  // and 128 x 64 x 6 = 49152 for the next.
  EXPECT_EQ(data->GetTextureMemorySize(), 393216);
  data->Materials()[1]->second_texture = Entry("t.png", 128, 64);
  EXPECT_EQ(data->GetTextureMemorySize(), 393216 + 49152);
  data->Materials()[2] = Material("c");
  data->Materials()[2]->second_texture = new CTextureCacheEntry();  // no surface
  EXPECT_EQ(data->GetTextureMemorySize(), 393216 + 49152);
}

}  // namespace
