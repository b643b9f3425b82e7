/*
 * Checks the poly data that the engine builds from a POL model, a property text and texture files.
 * The first tests fill positions, meshes and bones by hand and compare the statistics text. The
 * others write a model with the POL writer, put PNG files into a temporary game folder and run the
 * whole load through a real resource manager and texture cache. They then look at materials, bones
 * and meshes, and at the engine messages collected on the way. Messages pile up until they are
 * taken, so a test takes them after each load it judges.
 */
#include "engine3d/model/poly_data.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/texture_cache.h"
#include "formats/cg/decode_cg.h"
#include "graphics/surface/surface_factory.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/engine3d/resource/texture_test_surfaces.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

namespace msg = messages::engine3d;
using harroengine::CPolyMesh;
using harroengine::CPolyTriangle;

// Lets the expected texts stand here in UTF-8 while the engine's text is Shift-JIS. The check is
// an EXPECT because an ASSERT cannot return from a function that has a result.
std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out));
  return out;
}

// All three corners get the same UV, with u inside 0 to 1, which is why the texts below expect
// UVWrap(0).
CPolyTriangle Triangle(int a, int b, int c, float u) {
  CPolyTriangle t;
  const int corners[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    t.corners[k].position_index = corners[k];
    t.corners[k].uv[0] = {u, 0.5f};
  }
  return t;
}

TEST(PolyDataInfoTest, BoxStatistics) {
  polydatatest::PolyDataRef data;
  data->Positions().resize(8);
  // The second number of the text is the count of vertex keys, so 12 here must not be mixed up
  // with the 8 positions.
  data->VertexKeys().resize(12);
  CPolyMesh& box = data.AddMesh("box");
  // The modulo keeps the corners within the 8 positions: triangle 7 uses 7, 0 and 1.
  for (int i = 0; i < 12; ++i)
    box.triangles.push_back(Triangle(i % 8, (i + 1) % 8, (i + 2) % 8, 0.25f));
  EXPECT_EQ(data->GetInfoText(),
            Sjis("頂点数 = 8\n法線数 = 12\nボーン数 = 0\n\nオブジェクト数 = 1\n"
                 "[  0] \"box\" 統合(0)\n"
                 "    Mat( 0,  0), Alpha(0), Sprite(0), UVWrap(0), 使用ボーン数 =   0, "
                 "ポリゴン数 =   12\n"));
}

// The corners of mesh a reach the bone lists {3, 1}, {1} and {7, 3, -1}. Each value counts once
// and -1 counts too, giving 4; bone 9 stays out because no corner uses position 3.
TEST(PolyDataInfoTest, EmptySlotsAndDistinctBonesOfTheCorners) {
  polydatatest::PolyDataRef data;
  data->Positions().resize(4);
  data->Positions()[0].bone_indices = {3, 1};
  data->Positions()[1].bone_indices = {1};
  data->Positions()[2].bone_indices = {7, 3, -1};
  data->Positions()[3].bone_indices = {9};  // used by no corner
  data->Bones().resize(10);
  // The reference stays valid while more meshes are added, since the list holds pointers and the
  // mesh itself does not move. Alpha(1) in the text comes from the name, while the sprite flag is
  // set by hand.
  CPolyMesh& a = data.AddMesh("a(alpha)", 1000, 0);
  a.triangles.push_back(Triangle(0, 1, 2, 0.5f));
  a.merge_count = 12;
  a.sprite = true;
  // An empty slot keeps its number, prints as a bare index and still counts among the 3 objects.
  data->Meshes().push_back(nullptr);
  CPolyMesh& b = data.AddMesh("b", 12, 3);
  b.triangles.push_back(Triangle(1, 1, 1, 0.5f));
  EXPECT_EQ(data->GetInfoText(),
            Sjis("頂点数 = 4\n法線数 = 0\nボーン数 = 10\n\nオブジェクト数 = 3\n"
                 "[  0] \"a(alpha)\" 統合(12)\n"
                 "    Mat(1000,  0), Alpha(1), Sprite(1), UVWrap(0), 使用ボーン数 =   4, "
                 "ポリゴン数 =    1\n"
                 "[  1]\n"
                 "[  2] \"b\" 統合(0)\n"
                 "    Mat(12,  3), Alpha(0), Sprite(0), UVWrap(0), 使用ボーン数 =   1, "
                 "ポリゴン数 =    1\n"));
}

