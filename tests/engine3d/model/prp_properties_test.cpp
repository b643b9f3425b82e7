/*
 * Runs property texts through ApplyProperties on meshes added by name, then checks the returned
 * result, the fields of each mesh and the reported messages. The table test keeps a second set of
 * meshes as the expectation: it changes that set by hand and compares both as text, so a change to
 * a mesh that was not selected fails as well as a missing one. Texts that are refused with a
 * message have their own table, and the last test bounds the time of a long text. In all of them
 * the definitions act in text order on the current selection, which starts as all meshes.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/model/poly_data.h"
#include "tests/engine3d/engine_error_fixture.h"
#include "tests/engine3d/load_time.h"
#include "tests/engine3d/model/poly_data_fixture.h"

namespace {

namespace msg = messages::engine3d;
using harroengine::CPolyMesh;

class PrpPropertiesTest : public testsupport::EngineErrorTest {};

// The fields a property text sets, as one line, so a case states the whole outcome
// of every mesh.
std::string Describe(const CPolyMesh& m) {
  return common::FormatString(
      "%s shadow=%d z=%d par=%g rel=%g scroll=%g,%g specular=%g,%g,%g,%g power=%g hd=%d blend=%d "
      "comb=%d sky=%d",
      m.name.c_str(), m.draw_shadow, m.z_write, m.parallax_scale, m.relief_scale, m.uv_scroll_u,
      m.uv_scroll_v, m.specular_color.x, m.specular_color.y, m.specular_color.z, m.specular_color.w,
      m.specular_power, m.height_detection, m.blend_mode, m.combinable, m.sky_dome);
}

// The positions in a case's mesh list index this array. Two meshes share the name Body, so a
// selection by name must take both. "arm" is part of two names and the whole of none, so MeshPart
// finds positions 2 and 3 where Mesh finds nothing.
constexpr const char* kNames[] = {"Body", "Body", "arm_L", "leftarm", "Head"};

TEST_F(PrpPropertiesTest, DefinitionsReachTheSelectedMeshes) {
  // What a case changes: mesh positions and the change on each of them.
  using Change = std::function<void(CPolyMesh&)>;
  const struct {
    const char* text;
    bool result;
    std::vector<int> meshes;
    // May be null only where the mesh list is empty: the loop calls it once for each listed
    // position, and calling an empty std::function throws.
    Change change;
  } cases[] = {
      {"", true, {}, nullptr},
      {"Mesh = \"Body\" ZWrite = false", true, {0, 1}, [](CPolyMesh& m) { m.z_write = false; }},
      {"MeshPart = \"arm\" DrawShadow = false",
       true,
       {2, 3},
       [](CPolyMesh& m) { m.draw_shadow = false; }},
      {"Mesh = \"arm\" DrawShadow = false", true, {}, nullptr},
      {"Mesh = (\"Head\", 5) SkyDome = true", true, {4}, [](CPolyMesh& m) { m.sky_dome = true; }},
      {"Mesh = \"Body\" ZWrite = false Mesh = \"\" SkyDome = true",
       true,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) {
         // ZWrite acted while only the two Body meshes were selected; the second selection then
         // widens to all five for SkyDome. So positions 0 and 1 lose z_write and positions 2 to 4
         // keep it.
         m.z_write = m.name != "Body";
         m.sky_dome = true;
       }},
      {"UVScroll = (0.5, 0)", true, {0, 1, 2, 3, 4}, [](CPolyMesh& m) { m.uv_scroll_u = 0.5f; }},
      {"UVScroll = (1, -2)",
       true,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) {
         m.uv_scroll_u = 1.0f;
         m.uv_scroll_v = -2.0f;
       }},
      {"DrawShadow = (false)", true, {0, 1, 2, 3, 4}, [](CPolyMesh& m) { m.draw_shadow = false; }},
      {"MeshPart = \"Head\" SpecularColor = (1, 0.5, 0.5)",
       true,
       {4},
       [](CPolyMesh& m) {
         // Three numbers are enough for the colour; w ends as 1.
         m.specular_color = {1.0f, 0.5f, 0.5f, 1.0f};
       }},
      {"Mesh = \"Head\" SpecularPower = 8 ParallaxScale = 0.25 ReliefScale = (2)",
       true,
       {4},
       [](CPolyMesh& m) {
         // A single value may stand bare, as 8, or in parentheses, as (2).
         m.specular_power = 8.0f;
         m.parallax_scale = 0.25f;
         m.relief_scale = 2.0f;
       }},
      {"Mesh = \"Head\" HeightDetection = true MeshCombinable = false BlendMode = Add",
       true,
       {4},
       [](CPolyMesh& m) {
         m.height_detection = true;
         m.combinable = false;
         // The word Add gives 1. Words are case-sensitive: in the next case "add" leaves the blend
         // mode alone, and "True" reads as false, so z_write goes off there.
         m.blend_mode = 1;
       }},
      {"BlendMode = add ZWrite = True HeightDetection = yes",
       true,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) { m.z_write = false; }},
      {"Edge = 3 EdgeSize = (1, 2) EdgeColor = x", true, {}, nullptr},
      {"DrawShadow = false DrawShadow = true", true, {}, nullptr},
      // Wrong count or type: a silent stop, the definitions before it stay.
      {"ZWrite = false UVScroll = 0.5 DrawShadow = false",
       false,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) { m.z_write = false; }},
      {"ZWrite = false SpecularColor = (1, 0.5) SkyDome = true",
       false,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) { m.z_write = false; }},
      {"ZWrite = false Mesh = 3 SkyDome = true",
       false,
       {0, 1, 2, 3, 4},
       [](CPolyMesh& m) { m.z_write = false; }},
      {"SpecularPower = x", false, {}, nullptr},
      {"DrawShadow = \"false\"", false, {}, nullptr},
      {"ZWrite = (false, true)", false, {}, nullptr},
  };
  for (const auto& c : cases) {
    // Fresh meshes for each case, since a definition left over from an earlier text would hide a
    // failure.
    polydatatest::PolyDataRef data;
    polydatatest::PolyDataRef expected;
    for (const char* name : kNames) {
      data.AddMesh(name);
      expected.AddMesh(name);
    }
    for (int i : c.meshes) c.change(*expected->Meshes()[static_cast<size_t>(i)]);
    // The result is false when a definition stops the text, even though the definitions before it
    // have been applied.
    EXPECT_EQ(data->ApplyProperties(c.text), c.result) << c.text;
    for (size_t i = 0; i < std::size(kNames); ++i)
      EXPECT_EQ(Describe(*data->Meshes()[i]), Describe(*expected->Meshes()[i])) << c.text;
    // No message is expected for the false results either. That sets these stops apart from the
    // refusals in the next test.
    EXPECT_TRUE(TakeMessages().empty()) << c.text;
  }
}

// Two kinds of refusal. A text that does not parse applies nothing, so the ZWrite ahead of the
// broken UVScroll has no effect. An unknown name is met only while applying, so the ZWrite ahead
// of Shine stays and the SkyDome after it is not reached.
TEST_F(PrpPropertiesTest, RefusedTextsReportAndStop) {
  const struct {
    const char* text;
    // In the order reported, from the innermost fault outwards: the value, then the definition,
    // then the whole text.
    std::vector<std::string> messages;
    bool zWriteOff;  // the definition before the failure applied
  } cases[] = {
      {"DrawShadow true", {msg::kPrpEqualsMissing, msg::kPrpParseFailed}, false},
      {"ZWrite = false UVScroll = ",
       {msg::kPrpValueFailed, msg::kPrpDefinitionFailed, msg::kPrpParseFailed},
       false},
      {"ZWrite = false Shine = 1 SkyDome = true",
       {common::FormatString(msg::kPrpUnknownDefinition, "Shine")},
       true},
      {"ZWrite = false drawshadow = false",
       {common::FormatString(msg::kPrpUnknownDefinition, "drawshadow")},
       true},
  };
  for (const auto& c : cases) {
    polydatatest::PolyDataRef data;
    CPolyMesh& mesh = data.AddMesh("Body");
    EXPECT_FALSE(data->ApplyProperties(c.text)) << c.text;
    EXPECT_EQ(TakeMessages(), c.messages) << c.text;
    EXPECT_EQ(mesh.z_write, !c.zWriteOff) << c.text;
    EXPECT_FALSE(mesh.sky_dome) << c.text;
  }
}

// 50,000 definitions over 4,000 meshes: the meshes are searched again at each of the
// three selections, not at each definition (which took 200 million name tests).
TEST_F(PrpPropertiesTest, ALongTextOverManyMeshesAppliesInTime) {
  polydatatest::PolyDataRef data;
  for (int i = 0; i < 4000; ++i) data.AddMesh("m" + std::to_string(i));
  // This selection holds for all 50,000 definitions that follow, so m7 alone may lose z_write. The
  // Edge lines change none of the fields checked below.
  std::string text = "Mesh = \"m7\"\n";
  for (int i = 0; i < 50000; ++i) text += i % 2 == 0 ? "ZWrite = false\n" : "Edge = 1\n";
  // The name part selects m12, m120 to m129 and m1200 to m1299, 111 meshes; the whole name m3999
  // selects one.
  text += "MeshPart = \"m12\" SkyDome = true Mesh = \"m3999\" DrawShadow = false";
  bool applied = false;
  EXPECT_LT(testsupport::ThreadSecondsOf([&] { applied = data->ApplyProperties(text); }), 1.0);
  EXPECT_TRUE(applied);
  for (int i = 0; i < 4000; ++i) {
    const CPolyMesh& m = *data->Meshes()[static_cast<size_t>(i)];
    const std::string name = "m" + std::to_string(i);
    EXPECT_EQ(m.z_write, i != 7) << i;
    EXPECT_EQ(m.sky_dome, name.find("m12") != std::string::npos) << i;
    EXPECT_EQ(m.draw_shadow, i != 3999) << i;
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
