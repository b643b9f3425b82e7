// zorna-tool pol info: a model of each version listed as the engine reads it, and
// models the engine refuses ending in one line with the reason.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/message_box.h"
#include "tests/engine3d/model/pol_fixture.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/pol_writer.h"

namespace pol_tool_test {
namespace {

using tooltest::RunTool;

// Models are built in memory, saved to a temporary folder by Write and handed to the tool by path,
// so each run goes through the POL writer and the engine's reader. The fixture mutes the box
// transcript before a test and turns it back on afterwards, since the setting outlives the test
// object. One test compares the whole listing for versions 0 to 5; the other damages a model or
// the command line and pairs it with an exit code and a message.
class PolToolTest : public ::testing::Test {
 protected:
  // As zorna-tool runs: the engine's boxes reach stderr only in the failure line.
  void SetUp() override { platform::SetTranscriptToStderr(false); }
  void TearDown() override { platform::SetTranscriptToStderr(true); }
  std::string Write(const std::string& name, const tools::PolWriterModel& model) {
    const std::vector<uint8_t> bytes = tools::WritePOL(model);
    return folder_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
  testsupport::TempFolder folder_;
};

TEST_F(PolToolTest, InfoListsTheVersionEachMeshAndTheBoneCount) {
  for (int32_t version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    tools::PolWriterModel model = poltest::Model(version);
    // Slot 2 of the model comes out as mesh 1, so the listing counts the meshes it prints, not the
    // model's slots. The space before the 1 also ends the \x80 escape, which would otherwise
    // swallow the digit.
    model.meshes[2]->name = "\x83\x41\x81\x5B\x83\x80 1";  // アーム 1 in Shift-JIS
    const auto info = RunTool(tools::Pol, {"pol", "info", Write("m.pol", model)});
    ASSERT_EQ(info.rc, 0) << info.err;
    EXPECT_EQ(info.out, "version " + std::to_string(version) +
                            "\n"
                            "mesh 0 material 1 vertices 5 polygons 4 body\n"
                            "mesh 1 material 0 vertices 3 polygons 1 アーム 1\n"
                            "bones 6\n");
    EXPECT_EQ(info.err, "");
  }
}

TEST_F(PolToolTest, RefusedModelsAndUsageErrorsEndInOneLine) {
  tools::PolWriterModel unlinked = poltest::Model(4);
  // One vertex without links is enough to refuse the whole model; the message names the mesh,
  // body, and not the vertex.
  unlinked.meshes[0]->vertices[3].links.clear();
  tools::PolWriterModel bad_index = poltest::Model(2);
  // Mesh 0 has 5 vertices, so valid indices run from 0 to 4 and 9 lies outside.
  bad_index.meshes[0]->polygons[1].vertex[0] = 9;
  const std::string unlinked_path = Write("unlinked.pol", unlinked);
  const std::string bad_path = Write("bad.pol", bad_index);
  const std::string text_path = folder_.Write("text.pol", "POL").string();
  // The file written is "none"; adding .pol afterwards gives a path in an existing folder where no
  // file exists.
  const std::string none_path = folder_.Write("none", "").string() + ".pol";
  const int kFail = tools::kFailureExitCode;
  const int kUsage = tools::kUsageExitCode;
  tooltest::ExpectOutcomes(
      tools::Pol,
      {
          {{"pol", "info", unlinked_path},
           kFail,
           "zorna-tool pol: " + unlinked_path +
               ": POL: a vertex of a boned model has no bone link: "
               "ボーンが存在するPOLデータにおいて、ボーン関連づけが存在しない頂点が含まれていました"
               "  "
               "オブジェクト名 = [body]"},
          {{"pol", "info", bad_path},
           kFail,
           "zorna-tool pol: " + bad_path + ": POL: a vertex index outside its mesh"},
          {{"pol", "info", text_path},
           kFail,
           "zorna-tool pol: " + text_path + ": POL: not a POL file"},
          {{"pol", "info", none_path}, kFail, "zorna-tool pol: " + none_path + ": no such file"},
          {{"pol"}, kUsage, "usage: zorna-tool pol"},
          {{"pol", "info"}, kUsage, "usage: zorna-tool pol"},
          {{"pol", "info", bad_path, "more"}, kUsage, "usage: zorna-tool pol"},
          {{"pol", "dump", bad_path}, kUsage, "zorna-tool pol: unknown action 'dump'"},
      });
}

}  // namespace
}  // namespace pol_tool_test
