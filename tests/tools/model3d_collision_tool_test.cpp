// zorna-tool model3d height|detect|move: a model with a "collision" floor and a
// height-detection floor (set by its ".opr" text) above it, answered as a scene
// instance answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/pol_writer.h"

namespace model3d_collision_tool_test {
namespace {

using tooltest::RunTool;

// A 100 x 100 inch square (2.54 m) at height y inches, two faces over four
// vertices; the file lists the corners the other way round, as models do.
tools::PolWriterMesh Floor(const std::string& name, uint32_t material, float y) {
  tools::PolWriterMesh mesh;
  mesh.name = name;
  mesh.material = material;
  mesh.uv_blocks[0] = {{0.5f, 0.5f}};
  mesh.vertices = {{0, y, 0, {}}, {0, y, 100, {}}, {100, y, 0, {}}, {100, y, 100, {}}};
  for (const auto& corners : {std::vector<uint32_t>{2, 1, 0}, std::vector<uint32_t>{3, 1, 2}}) {
    tools::PolWriterPolygon p;
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = corners[k];
      p.normal[k][1] = 1.0f;
    }
    mesh.polygons.push_back(p);
  }
  return mesh;
}

class Model3dCollisionToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::PolWriterModel model;
    model.materials = {{"ground", {}, 0, {}}, {"top", {}, 0, {}}};
    model.meshes = {Floor("collision", 0, 50), Floor("roof", 1, 100)};
    const std::vector<uint8_t> pol = tools::WritePOL(model);
    folder_.Write("stage/stage.pol", std::string(pol.begin(), pol.end()));
    folder_.Write("stage/stage.opr", "Mesh = \"roof\" HeightDetection = true\n");
    model.meshes = {Floor("ground", 0, 50)};
    const std::vector<uint8_t> plain = tools::WritePOL(model);
    folder_.Write("plain/plain.pol", std::string(plain.begin(), plain.end()));
  }

  testsupport::TempFolder folder_;
};

TEST_F(Model3dCollisionToolTest, Answers) {
  const std::string game = folder_.path().string();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"height", "stage", "0.5", "0.5"}, "1.270000\n"},
      {{"height", "stage", "5", "5"}, "0.000000\n"},
      {{"height", "plain", "0.5", "0.5"}, "0.000000\n"},  // no "collision" mesh
      {{"detect", "stage", "0.5", "0.5"}, "2.540000\n"},
      {{"detect", "stage", "5", "-5"}, "none\n"},
      {{"detect", "plain", "0.5", "0.5"}, "none\n"},  // no height-detection mesh
      // Out through the wall at x = 2.54: stopped 0.25 inside.
      {{"move", "stage", "0.5", "0", "1.27", "4", "0", "1.27", "0.25"},
       "2.290000 1.270000 1.270000\n"},
      // In from outside: the edge is crossed the other way, the circle ends inside.
      {{"move", "stage", "-1", "0", "1", "1", "0", "1", "0.25"}, "0.250000 1.270000 1.000000\n"},
      {{"move", "stage", "1", "0", "1", "1.5", "0", "1.5", "0.25"}, "1.500000 1.270000 1.500000\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"model3d", c.args[0], "--game", game};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const tooltest::Outcome got = RunTool(tools::Model3d, args);
    EXPECT_EQ(got.rc, 0) << c.args[0] << " " << got.err;
    EXPECT_EQ(got.out, c.out) << c.args[0] << " " << c.args[2];
    EXPECT_EQ(got.err, "");
  }
  tooltest::ExpectOutcomes(
      tools::Model3d,
      {
          {{"model3d", "move", "--game", game, "stage", "1", "2", "3", "4", "5", "6"},
           2,
           "zorna-tool model3d: move takes 7 numbers"},
          {{"model3d", "height", "--game", game, "stage", "1"},
           2,
           "zorna-tool model3d: height takes 2 numbers"},
          {{"model3d", "detect", "--game", game, "none", "1", "2"},
           1,
           "zorna-tool model3d: none: no file none\\none.pol"},
      });
}

}  // namespace
}  // namespace model3d_collision_tool_test
