// A game that places a skinned instance, run by zornarun --headless: the model and
// its motion are packed into "Data\3DData.red" by zorna-tool eqx pack; the script
// stops the motion at frame 2.25, places, turns and scales the instance, runs one
// model-engine update and asks where a point of the chain's last bone lands. The
// answer is compared with the chain worked out here on its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

namespace {

namespace fs = std::filesystem;

// The library functions the game calls, declared as the game's code declares them.
std::string Declarations() {
  // Both libraries have to be listed here before the script's CALLHLL lines name them. A "ref
  // float" parameter takes two stack values, a page and a variable, and Ref() pushes that pair.
  return ".library HarroEngine\n"
         ".libfunc CreatePlugin int ()\n"
         ".libfunc SetThreadLoadingMode bool (int plugin, bool on)\n"
         ".libfunc CreateInstance int (int plugin)\n"
         ".libfunc SetInstanceType bool (int plugin, int instance, int type)\n"
         ".libfunc LoadInstance bool (int plugin, int instance, string name)\n"
         ".libfunc LoadInstanceMotion bool (int plugin, int instance, string motion)\n"
         ".libfunc SetInstanceMotionFrame bool (int plugin, int instance, float frame)\n"
         ".libfunc SetInstancePos bool (int plugin, int instance, float x, float y, float z)\n"
         ".libfunc SetInstanceAngle bool (int plugin, int instance, float heading)\n"
         ".libfunc SetInstanceAngleP bool (int plugin, int instance, float pitch)\n"
         ".libfunc SetInstanceAngleB bool (int plugin, int instance, float bank)\n"
         ".libfunc SetInstanceScaleX bool (int plugin, int instance, float scale)\n"
         ".libfunc SetInstanceScaleY bool (int plugin, int instance, float scale)\n"
         ".libfunc SetInstanceScaleZ bool (int plugin, int instance, float scale)\n"
         ".libfunc TransInstanceLocalPosToWorldPosByBone bool (int plugin, int instance, int "
         "bone, float x, float y, float z, ref float wx, ref float wy, ref float wz)\n"
         ".library DunloModelEngine\n.libfunc Update bool ()\n";
}

// Gives each instruction an indented line of its own, so code pieces can be joined with + and run
// in the order they are joined.
std::string Words(std::initializer_list<std::string> words) {
  std::string code;
  for (const std::string& w : words) code += "    " + w + "\n";
  return code;
}
std::string I(int32_t v) {
  return Words({"PUSH " + std::to_string(v)});
}
// Nine significant digits are enough for a 32-bit float to come through text unchanged.
std::string Fl(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "    F_PUSH %.9g\n", v);
  return text;
}
// Pushes the page first and the variable second. The pair serves as a ref argument of a call, and
// ShowFloat uses it to read the same variable back.
std::string Ref(const char* global) {
  return Words({"PUSH_GLOBALPAGE", std::string("PUSH global:") + global});
}
// A call whose int or bool result joins the answer, then a blank.
std::string Show(const std::string& function, const std::string& args = "",
                 const std::string& library = "HarroEngine") {
  // Expects a string already on the stack below the arguments: the result is turned to text and
  // added to that string, then a blank is added. A call that returns 1 therefore adds "1 ". The
  // script's main function pushes the string before the first call.
  return args + Words({"CALLHLL " + library + " " + function, "I_STRING", "S_ADD", "S_PUSH \" \"",
                       "S_ADD"});
}
// REF swaps the page and variable for the stored value, which FTOS turns into text with 6 as its
// second operand. Like Show, it adds to the string lying below.
std::string ShowFloat(const char* global) {
  return Ref(global) + Words({"REF", "PUSH 6", "FTOS", "S_ADD", "S_PUSH \" \"", "S_ADD"});
}

