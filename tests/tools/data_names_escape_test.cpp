// Names the tools print from 3D data (meshes, bones, emitters, textures, the model
// statistics, the engine's messages that quote them) reach the terminal with their
// control bytes as \xNN: a name holding "ESC ] 0 ; ... BEL" must not retitle it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace data_names_escape_test {
namespace {

using tooltest::RunTool;

// A name that sets the terminal's title, and how it must be printed.
const std::string kHostile = "a\x1B]0;x\x07z";
const std::string kEscaped = "a\\x1B]0;x\\x07z";

class DataNamesEscapeTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTranscriptToStderr(false); }
  void TearDown() override { platform::SetTranscriptToStderr(true); }
  std::string Game() const { return folder_.path().string(); }
  testsupport::TempFolder folder_;
};

// Every byte a terminal takes as a control is gone from `text`.
bool Clean(const std::string& text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
  return true;
}

TEST_F(DataNamesEscapeTest, EveryToolPrintsNamesFromDataEscaped) {
  tools::PolWriterModel model;
  tools::PolWriterMaterial plain{kHostile, {{kHostile + ".png", 1}}, 0, {}};
  model.materials = {plain};
  tools::PolWriterMesh mesh;
  mesh.name = kHostile;
  mesh.vertices.resize(3);
  mesh.uv_blocks[0] = {{0.0f, 0.0f}};
  mesh.polygons.resize(1);
  model.meshes.push_back(mesh);
  const std::vector<uint8_t> pol = tools::WritePOL(model);
  const std::string polPath =
      folder_.Write("m/m.pol", std::string(pol.begin(), pol.end())).string();
  tools::PolWriterModel untextured = model;
  untextured.materials[0].textures.clear();
  const std::vector<uint8_t> bare = tools::WritePOL(untextured);
  folder_.Write("bare/bare.pol", std::string(bare.begin(), bare.end()));

  tools::MotWriterImage motion;
  motion.bones.push_back({kHostile, 1, -1, {{}}});
  const std::vector<uint8_t> mot = tools::WriteMot(motion);
  const std::string motPath = folder_.Write("m.mot", std::string(mot.begin(), mot.end())).string();
  const std::string fxPath =
      folder_.Write("fx.3de", platform::Utf8ToSjisLossy("オブジェクト \"" + kHostile + "\" = { }"))
          .string();

  const struct {
    const char* what;
    int (*command)(int, char**);
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {"pol info: the mesh", tools::Pol, {"pol", "info", polPath}, 0},
      {"mot info: the bone", tools::Mot, {"mot", "info", motPath}, 0},
      {"mot pose: the bone", tools::Mot, {"mot", "pose", motPath, "0"}, 0},
      {"3de info: the emitter", tools::Effect3de, {"3de", "info", fxPath}, 0},
      {"model3d info: the mesh and the material",
       tools::Model3d,
       {"model3d", "info", "--game", Game(), "bare"},
       0},
      {"model3d: the message naming the missing texture",
       tools::Model3d,
       {"model3d", "info", "--game", Game(), "m"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tooltest::Outcome outcome = RunTool(c.command, c.args);
    EXPECT_EQ(outcome.rc, c.rc) << outcome.err;
    EXPECT_TRUE(Clean(outcome.out)) << outcome.out;
    EXPECT_TRUE(Clean(outcome.err)) << outcome.err;
    const std::string& shown = c.rc == 0 ? outcome.out : outcome.err;
    EXPECT_NE(shown.find(kEscaped), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace data_names_escape_test
