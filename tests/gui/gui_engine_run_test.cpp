// The "GUIEngine" library as a game reaches it: code images assembled here, with
// functions 0 to 137 declared in an order of their own, run by zornarun --headless.
// The script strings its answers together and shows them in one message box, read
// back from the transcript; a misspelt declaration stops the load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/gui_engine_library.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

namespace gui_engine_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
// The core, button, CG box, check box and label functions end here.
constexpr uint32_t kLastSimpleControlNumber = 137;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}
bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s = suffix;
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// The declaration of a built function, from the families its name belongs to.
std::string Signature(const std::string& name) {
  static const std::map<std::string, std::string> kCore = {
      {"Init", "int ()"},
      {"Release", "void (int)"},
      {"SetDelegateIndex", "void (int, int)"},
      {"GetFreeGUINumber", "int ()"},
      {"Join", "void (int)"},
      {"Leave", "void (int)"},
      {"UpdateModel", "void ()"},
      {"UpdateView", "void (int)"},
      {"SetFocus", "void (int)"},
      {"IsFocus", "bool (int)"},
      {"GetMessageCount", "int ()"},
      {"ReleaseMessage", "void ()"},
      {"GetMessageGUINumber", "int (int)"},
      {"GetMessageDelegateIndex", "int (int)"},
      {"GetDelegateIndex", "int (int)"},
      {"GetMessageType", "int (int)"},
      {"GetMessageVariableCount", "int (int)"},
      {"GetMessageVariableType", "int (int, int)"},
      {"GetMessageVariableInt", "int (int, int)"},
      {"GetMessageVariableFloat", "float (int, int)"},
      {"GetMessageVariableBool", "bool (int, int)"},
      {"GetMessageVariableString", "void (int, int, ref string)"},
  };
  if (auto at = kCore.find(name); at != kCore.end()) return at->second;
  if (EndsWith(name, "FontProperty"))
    return StartsWith(name, "Set")
               ? "void (int, int, int, int, int, int, float, int, int, int, float)"
               : "void (int, ref int, ref int, ref int, ref int, ref int, "
                 "ref float, ref int, ref int, ref int, ref float)";
  if (EndsWith(name, "CGName") || EndsWith(name, "Text"))
    return StartsWith(name, "Set") ? "void (int, string)" : "void (int, ref string)";
  if (EndsWith(name, "Pos")) return "void (int, int, int)";
  if (StartsWith(name, "Is")) return "bool (int)";
  if (StartsWith(name, "Get")) return "int (int)";
  for (const char* flag : {"Show", "Drag", "Enable", "PixelDecide", "Clip"})
    if (EndsWith(name, flag)) return "void (int, bool)";
  if (name == "CheckBoxChecked") return "void (int, bool)";
  return "void (int, int)";
}

// Functions 0 to 137, shuffled (one seed: the same order every run), with one
// name replaced when `misspelt` is given.
std::string Declarations(const std::string& misspelt = "") {
  std::vector<std::string> names;
  const auto all = guiengine::GUIEngineFunctionNames();
  for (uint32_t i = 0; i <= kLastSimpleControlNumber; ++i) names.push_back(all[i]);
  std::shuffle(names.begin(), names.end(), std::mt19937(44));
  std::string text = ".library GUIEngine\n";
  for (const std::string& name : names)
    text += ".libfunc " + (name == "SetButtonZ" && !misspelt.empty() ? misspelt : name) + " " +
            Signature(name) + "\n";
  return text;
}

std::string I(int32_t value) {
  return "    PUSH " + std::to_string(value) + "\n";
}
std::string Global(const std::string& name) {
  return "    PUSH_GLOBALPAGE\n    PUSH global:" + name + "\n";
}
std::string Call(const std::string& function, const std::string& args = "") {
  return args + "    CALLHLL GUIEngine " + function + "\n";
}
// Code that leaves an int: its decimal text and a blank join the answer.
std::string Show(const std::string& code) {
  return code + "    I_STRING\n    S_ADD\n    S_PUSH \" \"\n    S_ADD\n";
}
std::string ShowGlobal(const std::string& name, bool isFloat = false) {
  return Show(Global(name) + "    REF\n" + (isFloat ? "    FTOI\n" : ""));
}
std::string FontRefs() {
  std::string refs;
  for (const char* name : {"f0", "f1", "f2", "f3", "f4", "w0", "f5", "f6", "f7", "w1"})
    refs += Global(name);
  return refs;
}

