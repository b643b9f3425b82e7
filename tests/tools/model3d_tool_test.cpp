// zorna-tool model3d: a model read from loose files or the 3D archive, its
// statistics and material texts in UTF-8, and models that do not load ending in
// the engine's messages and one line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/engine3d/model/poly_data_fixture.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/png_writer.h"
#include "tools/writers/pol_writer.h"

namespace model3d_tool_test {
namespace {

using tooltest::RunTool;

// Runs zorna-tool model3d on models built in the test and compares the statistics it prints and
// the ways it fails. BodyModel and Png return bytes, which folder_ stores where the engine looks:
// a model's folder, holding a .pol named after the last part of the model's name, with its
// textures beside it. The archive test packs those same bytes into Data/3DData.red and expects the
// same text as from loose files. SetUp and TearDown switch where message boxes are echoed, so that
// stderr holds only what the command itself prints.
class Model3dToolTest : public ::testing::Test {
 protected:
  // As zorna-tool's main has it: boxes only in the transcript the command reads.
  void SetUp() override { platform::SetTranscriptToStderr(false); }
  // The switch is not part of the fixture, so it is put back for tests that run later in the same
  // process.
  void TearDown() override { platform::SetTranscriptToStderr(true); }
  std::string Game() const { return folder_.path().string(); }

  // Makes the picture by way of a file, because WritePngFile takes a path, and removes that file
  // again so that the game folder holds only what the test puts there.
  std::string Png(int width, int height) {
    // Three bytes a pixel with no padding between rows: 256 by 128 needs 98304. The cast makes the
    // product a size_t from the start.
    const std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3, 0x80);
    const std::string path = (folder_.path() / "made.png").string();
    // EXPECT, because a fatal assertion can only stand in a function that returns void.
    EXPECT_TRUE(tools::WritePngFile(path, width, height, rows.data(), false));
    std::string bytes = folder_.Read("made.png");
    std::filesystem::remove(path);
    return bytes;
  }

  // Body with the child Skin, whose base texture is skin.png.
  std::string BodyModel() {
    tools::PolWriterModel model;
    tools::PolWriterMaterial skin{"Skin", {{"skin.png", 1}}, 0, {}};
    model.materials = {tools::PolWriterMaterial{"Body", {}, 1, {skin}}};
    const std::vector<uint8_t> pol = tools::WritePOL(model);
    return std::string(pol.begin(), pol.end());
  }

