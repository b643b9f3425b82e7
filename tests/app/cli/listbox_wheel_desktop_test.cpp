// A list box on a desktop as a player scrolls it: Xvfb with openbox, the wheel turned
// through xdotool over a list that never had the focus. One notch down shows the list
// one line further on, one notch up shows it as it was; the dumped frames show the
// lines. Skipped without Xvfb, openbox or xdotool.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/spawn_program.h"
#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace listbox_wheel_desktop_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr char kRun[] = ZORNARUN;
constexpr char kTitle[] = "Wheel List";

// The list: at (40, 40), 200 wide with its 16-pixel bar, 100 high: six lines of 16
// of twelve items. The script never clears the wheel's counts and never gives the
// list the focus.
constexpr int32_t kListX = 40, kListY = 40, kLineWidth = 184, kLineHeight = 16, kLines = 6;
// Over the bar's track, right of the lines: the cursor's own highlight stays away.
constexpr int32_t kPointerX = 232, kPointerY = 90;

std::string Program() {
  std::string items;
  for (int i = 0; i < 12; ++i)
    items += "    PUSH 4\n    S_PUSH \"item " + std::to_string(i) +
             "\"\n    CALLHLL GUIEngine, AddListBoxItem\n";
  return R"(.main main
.library PartsEngine
.libfunc Init bool ()
.libfunc Update void (int, bool, bool)
.libfunc UpdateGUIController void (int)
.libfunc BeginInput void ()
.library GUIEngine
.libfunc Join void (int)
.libfunc UpdateView void (int)
.libfunc ReleaseMessage void ()
.libfunc SetListBoxPos void (int, int, int)
.libfunc SetListBoxHeight void (int, int)
.libfunc AddListBoxItem void (int, string)
.library FennoSpriteEngine
.libfunc Update bool ()
.library SystemService
.libfunc UpdateView bool ()
.func main void
    CALLHLL PartsEngine, Init
    POP
    CALLHLL PartsEngine, BeginInput
    PUSH 4
    PUSH 40
    PUSH 40
    CALLHLL GUIEngine, SetListBoxPos
    PUSH 4
    PUSH 100
    CALLHLL GUIEngine, SetListBoxHeight
)" + items +
         R"(    PUSH 4
    CALLHLL GUIEngine, Join
loop:
    PUSH 16
    CALLHLL PartsEngine, UpdateGUIController
    PUSH 16
    CALLHLL GUIEngine, UpdateView
    CALLHLL GUIEngine, ReleaseMessage
    PUSH 16
    PUSH 0
    PUSH 1
    CALLHLL PartsEngine, Update
    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
    PUSH 16
    CALLSYS system.Sleep
    CALLSYS system.Peek
    JUMP loop
)";
}

class ListBoxWheelDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool here";
    display_ = xclient::StartXvfb(server_.pid);
    if (display_.empty()) GTEST_SKIP() << "no Xvfb here";
    manager_.pid = xclient::StartWindowManager(display_);
    if (manager_.pid <= 0) GTEST_SKIP() << "no openbox here";
    clitest::MakeHome(home_.path());
    ASSERT_EQ(clitest::AssembleInto(game_.path() / "code.tvb", Program()), "");
    std::ofstream(game_.path() / "ZornaStart.ini")
        << "GameName = \"" << kTitle
        << "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 320\r\nViewHeight = 240\r\n";
  }
  void TearDown() override {
    run_.Stop();
    manager_.Stop();
  }

  void Start() {
    const std::vector<std::string> env =
        clitest::DesktopEnvironment(home_.path(), home_.path() / "transcript", display_,
                                    {"ZORNA_FRAME_DUMP=" + Dump().string()});
    run_.pid =
        platform::SpawnProgram({kRun, "--game", game_.path().string()}, env, {}, home_.path());
    ASSERT_GT(run_.pid, 0);
  }
  fs::path Dump() const { return home_.path() / "frame.png"; }

  // xdotool with the game's window as %1 for the commands after `args`.
  // Tried again for a while: the window found can be gone by the time the command
  // reaches it (the game may make its window again while it starts).
  bool OnWindow(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"search", "--sync", "--onlyvisible", "--name", kTitle};
    all.insert(all.end(), args.begin(), args.end());
    const auto until = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (!xclient::RunXdotool(display_, all)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(200));
    }
    return true;
  }

  // The line's pixels (blue, green, red) in a frame.
  static std::vector<uint8_t> Line(const testsupport::Picture& frame, int32_t line) {
    std::vector<uint8_t> bytes;
    for (int32_t y = kListY + line * kLineHeight; y < kListY + (line + 1) * kLineHeight; ++y)
      for (int32_t x = kListX; x < kListX + kLineWidth; ++x)
        for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<uint8_t>(frame.Channel(x, y, c)));
    return bytes;
  }
  // The lines shown first, one after another, from a frame.
  static std::vector<std::vector<uint8_t>> Lines(const testsupport::Picture& frame) {
    std::vector<std::vector<uint8_t>> lines;
    for (int32_t line = 0; line < kLines; ++line) lines.push_back(Line(frame, line));
    return lines;
  }
  // Waits up to `wait` for a dumped frame whose lines `check` accepts; it is kept.
  template <class Check>
  bool SomeFrame(milliseconds wait, Check check, testsupport::Picture& kept) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      testsupport::Picture frame;
      if (testsupport::ReadPng(Dump(), frame) && frame.width >= kListX + kLineWidth &&
          check(Lines(frame))) {
        kept = frame;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(100));
    }
  }

  clitest::Child server_;  // stopped last
  clitest::Child manager_;
  clitest::Child run_;
  std::string display_;
  testsupport::TempFolder home_;
  testsupport::TempFolder game_;
};

TEST_F(ListBoxWheelDesktopTest, ANotchOverAnUnfocusedListMovesItOneLineEachWay) {
  Start();
  ASSERT_TRUE(OnWindow(
      {"mousemove", "--window", "%1", std::to_string(kPointerX), std::to_string(kPointerY)}))
      << "the window never showed";
  // The list as it stands: six distinct lines, the same in two frames a while apart.
  std::vector<std::vector<uint8_t>> first;
  testsupport::Picture frame;
  ASSERT_TRUE(SomeFrame(
      testsupport::kEventLimit,
      [&](const std::vector<std::vector<uint8_t>>& lines) {
        if (lines[0] == lines[1]) return false;
        const bool same = lines == first;
        first = lines;
        return same;
      },
      frame))
      << "the list never showed";
  ASSERT_TRUE(clitest::AwaitFrames(Dump(), 5));

  // A notch down: line i shows what line i + 1 showed.
  ASSERT_TRUE(xclient::RunXdotool(display_, {"click", "5"}));
  EXPECT_TRUE(SomeFrame(
      testsupport::kEventLimit,
      [&](const std::vector<std::vector<uint8_t>>& lines) {
        for (int32_t i = 0; i + 1 < kLines; ++i)
          if (lines[static_cast<size_t>(i)] != first[static_cast<size_t>(i) + 1]) return false;
        return lines.back() != first.back();
      },
      frame))
      << "one notch down did not move the list one line";
  // It stays there: the window's counts, never cleared, are no new notches.
  ASSERT_TRUE(clitest::AwaitFrames(Dump(), 10));
  testsupport::Picture later;
  ASSERT_TRUE(testsupport::ReadPng(Dump(), later));
  EXPECT_EQ(Lines(later)[0], first[1]) << "the list went on scrolling";

  // A notch up: the list as it was.
  ASSERT_TRUE(xclient::RunXdotool(display_, {"click", "4"}));
  EXPECT_TRUE(SomeFrame(
      testsupport::kEventLimit,
      [&](const std::vector<std::vector<uint8_t>>& lines) { return lines == first; }, frame))
      << "one notch up did not bring the list back";
}

}  // namespace
}  // namespace listbox_wheel_desktop_test