// Loads through the texture cache of a game folder with loose files (debug mode).
class PolyDataLoadTest : public resourcetest::ResourceTest {
 protected:
  // The order matters: the CG decoder takes both surface factories, and the manager takes the
  // decoder. Cache and manager then learn of each other, and messages from the setup are thrown
  // away so that tests start with none.
  void SetUp() override {
    ResourceTest::SetUp();
    platform::SetTranscriptToStderr(false);
    harroengine::SetEngineMainThread();
    harroengine::SetEngineErrorsImmediate(true);
    ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
    ASSERT_TRUE(decodecg::CreateDecodeCG(
        surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
        surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)));
    manager_ = MakeManager(true, &factory_, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid));
    cache_.SetResourceManager(manager_.get());
    manager_->SetTextureCache(&cache_);
    TakeMessages();
  }
  void TearDown() override {
    // The model goes first because it was made with a pointer to the cache, and the cache is
    // emptied while its manager still exists. The decoder goes before the surface factories it was
    // given.
    data_.reset();
    cache_.Purge();
    manager_.reset();
    decodecg::DestroyDecodeCG();
    surfacefactory::DestroySurfaceFactories();
    platform::SetTranscriptToStderr(true);
    ResourceTest::TearDown();
  }

  // Writes a one-colour image of three bytes per pixel under a plain name, then moves it to its
  // place. The target folder has to exist before the rename.
  void WritePng(const std::string& relative, int width, int height) {
    const std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3, 0x40);
    const auto path = game_.path() / "written.png";
    ASSERT_TRUE(tools::WritePngFile(path.string(), width, height, rows.data(), false));
    std::filesystem::create_directories((game_.path() / relative).parent_path());
    std::filesystem::rename(path, game_.path() / relative);
  }

  // Each call replaces the poly data of the call before. The path given to Load makes chara\body
  // the model's folder, which is where the tests put their textures.
  bool Load(const tools::PolWriterModel& model, std::string_view opr = {}) {
    data_ = std::make_unique<polydatatest::PolyDataRef>(&cache_);
    const std::vector<uint8_t> pol = tools::WritePOL(model);
    EXPECT_FALSE(pol.empty());
    const auto* text = reinterpret_cast<const uint8_t*>(opr.data());
    return (*data_)->Load({pol, {text, opr.size()}, "chara\\body\\body.pol", &factory_, nullptr});
  }

  // Declared first and so destroyed last, after the manager that holds its address.
  testsupport::CountingFactory factory_;
  std::unique_ptr<harroengine::CResourceManager> manager_;
  harroengine::CTextureCache cache_;
  std::unique_ptr<polydatatest::PolyDataRef> data_;
};

tools::PolWriterMaterial Textured(const char* name, std::vector<tools::PolWriterTexture> textures,
                                  std::vector<tools::PolWriterMaterial> children = {}) {
  return tools::PolWriterMaterial{name, std::move(textures), 0, std::move(children)};
}