  testsupport::TempFolder folder_;
};

// The model has materials but no meshes, hence the four zero counts. A material takes its name and
// twelve more lines, blank where there is nothing to tell; > marks a child, and 256 and 128 are
// the size of the PNG the test wrote. Blank lines count, since the text is compared whole.
const char kBodyInfo[] =
    "頂点数 = 0\n法線数 = 0\nボーン数 = 0\n\nオブジェクト数 = 0\n"
    "Body\n\n\n\n\n\n\n\n\n\n\n\n\n>Skin\n256\n128\n0\nskin.png\n\n\n\n\n\n\n\n\n";

TEST_F(Model3dToolTest, InfoFromLooseFilesAndFromTheArchive) {
  folder_.Write("chara/body/body.pol", BodyModel());
  folder_.Write("chara/body/skin.png", Png(256, 128));
  // Both separators must lead to the same model, also where the platform takes a backslash as an
  // ordinary character of a file name.
  for (const char* name : {"chara/body", "chara\\body"}) {
    const auto loose = RunTool(tools::Model3d, {"model3d", "info", "--game", Game(), name});
    EXPECT_EQ(loose.rc, 0) << loose.err;
    EXPECT_EQ(loose.out, kBodyInfo);
    EXPECT_EQ(loose.err, "");
  }
  const std::string pol = folder_.Read("chara/body/body.pol");
  const std::string png = folder_.Read("chara/body/skin.png");
  // With the loose files gone, only the archive can supply the model. They are read back first so
  // that it holds the very same bytes.
  std::filesystem::remove_all(folder_.path() / "chara");
  const std::vector<uint8_t> archive =
      tools::WriteEQX({{"chara\\body\\body.pol", std::vector<uint8_t>(pol.begin(), pol.end())},
                       {"chara\\body\\skin.png", std::vector<uint8_t>(png.begin(), png.end())}});
  folder_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
  // The name comes before --game here, so both orders of the arguments are covered.
  const auto packed = RunTool(tools::Model3d, {"model3d", "info", "chara/body", "--game", Game()});
  EXPECT_EQ(packed.rc, 0) << packed.err;
  EXPECT_EQ(packed.out, kBodyInfo);
}

// The game folder however it is spelt: through "." and "..", with a trailing
// separator, relative to the current folder. Before, a name going back up with ".."
// reached the engine as such and the model was not found.
TEST_F(Model3dToolTest, TheGameFolderIsFoundHoweverItIsSpelt) {
  folder_.Write("chara/body/body.pol", BodyModel());
  folder_.Write("chara/body/skin.png", Png(256, 128));
  const std::error_code none;
  std::error_code error;
  // The current folder belongs to the whole process, so it is kept here and put back after the
  // loop.
  const std::filesystem::path here = std::filesystem::current_path(error);
  std::filesystem::current_path(folder_.path() / "chara", error);
  ASSERT_EQ(error, none);
  // The last two spellings start from chara, the current folder: ".." is the game folder, and
  // "body/../.." goes down one step and up two to reach it. They are wrapped in std::string
  // because a braced list in a for loop needs one element type.
  for (const std::string& game : {Game() + "/chara/..", Game() + "/chara/body/../..",
                                  Game() + "/./", std::string(".."), std::string("body/../..")}) {
    const auto run = RunTool(tools::Model3d, {"model3d", "info", "--game", game, "chara/body"});
    EXPECT_EQ(run.rc, 0) << game << ": " << run.err;
    EXPECT_EQ(run.out, kBodyInfo) << game;
  }
  // The loop only uses EXPECT, so a failed spelling cannot skip this. It also has to come before
  // folder_ is removed, since Windows does not delete a folder that is some process's current one.
  std::filesystem::current_path(here, error);
}

// A number that is no finite one is a usage error, as in view3d, not a query at NaN.
TEST_F(Model3dToolTest, NumbersMustBeFinite) {
  const std::vector<uint8_t> pol = tools::WritePOL(polydatatest::BoxModel());
  folder_.Write("box/box.pol", std::string(pol.begin(), pol.end()));
  // The C library's number readers accept these words, so reading the number without an error is
  // not enough. The box itself is a good model, which leaves the number as the only reason for
  // exit code 2.
  for (const char* number : {"nan", "-nan", "inf", "-inf"}) {
    const auto run =
        RunTool(tools::Model3d, {"model3d", "height", "--game", Game(), "box", number, "0"});
    EXPECT_EQ(run.rc, 2) << number;
    EXPECT_EQ(run.out, "") << number;
  }
}

TEST_F(Model3dToolTest, BoxStatisticsByteForByte) {
  const std::vector<uint8_t> pol = tools::WritePOL(polydatatest::BoxModel());
  folder_.Write("box/box.pol", std::string(pol.begin(), pol.end()));
  const auto box = RunTool(tools::Model3d, {"model3d", "info", "--game", Game(), "box"});
  EXPECT_EQ(box.rc, 0) << box.err;
  // Eight corners and twelve triangles, two a side. The plain material has no texture, and its
  // twelve other lines are printed empty, not left out.
  EXPECT_EQ(
      box.out,
      "頂点数 = 8\n法線数 = 12\nボーン数 = 0\n\nオブジェクト数 = 1\n"
      "[  0] \"box\" 統合(0)\n"
      "    Mat( 0,  0), Alpha(0), Sprite(0), UVWrap(0), 使用ボーン数 =   0, ポリゴン数 =   12\n"
      "plain\n" +
          std::string(12, '\n'));
  EXPECT_EQ(box.err, "");
}

TEST_F(Model3dToolTest, ModelsThatDoNotLoad) {
  // Written without skin.png: the .pol can be read, and loading fails at the texture.
  folder_.Write("chara/body/body.pol", BodyModel());
  folder_.Write("broken/broken.pol", "POL");
  const auto missingTexture =
      RunTool(tools::Model3d, {"model3d", "info", "--game", Game(), "chara/body"});
  EXPECT_EQ(missingTexture.rc, 1);
  EXPECT_EQ(missingTexture.out, "");
  // SetUp has turned off the echo of message boxes, so their text comes from the command, once,
  // ahead of its own closing line.
  EXPECT_EQ(missingTexture.err,
            "テクスチャ【 chara/body/skin.png 】\nの読み込みに失敗しました\n"
            "zorna-tool model3d: chara/body: the model does not load\n");
  // Exit code 1 stands for a folder or model that cannot be used, 2 for a command line that is
  // wrong in itself.
  tooltest::ExpectOutcomes(
      tools::Model3d,
      {
          {{"model3d", "info", "--game", Game(), "nothing"},
           1,
           "zorna-tool model3d: nothing: no file nothing\\nothing.pol"},
          {{"model3d", "info", "--game", Game(), "broken"},
           1,
           "zorna-tool model3d: broken: the model does not load"},
          {{"model3d", "info", "--game", Game() + "/none", "broken"},
           1,
           "zorna-tool model3d: " + Game() + "/none: no such folder"},
          {{"model3d"}, 2, "usage: zorna-tool model3d"},
          {{"model3d", "look", "x"}, 2, "zorna-tool model3d: unknown question 'look'"},
          {{"model3d", "info"}, 2, "zorna-tool model3d: no model NAME"},
          {{"model3d", "info", "x", "1"}, 2, "zorna-tool model3d: info takes 0 numbers"},
          {{"model3d", "info", "--game"}, 2, "zorna-tool model3d: option '--game' needs a value"},
          {{"model3d", "info", "--fast", "x"}, 2, "zorna-tool model3d: unknown option '--fast'"},
      });
}

}  // namespace
}  // namespace model3d_tool_test
