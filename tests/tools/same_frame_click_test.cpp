// A press and its release that reach the window back to back, before any frame reads
// the buttons (a tap, a synthetic click), count as one click for every reader of the
// buttons: the parts' input layers, the GUI controls built on them and the input
// engine. Each sees the button down in one frame and up from the next.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/gui_runner_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"
#include "tools/writers/cg_writers.h"
#include "tools/writers/uzo_writer.h"

namespace same_frame_click_test {
namespace {

using guirunner::Frame;
using tooltest::Outcome;

constexpr int kFrames = 3;
constexpr char kFrameMark[] = "GUIEngine.GetMessageCount";  // read after every frame

class SameFrameClickTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Clicks", 200, 160);
    tools::ImagePixels square{8, 8, std::vector<uint8_t>(8 * 8 * 4, 255)};
    tools::QntOptions withAlpha;
    withAlpha.alpha = true;
    const auto archive = tools::WriteUZO({{"btn.qnt", tools::WriteQNT(square, withAlpha)}});
    game_.Write("codeCG.uzo", std::string(archive.begin(), archive.end()));
  }
};

struct Consumer {
  const char* name;
  std::string setUp;
  int32_t x, y;
  // Read after each frame; its answers ("-> R") are searched for `counted`.
  std::string probe;
  std::string counted;
  // How often `counted` is answered in each of the frames after the click.
  std::string perFrame;
};

// The GUI messages of a frame: each message's type, then all released.
std::string MessageTypes() {
  std::string lines;
  for (int i = 0; i < 6; ++i) lines += "GUIEngine.GetMessageType " + std::to_string(i) + "\n";
  return lines + "GUIEngine.ReleaseMessage\n";
}

std::string ListBox() {
  std::string lines =
      "PartsEngine.Init\nPartsEngine.BeginInput\nGUIEngine.SetListBoxPos 1 10 10\n"
      "GUIEngine.SetListBoxHeight 1 100\n";
  for (int i = 0; i < 5; ++i)
    lines += "GUIEngine.AddListBoxItem 1 \"item " + std::to_string(i) + "\"\n";
  return lines + "GUIEngine.Join 1\nGUIEngine.UpdateView 16\nPartsEngine.Update 16 0 1\n";
}

// The answers of the probe's lines, frame by frame: the probe's calls print
// "Lib.Func -> R"; the frame mark separates the frames.
std::vector<std::vector<std::string>> AnswersByFrame(const std::string& out,
                                                     const std::string& probe) {
  const std::string call = probe.substr(0, probe.find_first_of(" \n"));
  std::vector<std::vector<std::string>> frames;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kFrameMark, 0) == 0) {
      frames.emplace_back();
    } else if (!frames.empty() && line.rfind(call, 0) == 0 && line.find("-> ") != line.npos) {
      frames.back().push_back(line.substr(line.find("-> ") + 3));
    }
  }
  return frames;
}

TEST_F(SameFrameClickTest, EveryReaderCountsOneClick) {
  const std::string partsSetUp =
      "PartsEngine.Init\nPartsEngine.SetPartsCG 1 \"btn\" 0 1\nPartsEngine.SetPos 1 4 4\n"
      "PartsEngine.SetClickable 1 1\nPartsEngine.BeginInput\n";
  const std::string buttonSetUp =
      "PartsEngine.Init\nPartsEngine.BeginInput\nGUIEngine.SetButtonPos 1 20 20\n"
      "GUIEngine.SetButtonWidth 1 60\nGUIEngine.Join 1\nGUIEngine.UpdateView 16\n"
      "PartsEngine.Update 16 0 1\n";
  const Consumer consumers[] = {
      {"parts", partsSetUp, 6, 6, "PartsEngine.GetClickPartsNumber\n", "1", "010"},
      {"GUI button", buttonSetUp, 30, 30, MessageTypes(), "5", "010"},
      // The third line (index 2) is selected.
      {"GUI list box", ListBox(), 50, 10 + 16 * 2 + 8, MessageTypes(), "21", "010"},
      {"input engine", partsSetUp, 6, 6, "UmboInputEngine.Key_IsDown 1\n", "1", "100"},
  };
  for (const Consumer& c : consumers) {
    SCOPED_TRACE(c.name);
    std::string script = c.setUp + "mouse " + std::to_string(c.x) + " " + std::to_string(c.y) +
                         "\n" + Frame(16) + MessageTypes() + "click left\n";
    for (int i = 0; i < kFrames; ++i) script += Frame(16) + kFrameMark + "\n" + c.probe;
    const Outcome o = Run(script);
    ASSERT_EQ(o.rc, 0) << o.err << o.out;
    const auto frames = AnswersByFrame(o.out, c.probe);
    ASSERT_EQ(frames.size(), size_t{kFrames}) << o.out;
    std::string perFrame;
    for (const auto& answers : frames)
      perFrame += std::to_string(std::count(answers.begin(), answers.end(), c.counted));
    EXPECT_EQ(perFrame, c.perFrame) << o.out;
  }
}

}  // namespace
}  // namespace same_frame_click_test