TEST_F(PolyDataLoadTest, MaterialsLoadTheirTexturesFromTheModelFolder) {
  WritePng("chara/body/skin.png", 256, 128);
  WritePng("chara/body/first.png", 8, 8);
  WritePng("chara/body/sub/second.png", 16, 16);
  WritePng("chara/body/n.png", 32, 32);
  WritePng("chara/body/h.png", 32, 32);
  tools::PolWriterModel model;
  // The files missing.png, absent.png and other.png do not exist. The load still succeeds without
  // a message, which shows that these entries are not loaded at all.
  model.materials = {
      Textured("Body", {}, {Textured("Skin", {{"skin.png", 1}})}),
      // The alpha map alone gives no base texture; of two base textures the first counts.
      Textured("alpha only", {{"missing.png", 6}}),
      Textured("two", {{"first.png", 1}, {"absent.png", 1}, {"sub\\second.png", 7}}),
      Textured("normal", {{"n.png", 8}, {"h.png", 11}, {"other.png", 3}}),
  };
  ASSERT_TRUE(Load(model));
  EXPECT_TRUE(TakeMessages().empty());
  harroengine::CPolyData& data = *data_->data;
  EXPECT_EQ(data.MaterialCount(), 4);
  EXPECT_EQ(data.MaterialName(2), "two");
  const std::string info = data.GetMaterialInfoText();
  // Body has no texture of its own, so its lines are blank; its child follows with a leading > and
  // its size. Just this beginning of the text is compared.
  const std::string body = "Body\n" + std::string(12, '\n') + ">Skin\n256\n128\n0\nskin.png\n";
  EXPECT_EQ(info.substr(0, body.size()), body);
  EXPECT_TRUE(data.FindMaterial(1, 0)->base_textures.empty());
  const harroengine::CPolyMaterial& two = *data.FindMaterial(2, 0);
  ASSERT_EQ(two.base_textures.size(), 1u);
  EXPECT_EQ(two.base_textures[0]->Name(), "chara\\body\\first.png");
  ASSERT_NE(two.second_texture, nullptr);
  EXPECT_EQ(two.second_texture->Name(), "chara\\body\\sub\\second.png");
  const harroengine::CPolyMaterial& normal = *data.FindMaterial(3, 0);
  ASSERT_NE(normal.normal_texture, nullptr);
  EXPECT_TRUE(normal.normal_texture->HasHeightInAlpha());
  // The sizes add up to 34112 pixels, times 6 gives 204672. h.png has no term of its own: the
  // height goes into the normal map's alpha.
  EXPECT_EQ(data.GetTextureMemorySize(), (256 * 128 + 8 * 8 + 16 * 16 + 32 * 32) * 6);
}

TEST_F(PolyDataLoadTest, AMissingTextureFailsTheLoad) {
  WritePng("chara/body/skin.png", 4, 4);
  // Base textures, also those of a child material, must give exactly this message. For kinds 7 and
  // 8 an empty list means that the load must fail but its messages are not compared.
  const struct {
    tools::PolWriterMaterial material;
    std::vector<std::string> messages;
  } cases[] = {
      {Textured("m", {{"gone.png", 1}}),
       {common::FormatString(msg::kTextureLoadFailed, "chara/body/gone.png")}},
      {Textured("m", {}, {Textured("c", {{"gone.png", 1}})}),
       {common::FormatString(msg::kTextureLoadFailed, "chara/body/gone.png")}},
      {Textured("m", {{"skin.png", 1}, {"gone.png", 7}}), {}},
      {Textured("m", {{"gone.png", 8}}), {}},
  };
  for (const auto& c : cases) {
    tools::PolWriterModel model;
    model.materials = {c.material};
    EXPECT_FALSE(Load(model));
    std::vector<std::string> messages = TakeMessages();
    // What the texture cache itself says of a missing file is its own business.
    if (c.messages.empty()) messages.clear();
    EXPECT_EQ(messages, c.messages);
  }
}