// A file that can't be opened gives an empty string, so a run without a transcript fails at the
// search for the answers, not here.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The script gathers all its results in one string and shows it in a message box. The test finds
// that string in the transcript of the headless run and reads the numbers back out of it.
TEST(InstanceRunTest, AGameFindsTheWorldPointOfABoneOfItsPackedSkinnedModel) {
  testsupport::TempFolder game, stage, logs;
  // The lambda is called on the spot to turn the writer's bytes into the string that Write takes.
  // The stage folder is kept apart from the game folder, so the game can find the model only in
  // the pack.
  stage.Write("chain/chain.pol", [] {
    const std::vector<uint8_t> b = tools::WritePOL(scenetest::ChainModel());
    return std::string(b.begin(), b.end());
  }());
  stage.Write("chain/turn.mot", [] {
    const std::vector<uint8_t> b = tools::WriteMot(scenetest::ChainMotion(5));
    return std::string(b.begin(), b.end());
  }());
  fs::create_directories(game.path() / "Data");
  // The single quotes keep a path with blanks together as one shell argument.
  const std::string pack = std::string(ZORNA_TOOL) + " eqx pack '" + stage.path().string() +
                           "' -o '" + (game.path() / "Data" / "3DData.red").string() + "'";
  // Stops here if packing failed, with the command as the message, since the later steps would
  // only fail less clearly without the archive.
  ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

  // The angles, the scale factors and the coordinates differ among themselves, so a mixed-up axis
  // or angle would move the expected point.
  const scenetest::Placement at{60, 15, -30, {1.5, 2, 0.5}, {1, 2, 3}};
  const double p[3] = {0.3, -0.2, 0.1};
  std::string body;
  body += Show("CreatePlugin");
  // Thread loading is off for plugin 0, so the script goes from LoadInstance to the motion and its
  // frame without a waiting loop.
  body += Show("SetThreadLoadingMode", I(0) + I(0));
  body += Show("CreateInstance", I(0));  // 0 stays without a model
  body += Show("CreateInstance", I(0));
  body += Show("SetInstanceType", I(0) + I(1) + I(2));
  body += Show("LoadInstance", I(0) + I(1) + Words({"S_PUSH \"chain\""}));
  body += Show("LoadInstanceMotion", I(0) + I(1) + Words({"S_PUSH \"turn\""}));
  // Frame 2.25 lies between two whole frames, so the pose has to be interpolated. The script never
  // starts the motion, and the update below leaves the frame where it is.
  body += Show("SetInstanceMotionFrame", I(0) + I(1) + Fl(2.25));
  body += Show("SetInstancePos",
               I(0) + I(1) + Fl(at.position.x) + Fl(at.position.y) + Fl(at.position.z));
  body += Show("SetInstanceAngle", I(0) + I(1) + Fl(at.heading));
  body += Show("SetInstanceAngleP", I(0) + I(1) + Fl(at.pitch));
  body += Show("SetInstanceAngleB", I(0) + I(1) + Fl(at.bank));
  body += Show("SetInstanceScaleX", I(0) + I(1) + Fl(at.scale.x));
  body += Show("SetInstanceScaleY", I(0) + I(1) + Fl(at.scale.y));
  body += Show("SetInstanceScaleZ", I(0) + I(1) + Fl(at.scale.z));
  // The update must follow the setters, because the bone matrices are made in it; before the first
  // update a bone leaves the point as it was.
  body += Show("Update", "", "DunloModelEngine");
  // The bar parts the sixteen results above from the point answers below, which gives the test one
  // fixed prefix to search for.
  body += Words({"S_PUSH \"| \"", "S_ADD"});
  // Instance 1 has the model and instance 0 has none. Both calls write to the same three globals,
  // so these are read out right after each call.
  for (const int instance : {1, 0}) {
    body += Show("TransInstanceLocalPosToWorldPosByBone", I(0) + I(instance) + I(2) + Fl(p[0]) +
                                                              Fl(p[1]) + Fl(p[2]) + Ref("wx") +
                                                              Ref("wy") + Ref("wz"));
    body += ShowFloat("wx") + ShowFloat("wy") + ShowFloat("wz");
  }
  // The S_PUSH at the start of main leaves the string that the pieces in body add to, and MsgBox
  // takes the finished text.
  const std::string program =
      ".main main\n.global float wx\n.global float wy\n.global float wz\n" + Declarations() +
      ".func main void\n    S_PUSH \"\"\n" + body +
      "    CALLSYS system.MsgBox\n    S_POP\n    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
  std::vector<uint8_t> image;
  std::string errors;
  ASSERT_TRUE(tools::AssembleFile(program, tools::AssembleOptions{}, image, errors)) << errors;
  game.Write("code.tvb", std::string(image.begin(), image.end()));
  // CodeName has to match the name under which the image was written just above.
  game.Write("ZornaStart.ini", "GameName = \"Chain\"\r\nCodeName = \"code.tvb\"\r\n");
  const fs::path transcript = logs.path() / "transcript";
  clitest::RunHeadless(ZORNARUN, game.path(), logs.path() / "home", transcript);
  const std::string text = ReadAll(transcript);

  // One digit for each of the sixteen calls: CreatePlugin answers 0, the thread loading call 1,
  // the two CreateInstance calls 0 and 1, and the twelve calls after them 1 each.
  const size_t bar = text.find("0 1 0 1 1 1 1 1 1 1 1 1 1 1 1 1 | ");
  ASSERT_NE(bar, std::string::npos) << text;
  // The prefix is 34 characters long: sixteen digits with a blank after each make 32, and the bar
  // with its blank makes 2.
  std::istringstream answers(text.substr(bar + 34));
  int posed = 0, bare = 0;
  double got[3], unmoved[3];
  // The order follows the script's loop: flag and point of instance 1, then flag and point of
  // instance 0.
  answers >> posed >> got[0] >> got[1] >> got[2] >> bare >> unmoved[0] >> unmoved[1] >> unmoved[2];
  ASSERT_FALSE(answers.fail()) << text;
  EXPECT_EQ(posed, 1);
  // Bone 2 at frame 2.25, worked out in double precision. The tolerance of 1e-3 leaves room for
  // the engine's float matrices, while the instance without a model must hand the point back
  // almost exactly.
  const glm::dvec3 want = scenetest::ChainReference(2, 2.25, {p[0], p[1], p[2]}, at);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[k], want[k], 1e-3) << k;
    EXPECT_NEAR(unmoved[k], p[k], 1e-6) << k;
  }
}

}  // namespace