std::string Program(const std::string& declarations, const std::string& body) {
  std::string text = ".main main\n";
  for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"})
    text += std::string(".global int ") + name + "\n";
  text += ".global float w0\n.global float w1\n";
  text += declarations + ".func main void\n    S_PUSH \"\"\n" + body +
          "    CALLSYS system.MsgBox\n    S_POP\n    PUSH 0\n    CALLSYS system.Exit\n    RETURN\n";
  return text;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class GUIEngineRunTest : public ::testing::Test {
 protected:
  // Runs the program headless; the transcript of its message boxes.
  std::string RunGame(const std::string& program) {
    std::vector<uint8_t> image;
    std::string errors;
    EXPECT_TRUE(tools::AssembleFile(program, tools::AssembleOptions{}, image, errors)) << errors;
    game_.Write("code.tvb", std::string(image.begin(), image.end()));
    game_.Write("ZornaStart.ini", "GameName = \"GUI\"\r\nCodeName = \"code.tvb\"\r\n");
    const fs::path transcript = logs_.path() / "transcript";
    clitest::RunHeadless(kRun, game_.path(), logs_.path() / ("home" + std::to_string(++runs_)),
                         transcript);
    return ReadAll(transcript);
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder logs_;
  int runs_ = 0;
};

TEST_F(GUIEngineRunTest, AGameDrivesTheManagerTheModelsAndTheQueue) {
  std::string body;
  // Init; the pool, lowest number first again after a release.
  body += Show(Call("Init"));
  body += Show(Call("GetFreeGUINumber")) + Show(Call("GetFreeGUINumber"));
  body += Call("Release", I(100000000)) + Show(Call("GetFreeGUINumber"));
  // A getter of another type retypes: the button's width is gone.
  body += Call("SetButtonWidth", I(5) + I(300)) + Show(Call("GetButtonWidth", I(5)));
  body += Show(Call("GetLabelWidth", I(5))) + Show(Call("GetButtonWidth", I(5)));
  // An index set before any model survives the first model and a change of type.
  body += Call("SetDelegateIndex", I(7) + I(5)) + Call("SetButtonPos", I(7) + I(1) + I(2));
  body += Show(Call("GetDelegateIndex", I(7))) + Show(Call("GetLabelX", I(7)));
  body += Show(Call("GetDelegateIndex", I(7))) + Show(Call("GetDelegateIndex", I(0)));
  // Reads of an empty queue.
  body += Show(Call("GetMessageCount")) + Show(Call("GetMessageType", I(0)));
  body += Show(Call("GetMessageDelegateIndex", I(0))) + Show(Call("GetMessageGUINumber", I(-1)));
  body += Show(Call("GetMessageVariableInt", I(0) + I(0)));
  // The font setter clamps its colours; number 0 answers the manager's default font.
  body += Call("SetButtonFontProperty", I(8) + I(1) + I(20) + I(300) + I(-5) + I(128) +
                                            "    F_PUSH 0.5\n" + I(1) + I(2) + I(3) +
                                            "    F_PUSH 1.5\n");
  body += Call("GetButtonFontProperty", I(8) + FontRefs());
  for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"})
    body += ShowGlobal(name);
  body += ShowGlobal("w1", true);
  body += Call("GetButtonFontProperty", I(0) + FontRefs());
  for (const char* name : {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"})
    body += ShowGlobal(name);
  // A joined control posts message 20 at its first UpdateView only, and again as a
  // control of a new type; Leave posts nothing.
  body += Show(Call("GetLabelX", I(9))) + Call("SetDelegateIndex", I(9) + I(3));
  body += Call("Join", I(9)) + Call("UpdateView", I(16)) + Show(Call("GetMessageCount"));
  body += Show(Call("GetMessageType", I(0))) + Show(Call("GetMessageGUINumber", I(0)));
  body += Show(Call("GetMessageDelegateIndex", I(0)));
  body += Show(Call("GetMessageVariableCount", I(0)));
  body += Call("ReleaseMessage") + Call("UpdateView", I(16)) + Show(Call("GetMessageCount"));
  body += Call("SetButtonWidth", I(9) + I(50)) + Call("UpdateView", I(16));
  body += Show(Call("GetMessageCount")) + Show(Call("GetMessageType", I(0)));
  body += Call("ReleaseMessage") + Call("Leave", I(9)) + Call("UpdateView", I(16));
  body += Show(Call("GetMessageCount"));
  // Joined controls are visited in ascending number, whatever the order of joining.
  body += Show(Call("GetLabelX", I(12))) + Show(Call("GetLabelX", I(11)));
  body += Call("Join", I(12)) + Call("Join", I(11)) + Call("UpdateView", I(16));
  body += Show(Call("GetMessageGUINumber", I(0))) + Show(Call("GetMessageGUINumber", I(1)));

  const std::string transcript = RunGame(Program(Declarations(), body));
  const std::string expected =
      "1 100000000 100000001 100000000 "
      "300 200 200 "
      "5 0 5 -1 "
      "0 0 0 0 0 "
      "1 20 255 0 128 1 2 3 1 "
      "0 16 255 255 255 0 0 0 "
      "0 1 20 9 3 0 0 "
      "1 20 0 "
      "0 0 11 12 \n";
  EXPECT_NE(transcript.find(expected), std::string::npos) << transcript;
}

TEST_F(GUIEngineRunTest, AMisspeltNameStopsTheLoad) {
  const std::string transcript = RunGame(Program(Declarations("SetButtonz"), Show(Call("Init"))));
  EXPECT_NE(transcript.find("以下のHLL関数アドレス取得に失敗しました"), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("GUIEngine.SetButtonz()"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("\n1 \n"), std::string::npos) << "the script never ran";
}

}  // namespace
}  // namespace gui_engine_run_test
