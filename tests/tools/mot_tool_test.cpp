// zorna-tool mot info|pose: a motion listed and sampled as the engine reads it, and
// motions the engine refuses ending in one line with the reason.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/message_box.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"
#include "tools/writers/mot_writer.h"

namespace mot_tool_test {
namespace {

using tooltest::RunTool;

// Runs zorna-tool mot on small motions and compares stdout, stderr and the exit code. Motion
// builds the shared input, two bones with two keys each, and Write stores such an image in folder_
// and returns the path for the command line. info lists the bones; pose prints for each bone a
// position, scaled by 0.0254 from the units of the keys, and a rotation as a quaternion with w
// last. The refusal test alters copies of Motion before writing them. TearDown undoes SetUp's
// switch of the message box echo for the tests that follow.
class MotToolTest : public ::testing::Test {
 protected:
  // As zorna-tool runs: the engine's boxes reach stderr only in the failure line.
  void SetUp() override { platform::SetTranscriptToStderr(false); }
  void TearDown() override { platform::SetTranscriptToStderr(true); }
  std::string Write(const std::string& name, const tools::MotWriterImage& image) {
    const std::vector<uint8_t> bytes = tools::WriteMot(image);
    return folder_.Write(name, std::string(bytes.begin(), bytes.end())).string();
  }
  // Root "腰 1" (Shift-JIS) and its child, two frames; the child's second key turns
  // 90 degrees about Y.
  static tools::MotWriterImage Motion() {
    tools::MotWriterImage image;
    // Name, number, number of the parent and keys; -1 means no parent. The name is stored as
    // Shift-JIS bytes and must be printed as UTF-8.
    image.bones.push_back({"\x8d\x98 1", 4, -1, {{100, 0, 0}, {200, 0, 0}}});
    // The parent is named by its number 4, not by its place in the list. 0.70710678 is both sine
    // and cosine of 45 degrees, half of the turn by 90.
    image.bones.push_back({"arm", 9, 4, {{0, 10, 0}, {0, 20, 0, 0, 0.70710678f, 0, 0.70710678f}}});
    return image;
  }
  testsupport::TempFolder folder_;
};

TEST_F(MotToolTest, InfoListsTheFramesAndEachBone) {
  const auto info = RunTool(tools::Mot, {"mot", "info", Write("m.mot", Motion())});
  ASSERT_EQ(info.rc, 0) << info.err;
  // The parent is shown as the stored number and as an index into the list, which differ here: 4
  // and 0. The name ends the line and may hold a space.
  EXPECT_EQ(info.out,
            "frames 2\n"
            "bone 0 number 4 parent -1 parent-index -1 腰 1\n"
            "bone 1 number 9 parent 4 parent-index 0 arm\n");
  EXPECT_EQ(info.err, "");
}

TEST_F(MotToolTest, PosePrintsEachBoneAtAFrame) {
  const std::string path = Write("m.mot", Motion());
  const std::string mpr = folder_.Write("m.mpr", "ObjectMulAlpha = (0, 1) Bogus = (1)").string();
  // Frames outside the keys hold the nearest one: -1 gives the first and 7 the second. At 0.5 the
  // root is at 150 * 0.0254 = 3.81, and the arm has turned 45 of its 90 degrees, so y = sin 22.5 =
  // 0.382683 and w = cos 22.5 = 0.923880. Values are relative to the parent: the arm's x stays 0
  // while the root moves. The -1 must also be taken as a frame, not as an option.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"mot", "pose", path, "-1"},
       "腰 1 2.540000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
       "arm 0.000000 0.254000 0.000000 0.000000 0.000000 0.000000 1.000000\n"},
      {{"mot", "pose", path, "0.5"},
       "腰 1 3.810000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
       "arm 0.000000 0.381000 0.000000 0.000000 0.382683 0.000000 0.923880\n"},
      {{"mot", "pose", path, "7"},
       "腰 1 5.080000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
       "arm 0.000000 0.508000 0.000000 0.000000 0.707107 0.000000 0.707107\n"},
      // A faulty material text still loads the motion.
      {{"mot", "pose", "--mpr", mpr, path, "1"},
       "腰 1 5.080000 0.000000 0.000000 0.000000 0.000000 0.000000 1.000000\n"
       "arm 0.000000 0.508000 0.000000 0.000000 0.707107 0.000000 0.707107\n"},
  };
  for (const Case& c : cases) {
    // This is the frame in the first three cases and the path of the material text in the last.
    SCOPED_TRACE(c.args[3]);
    const auto pose = RunTool(tools::Mot, c.args);
    ASSERT_EQ(pose.rc, 0) << pose.err;
    EXPECT_EQ(pose.out, c.out);
    EXPECT_EQ(pose.err, "");
  }
}

TEST_F(MotToolTest, RefusedMotionsAndUsageErrorsEndInOneLine) {
  tools::MotWriterImage v1 = Motion();
  v1.version = 1;
  tools::MotWriterImage short_keys = Motion();
  // The first bone keeps two keys and the arm has one, so the data stops one key short.
  short_keys.bones[1].keys.pop_back();
  const std::string v1_path = Write("v1.mot", v1);
  const std::string short_path = Write("short.mot", short_keys);
  const std::string good = Write("good.mot", Motion());
  // Only the path is wanted: "none" is created, and adding ".mot" names a file that does not
  // exist.
  const std::string none_path = folder_.Write("none", "").string() + ".mot";
  const int kFail = tools::kFailureExitCode;
  const int kUsage = tools::kUsageExitCode;
  // The line for version 1 carries the engine's box text after the reason, which is how a box
  // reaches stderr here. FRAME must be a number to its last character and finite, so 1.5x, nan and
  // inf are usage errors although the motion is good.
  tooltest::ExpectOutcomes(
      tools::Mot,
      {
          {{"mot", "info", v1_path},
           kFail,
           "zorna-tool mot: " + v1_path +
               ": MOT: unknown version: MOTファイル【 1 】には対応していません"},
          {{"mot", "pose", short_path, "0"},
           kFail,
           "zorna-tool mot: " + short_path + ": MOT: the file ends before a bone's last key"},
          {{"mot", "info", none_path}, kFail, "zorna-tool mot: " + none_path + ": no such file"},
          {{"mot", "pose", good, "1", "--mpr", none_path},
           kFail,
           "zorna-tool mot: " + none_path + ": no such file"},
          {{"mot"}, kUsage, "usage: zorna-tool mot"},
          {{"mot", "info"}, kUsage, "usage: zorna-tool mot"},
          {{"mot", "info", good, "more"}, kUsage, "usage: zorna-tool mot"},
          {{"mot", "pose", good}, kUsage, "usage: zorna-tool mot"},
          {{"mot", "pose", good, "1.5x"}, kUsage, "zorna-tool mot: FRAME '1.5x' is not a number"},
          {{"mot", "pose", good, "nan"}, kUsage, "zorna-tool mot: FRAME 'nan' is not a number"},
          {{"mot", "pose", good, "inf"}, kUsage, "zorna-tool mot: FRAME 'inf' is not a number"},
          {{"mot", "pose", good, "1", "--mpr"},
           kUsage,
           "zorna-tool mot: option '--mpr' needs a value"},
          {{"mot", "pose", good, "1", "--fast"}, kUsage, "zorna-tool mot: unknown option '--fast'"},
          {{"mot", "dump", good}, kUsage, "zorna-tool mot: unknown action 'dump'"},
      });
}

}  // namespace
}  // namespace mot_tool_test