TEST_F(PolyDataLoadTest, APropertyTextErrorStillLoadsTheModel) {
  tools::PolWriterModel model;
  model.materials = {Textured("m", {})};
  EXPECT_TRUE(Load(model, "ZWrite = "));
  // One missing value is reported three times, from the value out to the whole text, yet the load
  // returns true.
  EXPECT_EQ(TakeMessages(),
            (std::vector<std::string>{msg::kPrpValueFailed, msg::kPrpDefinitionFailed,
                                      msg::kPrpParseFailed}));
  EXPECT_TRUE(Load(model, "Unknown = 1"));
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{common::FormatString(msg::kPrpUnknownDefinition, "Unknown")});
  EXPECT_TRUE(Load(model));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(PolyDataLoadTest, BonesTakeTheirParentsByIdAndMetres) {
  tools::PolWriterModel model;
  // The numbers after the name are the bone's id, its parent's id and its position. No bone has
  // the id 12345, so root has no parent; child names id 7 and must get index 0, the place of root
  // in the list.
  tools::PolWriterBone root{"root", 7, 12345, 100.0f, 0.0f, -50.0f};
  tools::PolWriterBone child{"child", 3, 7, 0.0f, 10.0f, 0.0f};
  child.rotation_w = 0.5f;
  child.rotation_x = 0.1f;
  child.rotation_y = 0.2f;
  child.rotation_z = 0.3f;
  model.bones = {root, child};
  ASSERT_TRUE(Load(model));
  const auto& bones = (*data_)->Bones();
  ASSERT_EQ(bones.size(), 2u);
  EXPECT_EQ(bones[0].name, "root");
  EXPECT_EQ(bones[0].parent_index, -1);
  // 100 * 0.0254 = 2.54. The rotation is not scaled.
  EXPECT_FLOAT_EQ(bones[0].position.x, 2.54f);
  EXPECT_FLOAT_EQ(bones[0].position.z, -1.27f);
  EXPECT_EQ(bones[1].parent_index, 0);
  EXPECT_FLOAT_EQ(bones[1].position.y, 0.254f);
  EXPECT_EQ(bones[1].rotation.w, 0.5f);
  EXPECT_EQ(bones[1].rotation.x, 0.1f);
  EXPECT_EQ(bones[1].rotation.z, 0.3f);
  EXPECT_EQ((*data_)->HeightGrid(), nullptr);
  EXPECT_EQ((*data_)->PolFileName(), "chara\\body\\body.pol");
  EXPECT_EQ((*data_)->ModelFolder(), "chara\\body");
}

TEST_F(PolyDataLoadTest, BoxStatisticsAfterTheWholeLoad) {
  ASSERT_TRUE(Load(polydatatest::BoxModel()));
  EXPECT_EQ((*data_)->GetInfoText(),
            Sjis("頂点数 = 8\n法線数 = 12\nボーン数 = 0\n\nオブジェクト数 = 1\n"
                 "[  0] \"box\" 統合(0)\n"
                 "    Mat( 0,  0), Alpha(0), Sprite(0), UVWrap(0), 使用ボーン数 =   0, "
                 "ポリゴン数 =   12\n"));
  EXPECT_EQ((*data_)->TriangleCount(), 12);
  // A second load into the same poly data starts from nothing.
  const std::vector<uint8_t> pol = tools::WritePOL(polydatatest::BoxModel());
  const std::string opr = "Mesh = \"box\" HeightDetection = true";
  ASSERT_TRUE((*data_)->Load({pol,
                              {reinterpret_cast<const uint8_t*>(opr.data()), opr.size()},
                              "box\\box.pol",
                              &factory_,
                              nullptr}));
  // Had the second load added to the first, these would be 16 positions, 24 keys, 24 triangles and
  // 2 meshes.
  EXPECT_EQ((*data_)->Positions().size(), 8u);
  EXPECT_EQ((*data_)->VertexKeys().size(), 12u);
  EXPECT_EQ((*data_)->TriangleCount(), 12);
  ASSERT_EQ((*data_)->Meshes().size(), 1u);
  EXPECT_TRUE((*data_)->Meshes()[0]->height_detection);
  EXPECT_FALSE((*data_)->HeightGridBuilt());  // made without a grid maker
}

TEST_F(PolyDataLoadTest, ABrokenPolFailsWithoutMessages) {
  // Built by hand because the Load helper takes a writer model, which cannot express a file that
  // breaks off after eight bytes.
  data_ = std::make_unique<polydatatest::PolyDataRef>(&cache_);
  const uint8_t bytes[] = {'P', 'O', 'L', 0, 9, 0, 0, 0};
  EXPECT_FALSE((*data_)->Load({bytes, {}, "m\\m.pol", &factory_, nullptr}));
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
