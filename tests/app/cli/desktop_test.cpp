// zornarun on a desktop as a person meets it: Xvfb with openbox, input through
// xdotool. Its modal UI is GTK's (read back through the backend's log of what it
// laid out), the game window stays painted under it, and an end signal closes it.
// Skipped without Xvfb or openbox.
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/desktop_run.h"
#include "tests/app/cli/headless_run.h"
#include "tests/app/cli/x_client.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kXdotool[] = "/usr/bin/xdotool";

// The sprite engine's calls, and its two rectangles over the ground (not yet shown).
constexpr char kSpriteCalls[] = R"(.main main
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc VIEW_SetMode bool (int)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.libfunc SP_SetPos bool (int, int, int)
.library SystemService
.libfunc UpdateView bool ()
)";
constexpr char kTwoRectangles[] = R"(    PUSH 1
    PUSH 320
    PUSH 240
    PUSH 30
    PUSH 60
    PUSH 200
    PUSH 255
    CALLHLL FennoSpriteEngine, SP_Create
    POP
    PUSH 2
    PUSH 120
    PUSH 90
    PUSH 230
    PUSH 180
    PUSH 20
    PUSH 255
    CALLHLL FennoSpriteEngine, SP_Create
    POP
    PUSH 2
    PUSH 40
    PUSH 30
    CALLHLL FennoSpriteEngine, SP_SetPos
    POP
)";

// A picture of four fills, shown, then a box whose text ends in a byte that is no
// Shift-JIS character.
const std::string kDrawThenAsk = std::string(kSpriteCalls) + ".func main void\n" + kTwoRectangles +
                                 R"(    PUSH 3
    PUSH 90
    PUSH 150
    PUSH 20
    PUSH 200
    PUSH 90
    PUSH 255
    CALLHLL FennoSpriteEngine, SP_Create
    POP
    PUSH 3
    PUSH 200
    PUSH 70
    CALLHLL FennoSpriteEngine, SP_SetPos
    POP
    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
    S_PUSH "ゾルナランタイムへようこそ\x81\x20end"
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
)";

using clitest::kIdleLoop;

// The same rectangles through the device (the sprite engine's plug-in draws them),
// shown.
const std::string kDrawThroughDevice = std::string(kSpriteCalls) + R"(.func main void
    PUSH 1
    CALLHLL FennoSpriteEngine, VIEW_SetMode
    POP
)" + kTwoRectangles + R"(    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
)";

// Those, then the VM error dialog: its default answer halts the VM.
const std::string kDrawThenHalt = kDrawThroughDevice + R"(    S_PUSH "halted"
    CALLSYS system.Error
    S_POP
)" + kIdleLoop;

const std::string kIdle = clitest::ReadyThenIdle();

// A game drawing its view in quarters and reading clicks (below).
std::string QuartersAndClicks(int width = 640, int height = 480, const std::string& thenFirst = "",
                              bool plugins = false);

constexpr auto kPatience = testsupport::kEventLimit;
// "At once" for a game told to end: within a second on a quiet machine. Bounded by the
// game's own processor time, which a machine whose every core is busy does not
// stretch: this catches a game that works on; one that waits on something gains none,
// and the events' bound catches it.
constexpr double kAtOnce = 30;

using clitest::Child;
using clitest::ReadAll;

// A driver below OpenGL 3.3: no graphics device is made.
const std::vector<std::string> kOldDriver = {"MESA_GL_VERSION_OVERRIDE=3.0",
                                             "MESA_GLSL_VERSION_OVERRIDE=130"};

class DesktopTest : public ::testing::Test {
 protected:
  // The virtual screen's size.
  virtual const char* Screen() const { return "1024x768x24"; }

  void SetUp() override {
    display_ = xclient::StartXvfb(server_.pid, Screen());
    if (display_.empty()) GTEST_SKIP() << "no Xvfb here";
    if (::access(kXdotool, X_OK) != 0) GTEST_SKIP() << "no xdotool here";
    manager_.pid = xclient::StartWindowManager(display_);
    if (manager_.pid <= 0) GTEST_SKIP() << "no openbox here";
    clitest::MakeHome(home_.path());
  }

  void TearDown() override { StopGame(); }

  void StopGame() {
    if (game_.pid > 0) {
      ::kill(game_.pid, SIGKILL);
      ::waitpid(game_.pid, nullptr, 0);
      game_.pid = -1;
    }
    if (ended_ >= 0) ::close(ended_);
    ended_ = -1;
  }

  // Assembles `source` into a game called `name` and starts it on the display.
  void StartGame(const std::string& name, const std::string& source,
                 const std::vector<std::string>& extraEnv = {}, int viewWidth = 320,
                 int viewHeight = 240) {
    StopGame();
    fs::remove(log_);
    ASSERT_EQ(clitest::AssembleInto(folder_.path() / "code.tvb", source), "");
    if (debugMode_) {
      // With its debug information the game runs in debug mode.
      std::ofstream(folder_.path() / "code.zasm") << source;
      std::string err;
      ASSERT_EQ(
          clitest::SpawnHeadless(
              ZORNA_TOOL, {"asm", "code.zasm", "-o", "code.tvb", "--debug-key", "1", "--debuga"},
              folder_.path(), home_.path() / "asm", {}, err),
          0)
          << err;
    }
    std::ofstream(folder_.path() / "ZornaStart.ini")
        << "GameName = \"" << name << "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = " << viewWidth
        << "\r\nViewHeight = " << viewHeight << "\r\n";
    std::vector<std::string> env;
    for (const std::string& entry :
         clitest::HeadlessEnvironment(home_.path(), home_.path() / "transcript"))
      if (entry.rfind("ZORNA_HEADLESS=", 0) != 0 && entry.rfind("SDL_", 0) != 0 &&
          entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
        env.push_back(entry);
    // libdbus and fontconfig, loaded for a display, keep buffers of their own.
    for (const std::string& entry :
         {"DISPLAY=" + display_, std::string("SDL_VIDEODRIVER=x11"),
          std::string("SDL_AUDIODRIVER=dummy"), std::string("ASAN_OPTIONS=detect_leaks=0"),
          "ZORNA_TEST_MODAL_LOG=" + log_.string(), "ZORNA_FRAME_DUMP=" + frame_.string()})
      env.push_back(entry);
    // An extra entry replaces one of the same name.
    for (const std::string& extra : extraEnv) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(extra);
    }
    game_.pid = Spawn(kRun, {}, env);
    ASSERT_GT(game_.pid, 0);
    ended_ = static_cast<int>(::syscall(SYS_pidfd_open, game_.pid, 0));
    ASSERT_GE(ended_, 0);
  }

  pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const fs::path& out = "/dev/null") {
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    return platform::SpawnProgram(std::move(argStore), env, {.out = out}, folder_.path());
  }

  // xdotool on the display; what it printed. `ok`, when given, takes whether it
  // succeeded instead of the test.
  std::string Xdotool(const std::vector<std::string>& args, bool* ok = nullptr) {
    const fs::path out = home_.path() / "xdotool.out";
    const pid_t pid = Spawn(kXdotool, args, {"DISPLAY=" + display_}, out);
    int status = 0;
    const bool succeeded = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                           WEXITSTATUS(status) == 0;
    if (ok != nullptr)
      *ok = succeeded;
    else
      EXPECT_TRUE(succeeded) << "xdotool " << args.front();
    return ReadAll(out);
  }

  // A browser on the PATH whose opener notes each address it is given in `opened`; the
  // environment entry that puts it first.
  std::string NotingBrowser(const fs::path& opened) const {
    const fs::path bin = folder_.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << opened.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    return "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }

  // No OpenGL library at all: no graphics device is made.
  std::vector<std::string> NoOpenGl() const {
    return {
        clitest::HideOptionalLibraries(folder_.path() / "no-gl", {"libGL.so.1", "libOpenGL.so.0"})};
  }

  // A game's name and its environment without the graphics device.
  struct NoDevice {
    std::string name;
    std::vector<std::string> environment;
  };
  // Both ways to be without it, each game's name ending with `suffix`.
  std::vector<NoDevice> WithoutTheDevice(const std::string& suffix = "") const {
    return {{"Old Driver" + suffix, kOldDriver}, {"No OpenGL" + suffix, NoOpenGl()}};
  }

  // Until the idle game has saved "ready.sav": its window is up and its script runs.
  bool WaitUntilIdle(const std::string& name) {
    const fs::path ready =
        home_.path() / "Documents" / "RozevUzor" / name / "SaveData" / "ready.sav";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!fs::exists(ready) && GameRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(ready);
  }

  bool GameRunning() {
    pollfd fd{ended_, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
  }

  // Waits until the log holds `count` blocks of `kind`; false when the game ended
  // first or it took too long.
  bool WaitForLog(const std::string& kind, size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && GameRunning()) {
      const std::string log = ReadAll(log_);
      size_t found = 0;
      for (size_t at = log.find("[" + kind + "]"); at != std::string::npos;
           at = log.find("[" + kind + "]", at + 1))
        ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The X window of the last block of `kind` in the log.
  unsigned long LoggedWindow(const std::string& kind) {
    const std::string log = ReadAll(log_);
    const size_t block = log.rfind("[" + kind + "]");
    const size_t at = log.find("[window] ", block);
    return block == std::string::npos || at == std::string::npos ? 0
                                                                 : std::stoul(log.substr(at + 9));
  }

  // The game's own window: the one titled `name` (then what `after` matches: nothing
  // by default) that is not `besides`.
  unsigned long GameWindow(const std::string& name, unsigned long besides = 0,
                           const std::string& after = "$") {
    // A search walks every window: one that goes meanwhile (a box, the last start's
    // window) fails it with an X error, so it is asked again for a while.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
      bool ok = false;
      std::istringstream found(
          Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + name + after}, &ok));
      for (unsigned long window = 0; found >> window;)
        if (window != besides) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "no window named " << name;
    return 0;
  }

  // Whether `window`, named `name`, is shown.
  bool Visible(const std::string& name, unsigned long window) {
    bool ok = false;
    std::istringstream found(Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}, &ok));
    for (unsigned long shown = 0; found >> shown;)
      if (shown == window) return true;
    return false;
  }

  // The game's exit code once it has ended within `cpuSeconds` of its own processor
  // time from now; -1, with the reason, when not.
  int WaitForExit(double cpuSeconds) {
    const testsupport::Work end =
        testsupport::AwaitWork(game_.pid, cpuSeconds, [&] { return !GameRunning(); });
    if (end != testsupport::Work::kDone && end != testsupport::Work::kGone) {
      ADD_FAILURE() << "the game has not ended: " << testsupport::WorkNotDone(end, cpuSeconds);
      return -1;
    }
    // Its threads may still be going as its main one has ended.
    return WaitForExit(kPatience);
  }

  // The game's exit code, or -1 when it has not ended within `limit`.
  int WaitForExit(std::chrono::milliseconds limit) {
    pollfd fd{ended_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) != 1) return -1;
    int status = 0;
    if (::waitpid(game_.pid, &status, 0) != game_.pid) return -1;
    game_.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path Saves(const std::string& name) const {
    return home_.path() / "Documents" / "RozevUzor" / name / "SaveData";
  }

  std::set<std::string> SettingsFiles(const std::string& name) {
    std::set<std::string> written;
    const fs::path saves = Saves(name);
    for (const auto& entry : fs::recursive_directory_iterator(saves))
      if (entry.is_regular_file()) written.insert(entry.path().filename().string());
    return written;
  }

  // An end signal sent with a UI open on the idle game `name`.
  struct EndCase {
    int signal;
    const char* keys;  // what opens the UI on the game window
    const char* kind;  // its block in the log
  };

  // The signal closes the UI and ends the game cleanly at once, its files written.
  void EndsAtOnceWithUiOpen(const std::string& name, const EndCase& c,
                            const std::vector<std::string>& extraEnv = {}) {
    fs::remove(teardownLog_);
    StartGame(name, kIdle, extraEnv);
    ASSERT_TRUE(WaitUntilIdle(name));
    Xdotool({"windowactivate", "--sync", std::to_string(GameWindow(name)), "key", c.keys});
    ASSERT_TRUE(WaitForLog(c.kind)) << ReadAll(log_);
    ::kill(game_.pid, c.signal);
    EXPECT_EQ(WaitForExit(kAtOnce), 0);
    EXPECT_EQ(SettingsFiles(name), (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                                          "WindowSetting.sav", "ready.sav"}));
    EXPECT_EQ(ReadAll(teardownLog_), "") << "the end waited for a library's tear-down";
  }

  // The quarters game's view as it draws it: the frame it dumps run headless, where
  // the window has the view's size and the frame is shown as it is.
  testsupport::Picture QuartersFrame(int width, int height, bool plugins = false) {
    const std::string name = "Quarters " + std::to_string(width) + "x" + std::to_string(height);
    fs::remove(frame_);
    StartGame(name,
              QuartersAndClicks(width, height, "    PUSH 0\n    CALLSYS system.Exit\n", plugins),
              {"ZORNA_HEADLESS=1"}, width, height);
    EXPECT_EQ(WaitForExit(kPatience), 0);
    testsupport::Picture frame;
    EXPECT_TRUE(testsupport::ReadPng(frame_, frame));
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    return frame;
  }

  std::string display_;
  Child server_;
  Child manager_;
  Child game_;
  int ended_ = -1;
  bool debugMode_ = false;  // the next game starts in debug mode
  testsupport::TempFolder folder_;
  testsupport::TempFolder home_;
  fs::path log_ = home_.path() / "modal.log";
  fs::path frame_ = home_.path() / "frame.png";
  // Where the preloaded slow tear-down tells each wait it begins.
  fs::path teardownLog_ = home_.path() / "teardown.log";
};

// The pixels of `window` that differ from `frame` (every one when its size differs),
// once none does or the patience runs out: a repaint comes a moment after what
// causes it.
size_t DifferingFromFrame(xclient::Watcher& watcher, unsigned long window,
                          const testsupport::Picture& frame) {
  size_t differing = frame.bgr.size();
  testsupport::Await(
      [&] {
        testsupport::Picture shown;
        if (!watcher.Capture(window, shown.width, shown.height, shown.bgr) ||
            shown.width != frame.width || shown.height != frame.height)
          return false;
        differing = 0;
        for (size_t i = 0; i < frame.bgr.size(); ++i) differing += shown.bgr[i] != frame.bgr[i];
        return differing == 0;
      },
      kPatience);
  return differing;
}

// The box is GTK's: its texts as the game gave them, converted, with a replacement
// mark for the byte that does not convert and a glyph for every character. Dragged
// across the game window, it leaves the window showing the frame it last presented.
TEST_F(DesktopTest, ABoxIsDrawnByGtkAndTheGameWindowStaysPaintedUnderIt) {
  StartGame("Box Drag", kDrawThenAsk);
  ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
  const std::string log = ReadAll(log_);
  EXPECT_NE(log.find("[gtk box] Box Drag\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[label] ゾルナランタイムへようこそ\xEF\xBF\xBD end\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[label] OK\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[unknown glyphs]"), std::string::npos) << log;

  const unsigned long box = LoggedWindow("gtk box");
  ASSERT_NE(box, 0u) << log;
  const unsigned long game = GameWindow("Box Drag", box);
  ASSERT_NE(game, 0u);
  // Across the middle of the screen, where the game window is centred, then away.
  for (int x = 0; x <= 800; x += 50) {
    Xdotool({"windowmove", std::to_string(box), std::to_string(x), "320"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Xdotool({"windowmove", std::to_string(box), "0", "0"});

  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  testsupport::Picture frame;
  ASSERT_TRUE(testsupport::ReadPng(frame_, frame));
  ASSERT_EQ(frame.width, 320);
  // The repaint follows the exposure a moment later.
  EXPECT_EQ(DifferingFromFrame(watcher, game, frame), 0u);

  Xdotool({"windowactivate", "--sync", std::to_string(box), "key", "Return"});
  EXPECT_EQ(WaitForExit(kPatience), 0);
}

// The chooser takes the game's title, and the window manager's close is a cancel:
// nothing is written and no box follows. A TERM while the popup menu is open closes
// it and ends the game cleanly within a second, its settings written.
TEST_F(DesktopTest, TheChooserClosedIsACancelAndTermClosesThePopupMenu) {
  StartGame("Idle", kIdle);
  ASSERT_TRUE(WaitUntilIdle("Idle"));
  const std::string game = std::to_string(GameWindow("Idle"));

  Xdotool({"windowactivate", "--sync", game, "key", "alt+s"});
  ASSERT_TRUE(WaitForLog("gtk chooser")) << ReadAll(log_);
  EXPECT_NE(ReadAll(log_).find("[gtk chooser] Idle | Idle_"), std::string::npos) << ReadAll(log_);
  Xdotool(
      {"windowactivate", "--sync", std::to_string(LoggedWindow("gtk chooser")), "key", "alt+F4"});

  // The menu opens only once the chooser's loop has ended.
  Xdotool({"windowactivate", "--sync", game, "key", "F10"});
  ASSERT_TRUE(WaitForLog("gtk menu")) << ReadAll(log_);
  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);

  EXPECT_EQ(SettingsFiles("Idle"), (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav",
                                                          "WindowSetting.sav", "ready.sav"}));
  // No picture, and no "saved" box.
  const fs::path shots = home_.path() / "Documents" / "RozevUzor" / "Idle" / "Screenshot";
  EXPECT_TRUE(fs::is_directory(shots));
  EXPECT_TRUE(fs::is_empty(shots));
  const std::string log = ReadAll(log_);
  EXPECT_EQ(log.find("[gtk box]"), std::string::npos) << log;
}

// Without GTK the desktop game still starts, and its box is one the game draws itself
// in a window of its own, with the game's texts and a glyph for every character, answered
// by the player: nothing answers it for them. So it is when GTK is there but cannot
// draw the picture it falls back on for an icon (without the desktop's type database it
// recognises no image), which GTK itself would end the game for. Before, such a box went
// to the transcript and took its default answer at once, seen by nobody.
TEST_F(DesktopTest, WithoutGtkABoxIsDrawnByTheGameAndAnsweredByThePlayer) {
  const struct {
    const char* name;
    std::string environment;
  } kCases[] = {
      {"No Toolkit", clitest::HideOptionalLibraries(folder_.path() / "hidden")},
      {"No Pictures", "XDG_DATA_DIRS=" + (folder_.path() / "nowhere").string()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(home_.path() / "transcript");
    StartGame(c.name, kDrawThenAsk, {c.environment});
    ASSERT_TRUE(WaitForLog("drawn box")) << ReadAll(log_);
    const std::string log = ReadAll(log_);
    EXPECT_NE(log.find(std::string("[drawn box] ") + c.name + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[label] ゾルナランタイムへようこそ"), std::string::npos) << log;
    EXPECT_NE(log.find("[button] OK"), std::string::npos) << log;
    EXPECT_EQ(log.find("[unknown glyphs]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[gtk box]"), std::string::npos) << log;
    Xdotool(
        {"windowactivate", "--sync", std::to_string(LoggedWindow("drawn box")), "key", "Return"});
    EXPECT_EQ(WaitForExit(kPatience), 0);
    EXPECT_EQ(ReadAll(home_.path() / "transcript").find("[message box]"), std::string::npos);
  }
}

// Asks to open an address, then idles until the game ends.
const std::string kOpenWebThenIdle = std::string(R"(.main main
.func main void
    S_PUSH "http://example.invalid/page"
    CALLSYS system.OpenWeb
)") + kIdleLoop;

// The open-web question puts the focus in its address; Return there presses the
// default button, as in every other box, and the address opens. Before, Return in the
// address did nothing.
TEST_F(DesktopTest, ReturnInTheOpenWebQuestionOpensTheAddress) {
  // The browser: the opener notes the address it was given.
  const fs::path opened = home_.path() / "opened";
  StartGame("Open Web", kOpenWebThenIdle, {NotingBrowser(opened)});
  ASSERT_TRUE(WaitForLog("gtk open web")) << ReadAll(log_);
  Xdotool(
      {"windowactivate", "--sync", std::to_string(LoggedWindow("gtk open web")), "key", "Return"});
  // The opener makes the file before it writes the line.
  EXPECT_TRUE(testsupport::Await([&] {
    return ReadAll(opened).find('\n') != std::string::npos || !GameRunning();
  })) << "Return opened nothing";
  EXPECT_EQ(ReadAll(opened), "http://example.invalid/page\n");
  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);
}

// A kind of question a held key meets, with the box before it that the key goes down
// on.
struct HeldKind {
  const char* name;                   // the game's, and the test's
  const char* boxLog;                 // the log's block of the box
  const char* questionLog;            // of the question
  bool openWeb;                       // the open-web question (else one of OK and cancel)
  bool drawn;                         // without GTK: the boxes the game draws itself
  std::vector<std::string> toCancel;  // the keys that move the focus from OK to cancel
};

std::ostream& operator<<(std::ostream& out, const HeldKind& kind) {
  return out << kind.name;
}

// The keys that answer a box as they go down: Return, the keypad's Enter and Space
// press the focused button (the default at first), Escape answers as closed.
const std::vector<std::string> kAnswerKeys = {"Return", "KP_Enter", "space", "Escape"};

// For each key a row: a box, then four questions of `kind`. Each box answered saves
// its mark, "KEY-1.sav" for the box, "KEY-N-ok.sav" or "KEY-N-cancel.sav" for a
// question of OK and cancel, "KEY-N.sav" for the open-web question, whose OK opens
// "http://example.invalid/KEY-N"; then a last open-web question, "end", and the end.
std::string RowsOfQuestions(const HeldKind& kind) {
  const auto mark = [](const std::string& file) {
    return "    S_PUSH \"key\"\n    S_PUSH \"" + file +
           "\"\n    CALLSYS system.GlobalSave\n    POP\n";
  };
  const auto openWeb = [](const std::string& page) {
    return "    S_PUSH \"http://example.invalid/" + page + "\"\n    CALLSYS system.OpenWeb\n";
  };
  std::string source = ".main main\n.func main void\n";
  for (const std::string& key : kAnswerKeys) {
    source += "    S_PUSH \"" + key + " 1\"\n    CALLSYS system.MsgBox\n    S_POP\n" +
              mark(key + "-1.sav");
    for (const std::string n : {"2", "3", "4", "5"}) {
      const std::string stem = key + "-" + n;
      if (kind.openWeb) {
        source += openWeb(stem) + mark(stem + ".sav");
        continue;
      }
      const std::string label = key + "_" + n;
      source += "    S_PUSH \"" + key + " " + n +
                "\"\n    CALLSYS system.MsgBoxOkCancel\n    IFZ " + label + "_cancelled\n" +
                mark(stem + "-ok.sav") + "    JUMP " + label + "_done\n" + label + "_cancelled:\n" +
                mark(stem + "-cancel.sav") + label + "_done:\n";
    }
  }
  if (kind.openWeb) source += openWeb("end") + mark("end.sav");
  return source + "    PUSH 0\n    CALLSYS system.Exit\n";
}

class HeldKeyDesktopTest : public DesktopTest, public ::testing::WithParamInterface<HeldKind> {};

// A player holding a key that answers a box (Return or Space to skip text, Escape to
// cancel) answers the box on the screen as the key went down, and no other: a
// question that opens while the key is held waits, its repeats (X's auto-repeat
// reaching the box) doing nothing, for the player's answer or a new press of the key;
// so does a question the key reaches from another program's window, where it went
// down, as the question gets the keyboard. A key that goes down on the question
// answers it, on the focused button. So for Return, the keypad's Enter, Space and
// Escape, over GTK's boxes, the boxes the game draws itself and the open-web
// question in both forms. Before, Escape's repeats answered every question unseen, and
// so did any key's from another window.
TEST_P(HeldKeyDesktopTest, AHeldKeyAnswersOnlyTheBoxShownAsItWentDown) {
  const HeldKind& kind = GetParam();
  const fs::path opened = home_.path() / "opened";
  std::vector<std::string> environment = {NotingBrowser(opened)};
  if (kind.drawn) environment.push_back(clitest::HideOptionalLibraries(folder_.path() / "hidden"));
  StartGame(kind.name, RowsOfQuestions(kind), environment);
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  const auto saved = [&](const std::string& file) { return fs::exists(Saves(kind.name) / file); };
  // The pointer away from every box: a key goes to the window that has the focus.
  Xdotool({"mousemove", "0", "0"});
  // The repeats a box takes before the key is let go.
  constexpr int kRepeats = 3;
  std::map<std::string, size_t> shown;
  // The next box of the log's `block`, once shown.
  const auto next = [&](const std::string& block) {
    const bool up = WaitForLog(block, ++shown[block]);
    EXPECT_TRUE(up) << ReadAll(log_);
    return up ? std::to_string(LoggedWindow(block)) : std::string();
  };
  // Whether question `n` of `key` was answered; "ok" or "cancel" for a question of OK
  // and cancel, once it was.
  const auto answered = [&](const std::string& key, const char* n) {
    const std::string stem = key + "-" + n;
    return kind.openWeb ? saved(stem + ".sav")
                        : saved(stem + "-ok.sav") || saved(stem + "-cancel.sav");
  };
  const auto answerOf = [&](const std::string& key, const char* n) {
    const std::string stem = key + "-" + n;
    return !answered(key, n)         ? std::string()
           : kind.openWeb            ? std::string("answered")
           : saved(stem + "-ok.sav") ? std::string("ok")
                                     : std::string("cancel");
  };
  // The open-web questions expected answered with OK: their pages, opened.
  std::set<std::string> pages;
  // Question `n` of `key` answered by `typed`, as `expected`.
  const auto answer = [&](const std::string& box, const std::string& key, const char* n,
                          const std::vector<std::string>& typed, const std::string& expected) {
    std::vector<std::string> args = {"windowactivate", "--sync", box, "key"};
    args.insert(args.end(), typed.begin(), typed.end());
    // The box may be gone already, answered by the held key.
    bool sent = false;
    Xdotool(args, &sent);
    testsupport::Await([&] { return answered(key, n) || !GameRunning(); });
    if (kind.openWeb) {
      if (expected == "ok") pages.insert("http://example.invalid/" + key + "-" + n);
      EXPECT_EQ(answerOf(key, n), "answered") << "question " << n;
    } else {
      EXPECT_EQ(answerOf(key, n), expected) << "question " << n;
    }
  };
  // Until `count` key presses reached `presses`' window, or question `n` of `key` was
  // answered, or the game ended.
  const auto awaitRepeats = [&](xclient::KeyPresses& presses, int count, const std::string& key,
                                const char* n) {
    testsupport::Await(
        [&] { return presses.Count() >= count || answered(key, n) || !GameRunning(); });
    EXPECT_GE(presses.Count(), count);
  };
  for (const std::string& key : kAnswerKeys) {
    SCOPED_TRACE(key);
    const bool escape = key == "Escape";
    // What a new press of the key answers, and what the held key must not.
    const std::string pressed = escape ? "cancel" : "ok";
    // Down on the box: it takes the key.
    std::string box = next(kind.boxLog);
    ASSERT_FALSE(box.empty());
    Xdotool({"windowactivate", "--sync", box, "keydown", key});
    ASSERT_TRUE(testsupport::Await([&] { return saved(key + "-1.sav") || !GameRunning(); }) &&
                saved(key + "-1.sav"))
        << "the box shown as the key went down";
    {
      SCOPED_TRACE("held as the question opens");
      box = next(kind.questionLog);
      ASSERT_FALSE(box.empty());
      xclient::KeyPresses presses(display_, std::stoul(box), !kind.drawn);
      awaitRepeats(presses, kRepeats, key, "2");
      Xdotool({"keyup", key});
      ASSERT_FALSE(answered(key, "2")) << "the held key answered";
      // The player answers the other way.
      answer(box, key, "2", {escape ? "Return" : "Escape"}, escape ? "ok" : "cancel");
    }
    {
      SCOPED_TRACE("down with the focus on cancel");
      box = next(kind.questionLog);
      ASSERT_FALSE(box.empty());
      std::vector<std::string> typed = kind.toCancel;
      typed.insert(typed.end(), {"keydown", key});
      answer(box, key, "3", typed, "cancel");
    }
    {
      SCOPED_TRACE("held over the next, let go and pressed again");
      box = next(kind.questionLog);
      ASSERT_FALSE(box.empty());
      xclient::KeyPresses presses(display_, std::stoul(box), !kind.drawn);
      awaitRepeats(presses, kRepeats, key, "4");
      Xdotool({"keyup", key});
      ASSERT_FALSE(answered(key, "4")) << "the held key answered";
      answer(box, key, "4", {key}, pressed);
    }
    {
      SCOPED_TRACE("down in another program's window, then the question activated");
      box = next(kind.questionLog);
      ASSERT_FALSE(box.empty());
      const unsigned long other = watcher.OpenWindow("Another Program", 0, "");
      {
        xclient::KeyPresses there(display_, other, false);
        Xdotool({"windowactivate", "--sync", std::to_string(other), "keydown", key});
        // Repeating there before the question gets the keyboard.
        awaitRepeats(there, 2, key, "5");
      }
      xclient::KeyPresses presses(display_, std::stoul(box), !kind.drawn);
      Xdotool({"windowactivate", "--sync", box});
      awaitRepeats(presses, kRepeats, key, "5");
      Xdotool({"keyup", key});
      watcher.Destroy(other);
      ASSERT_FALSE(answered(key, "5")) << "the key from another window answered";
      answer(box, key, "5", {key}, pressed);
    }
  }
  if (kind.openWeb) {
    // The last question, OK: its page comes after every other opener started.
    const std::string box = next(kind.questionLog);
    ASSERT_FALSE(box.empty());
    Xdotool({"windowactivate", "--sync", box, "key", "Return"});
    pages.insert("http://example.invalid/end");
    ASSERT_TRUE(testsupport::Await([&] {
      return ReadAll(opened).find("/end\n") != std::string::npos || !GameRunning();
    })) << ReadAll(opened);
    std::set<std::string> lines;
    std::istringstream said(ReadAll(opened));
    for (std::string line; std::getline(said, line);) lines.insert(line);
    EXPECT_EQ(lines, pages);
  }
  EXPECT_EQ(WaitForExit(kPatience), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfQuestion, HeldKeyDesktopTest,
    ::testing::Values(HeldKind{"Held Gtk", "gtk box", "gtk box", false, false, {"Tab"}},
                      HeldKind{"Held Drawn", "drawn box", "drawn box", false, true, {"Tab"}},
                      HeldKind{"Held Web", "gtk box", "gtk open web", true, false, {"Tab", "Tab"}},
                      HeldKind{"Held Drawn Web", "drawn box", "drawn box", true, true, {"Tab"}}),
    [](const ::testing::TestParamInfo<HeldKind>& info) {
      std::string name = info.param.name;
      std::erase(name, ' ');
      return name;
    });

// The rectangles through the device, shown, then the end.
const std::string kDrawThroughDeviceThenEnd = kDrawThroughDevice + R"(    PUSH 0
    CALLSYS system.Exit
)";

// The window's device needs no EGL (its context is the window's own): with EGL
// unloadable the game draws the same frame and ends cleanly.
TEST_F(DesktopTest, WithoutEglTheWindowsDeviceDrawsTheSameFrame) {
  const std::vector<std::string> noEgl = {
      clitest::HideOptionalLibraries(folder_.path() / "no-egl", {"libEGL.so.1"})};
  testsupport::Picture frames[2];
  for (int hidden = 0; hidden < 2; ++hidden) {
    SCOPED_TRACE(hidden);
    fs::remove(frame_);
    StartGame("Device", kDrawThroughDeviceThenEnd,
              hidden == 1 ? noEgl : std::vector<std::string>{});
    ASSERT_EQ(WaitForExit(kPatience), 0);
    ASSERT_TRUE(testsupport::ReadPng(frame_, frames[hidden]));
  }
  EXPECT_EQ(frames[1].width, frames[0].width);
  EXPECT_EQ(frames[1].height, frames[0].height);
  EXPECT_TRUE(frames[1].bgr == frames[0].bgr);
}

// INT and HUP as TERM: the open chooser or close question is closed, and the game
// ends cleanly at once.
TEST_F(DesktopTest, EveryEndSignalClosesTheOpenUiAndEndsTheGame) {
  for (const EndCase& c :
       {EndCase{SIGINT, "alt+s", "gtk chooser"}, EndCase{SIGHUP, "alt+F4", "gtk box"}}) {
    SCOPED_TRACE(c.kind);
    EndsAtOnceWithUiOpen(std::string("Ends ") + std::to_string(c.signal), c);
  }
}

// A library whose tear-down waits keeps no end waiting: a graphics driver joining
// its threads and writing its shader cache, when the display closed and in its exit
// handler, held a signalled game for seconds under load, long after its files were
// written. With the popup menu or the chooser open, a signal ends the game at once.
TEST_F(DesktopTest, AnEndWaitsForNoLibrarysTearDown) {
  for (const EndCase& c :
       {EndCase{SIGTERM, "F10", "gtk menu"}, EndCase{SIGINT, "alt+s", "gtk chooser"}}) {
    SCOPED_TRACE(c.kind);
    EndsAtOnceWithUiOpen(std::string("Teardown ") + std::to_string(c.signal), c,
                         {std::string("LD_PRELOAD=") + ZORNA_SLOW_TEARDOWN,
                          "ZORNA_SLOW_TEARDOWN_LOG=" + teardownLog_.string()});
  }
}

// ---- the window's size and its picture -------------------------------------------

struct ClientBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ClientBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ClientBox& b) {
  return out << b.width << "x" << b.height << " at " << b.x << "," << b.y;
}

// The client rectangle once it holds `wanted` and has stayed put for half a second:
// the game takes a new size a moment after the window manager gave it (sooner
// without frame dumps). The last one seen when that does not come.
template <typename Wanted>
ClientBox SettledWhere(xclient::Watcher& watcher, unsigned long window, Wanted wanted) {
  ClientBox last;
  int steady = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ClientBox now;
    watcher.ClientRect(window, now.x, now.y, now.width, now.height);
    steady = now == last ? steady + 1 : 0;
    last = now;
    if (steady >= 5 && wanted(now)) break;
  }
  return last;
}

// Inside the screen and at the view's aspect (within the pixel a side rounds to).
bool InsideAtAspect(const ClientBox& b, int screenWidth, int screenHeight, int viewWidth,
                    int viewHeight) {
  return b.x >= 0 && b.y >= 0 && b.x + b.width <= screenWidth && b.y + b.height <= screenHeight &&
         std::abs(b.width * viewHeight - b.height * viewWidth) < std::max(viewWidth, viewHeight);
}

// A screen as large as the ones the sizes below are about.
class WideDesktopTest : public DesktopTest {
 protected:
  const char* Screen() const override { return "1920x1080x24"; }
};

// A window saved larger than this screen opens, after the box that says it does not
// fit, as the largest window of the view's aspect inside the screen, and that size
// is saved at the end; the next start takes it without a box. A size asked for from
// outside past the screen ends inside it too, at the view's aspect.
TEST_F(WideDesktopTest, AnOversizeWindowEndsInsideTheScreenAndIsSavedSo) {
  constexpr int kViewWidth = 640;
  constexpr int kViewHeight = 480;
  const std::string name = "Oversize";
  fs::create_directories(Saves(name));
  std::ofstream(Saves(name) / "WindowSetting.sav", std::ios::binary)
      << clitest::WindowSettingFile(false, true, 2400, 1800, 100, 50);
  // No frame dumps: at this size each takes the sanitizer build a good part of a second.
  const std::vector<std::string> noDumps = {"ZORNA_FRAME_DUMP="};
  StartGame(name, kIdle, noDumps, kViewWidth, kViewHeight);
  ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
  EXPECT_NE(ReadAll(log_).find("[label] ウィンドウのサイズが画面内に収まりませんでした。"),
            std::string::npos)
      << ReadAll(log_);
  Xdotool({"windowactivate", "--sync", std::to_string(LoggedWindow("gtk box")), "key", "Return"});
  ASSERT_TRUE(WaitUntilIdle(name));

  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  const unsigned long window = GameWindow(name);
  ASSERT_NE(window, 0u);
  // The largest, not the view's own size.
  const auto largest = [&](const ClientBox& b) {
    return InsideAtAspect(b, 1920, 1080, kViewWidth, kViewHeight) && b.height > 1000;
  };
  ClientBox box = SettledWhere(watcher, window, largest);
  EXPECT_TRUE(largest(box)) << box;

  Xdotool({"windowsize", std::to_string(window), "2000", "2000"});
  box = SettledWhere(watcher, window, largest);
  EXPECT_TRUE(largest(box)) << box;

  ::kill(game_.pid, SIGTERM);
  ASSERT_EQ(WaitForExit(kPatience), 0);
  const std::string saved = ReadAll(Saves(name) / "WindowSetting.sav");
  ASSERT_EQ(saved.size(), 50u);
  EXPECT_EQ(clitest::Int32At(saved, 42), box.width);
  EXPECT_EQ(clitest::Int32At(saved, 46), box.height);

  // Started again: no box, the same size.
  StartGame(name, kIdle, noDumps, kViewWidth, kViewHeight);
  ASSERT_TRUE(WaitUntilIdle(name));
  const unsigned long again = GameWindow(name);
  ASSERT_NE(again, 0u);
  const ClientBox reopened = SettledWhere(watcher, again, [&](const ClientBox& b) {
    return b.width == box.width && b.height == box.height;
  });
  EXPECT_EQ(reopened.width, box.width);
  EXPECT_EQ(reopened.height, box.height);
  EXPECT_EQ(ReadAll(log_).find("[gtk box]"), std::string::npos) << ReadAll(log_);
}

// Alt+Enter twice: the window comes back as its setting asks, to the pixel (the
// frame the window manager puts back is counted once). Without the saved placement
// restored (the default) it comes back at the view's size, centred where a start
// puts it; with it restored, at the size and place the player gave it.
TEST_F(WideDesktopTest, LeavingFullScreenTheWindowComesBackWhereItsSettingSays) {
  constexpr int kViewWidth = 640;
  constexpr int kViewHeight = 480;
  const std::vector<std::string> noDumps = {"ZORNA_FRAME_DUMP="};
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restored" : "not restored");
    const std::string name = restore ? "Back Where It Stood" : "Back Centred";
    fs::create_directories(Saves(name));
    std::ofstream(Saves(name) / "WindowSetting.sav", std::ios::binary)
        << clitest::WindowSettingFile(false, restore, kViewWidth, kViewHeight, 200, 150);
    StartGame(name, kIdle, noDumps, kViewWidth, kViewHeight);
    ASSERT_TRUE(WaitUntilIdle(name));
    xclient::Watcher watcher(display_);
    ASSERT_TRUE(watcher.Connected());
    const unsigned long window = GameWindow(name);
    ASSERT_NE(window, 0u);
    const std::string id = std::to_string(window);
    const ClientBox opened = SettledWhere(watcher, window, [](const ClientBox& b) {
      return b.width == kViewWidth && b.height == kViewHeight;
    });
    ASSERT_EQ(opened.width, kViewWidth);

    Xdotool({"windowsize", "--sync", id, "840", "630"});
    Xdotool({"windowmove", "--sync", id, "300", "200"});
    const ClientBox placed = SettledWhere(watcher, window, [&opened](const ClientBox& b) {
      return b.width == 840 && b.height == 630 && b.x != opened.x;
    });
    ASSERT_EQ(placed.width, 840);
    ASSERT_EQ(placed.height, 630);

    Xdotool({"windowactivate", "--sync", id, "key", "alt+Return"});
    const ClientBox full =
        SettledWhere(watcher, window, [](const ClientBox& b) { return b.width == 1920; });
    EXPECT_EQ(full, (ClientBox{0, 0, 1920, 1080}));
    Xdotool({"windowactivate", "--sync", id, "key", "alt+Return"});
    const ClientBox expected = restore ? placed : opened;
    const ClientBox back =
        SettledWhere(watcher, window, [&expected](const ClientBox& b) { return b == expected; });
    EXPECT_EQ(back, expected);

    ::kill(game_.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(kPatience), 0);
  }
}

// ---- the picture and the pointer without the graphics device --------------------

// A view (640 x 480 unless told) in four quarters of their own colours (reds,
// greens, blues, yellows from the top-left, by rows), drawn into the frame or by the
// device's plug-in (`plugins`). Each click in the view saves "click_X_Y.sav", X and
// Y where the game read the pointer; "ready.sav" once the quarters are shown, then
// `thenFirst` runs.
constexpr int kQuarterColours[4][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};

std::string QuartersAndClicks(int width, int height, const std::string& thenFirst, bool plugins) {
  std::string source = R"(.main main
.global int gx
.global int gy
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc VIEW_SetMode bool (int)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.libfunc SP_SetPos bool (int, int, int)
.library SystemService
.libfunc UpdateView bool ()
.library UmboInputEngine
.libfunc Mouse_GetPos bool (ref int, ref int)
.libfunc Key_IsDown bool (int)
.func main void
)";
  if (plugins) source += "    PUSH 1\n    CALLHLL FennoSpriteEngine, VIEW_SetMode\n    POP\n";
  for (int q = 0; q < 4; ++q) {
    source += "    PUSH " + std::to_string(q + 1) + "\n    PUSH " + std::to_string(width / 2) +
              "\n    PUSH " + std::to_string(height / 2) + "\n";
    for (const int c : kQuarterColours[q]) source += "    PUSH " + std::to_string(c) + "\n";
    source += "    PUSH 255\n    CALLHLL FennoSpriteEngine, SP_Create\n    POP\n";
    source += "    PUSH " + std::to_string(q + 1) + "\n    PUSH " +
              std::to_string(q % 2 * (width / 2)) + "\n    PUSH " +
              std::to_string(q / 2 * (height / 2)) +
              "\n    CALLHLL FennoSpriteEngine, SP_SetPos\n    POP\n";
  }
  return source + R"(    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
)" + clitest::kSaveReady +
         thenFirst +
         R"(loop:
    PUSH 1
    CALLSYS system.Sleep
    CALLSYS system.Peek
    PUSH 1
    CALLHLL UmboInputEngine, Key_IsDown
    IFZ loop
    PUSH_GLOBALPAGE
    PUSH global:gx
    PUSH_GLOBALPAGE
    PUSH global:gy
    CALLHLL UmboInputEngine, Mouse_GetPos
    POP
    S_PUSH "key"
    S_PUSH "click_"
    SH_GLOBALREF gx
    I_STRING
    S_ADD
    S_PUSH "_"
    S_ADD
    SH_GLOBALREF gy
    I_STRING
    S_ADD
    S_PUSH ".sav"
    S_ADD
    CALLSYS system.GlobalSave
    POP
    JUMP loop
)";
}

// Whether `window` shows `frame` (the view, as the game drew it) scaled into `drawn`
// of its client area and black around it: every pixel whose neighbours in the frame
// agree (linear scaling blends the edges; scaled down, a pixel spans more than one
// of the frame's), and every pixel of the bars but those next to the picture.
// Polled: a new size reaches the game a moment later. `why` says what differed last.
bool ShowsFrameAt(xclient::Watcher& watcher, unsigned long window,
                  const testsupport::Picture& frame, const ClientBox& drawn, std::string& why) {
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  const auto at = [&frame](int32_t x, int32_t y) {
    return &frame.bgr[(static_cast<size_t>(y) * frame.width + x) * 3];
  };
  const int32_t reachX = std::max(1, (frame.width + drawn.width - 1) / std::max(drawn.width, 1));
  const int32_t reachY = std::max(1, (frame.height + drawn.height - 1) / std::max(drawn.height, 1));
  return testsupport::Await([&] {
    testsupport::Picture shown;
    if (!watcher.Capture(window, shown.width, shown.height, shown.bgr)) {
      why = "no capture";
      return false;
    }
    size_t differing = 0;
    size_t compared = 0;
    for (int32_t y = 0; y < shown.height; ++y) {
      for (int32_t x = 0; x < shown.width; ++x) {
        const int32_t dx = x - drawn.x;
        const int32_t dy = y - drawn.y;
        const uint8_t* want = kBlack;
        if (dx >= 0 && dy >= 0 && dx < drawn.width && dy < drawn.height) {
          const int32_t fx = dx * frame.width / drawn.width;
          const int32_t fy = dy * frame.height / drawn.height;
          bool uniform = true;
          for (int32_t ny = std::max(fy - reachY, 0); ny <= std::min(fy + reachY, frame.height - 1);
               ++ny)
            for (int32_t nx = std::max(fx - reachX, 0);
                 nx <= std::min(fx + reachX, frame.width - 1); ++nx)
              uniform = uniform && std::equal(at(nx, ny), at(nx, ny) + 3, at(fx, fy));
          if (!uniform) continue;
          want = at(fx, fy);
        } else if (dx >= -1 && dy >= -1 && dx <= drawn.width && dy <= drawn.height) {
          continue;
        }
        ++compared;
        const uint8_t* got = &shown.bgr[(static_cast<size_t>(y) * shown.width + x) * 3];
        differing += !std::equal(got, got + 3, want);
      }
    }
    why = std::to_string(differing) + " of " + std::to_string(compared) + " pixels of the " +
          std::to_string(shown.width) + "x" + std::to_string(shown.height) + " window differ";
    return compared > static_cast<size_t>(shown.width) * shown.height / 2 && differing == 0;
  });
}

// Without the graphics device (a driver below OpenGL 3.3, or no OpenGL library at
// all) the frame shows as the device shows it: in full screen scaled to the screen's
// height with its aspect kept, centred between black bars, and in a window larger
// than the view scaled to it; and a click lands on the view's pixel the scaling puts
// under the pointer. Before, the frame stayed at its own size in the top-left corner
// and the pointer was read as if it were there.
TEST_F(WideDesktopTest, WithoutTheDeviceTheFrameIsScaledAndThePointerMappedAsWithIt) {
  const std::vector<NoDevice> kCases = WithoutTheDevice();
  // View points on the grid both scales below keep exact (9/4 and 21/16).
  const struct { int x, y; } kSpots[] = {{48, 32}, {160, 192}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(Saves(c.name));
    std::ofstream(Saves(c.name) / "WindowSetting.sav", std::ios::binary)
        << clitest::WindowSettingFile(false, false, 640, 480, 0, 0, true);
    fs::remove(frame_);
    // The frame dump is the view itself, as the plain copy shows it.
    StartGame(c.name, QuartersAndClicks(), c.environment, 640, 480);
    // The box that says the device could not be made.
    ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
    Xdotool({"windowactivate", "--sync", std::to_string(LoggedWindow("gtk box")), "key", "Return"});
    ASSERT_TRUE(WaitUntilIdle(c.name));
    testsupport::Picture frame;
    ASSERT_TRUE(testsupport::ReadPng(frame_, frame));
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    const unsigned long game = GameWindow(c.name);
    ASSERT_NE(game, 0u);
    const std::string id = std::to_string(game);
    xclient::Watcher watcher(display_);
    ASSERT_TRUE(watcher.Connected());

    // Each spot clicked where the picture shows it; the game reads that view point.
    const auto clicksLand = [&](const ClientBox& drawn) {
      std::set<std::string> earlier;
      for (const auto& entry : fs::directory_iterator(Saves(c.name)))
        if (entry.path().filename().string().rfind("click_", 0) == 0) fs::remove(entry.path());
      for (const auto& spot : kSpots) {
        const int x = drawn.x + spot.x * drawn.width / 640;
        const int y = drawn.y + spot.y * drawn.height / 480;
        SCOPED_TRACE(testing::Message() << "clicked at " << x << "," << y);
        const std::string want =
            "click_" + std::to_string(spot.x) + "_" + std::to_string(spot.y) + ".sav";
        Xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
        // The first click file this spot made (an earlier spot's may come again while
        // its press is still held).
        std::string found;
        testsupport::Await([&] {
          for (const auto& entry : fs::directory_iterator(Saves(c.name))) {
            const std::string file = entry.path().filename().string();
            // Not the temporary file a save is written to first.
            if (file.rfind("click_", 0) == 0 && file.find(".tmp") == std::string::npos &&
                !earlier.count(file))
              found = file;
          }
          return !found.empty() || !GameRunning();
        });
        EXPECT_EQ(found, want);
        earlier.insert(found);
        earlier.insert(want);
      }
    };

    std::string why;
    {
      SCOPED_TRACE("full screen");
      const ClientBox full =
          SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == 1920; });
      ASSERT_EQ(full, (ClientBox{0, 0, 1920, 1080}));
      const ClientBox drawn{240, 0, 1440, 1080};
      EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, drawn, why)) << why;
      clicksLand(drawn);
    }
    {
      SCOPED_TRACE("a window larger than the view");
      Xdotool({"windowactivate", "--sync", id, "key", "alt+Return"});
      ASSERT_EQ(
          SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == 640; }).width,
          640);
      Xdotool({"windowsize", "--sync", id, "840", "630"});
      const ClientBox placed = SettledWhere(
          watcher, game, [](const ClientBox& b) { return b.width == 840 && b.height == 630; });
      ASSERT_EQ(placed.width, 840);
      ASSERT_EQ(placed.height, 630);
      const ClientBox drawn{0, 0, 840, 630};
      EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, drawn, why)) << why;
      clicksLand(drawn);
    }
    ::kill(game_.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(kPatience), 0);
  }
}

// ---- a screen, or a window, smaller than the view --------------------------------

// Where the frame lies in a client area of `width` x `height`: the view's aspect,
// as large as fits, centred; the full width when the height it takes (rounded down)
// fits.
ClientBox FrameIn(int width, int height, int viewWidth, int viewHeight) {
  ClientBox d{0, 0, width, viewHeight * width / viewWidth};
  if (d.height > height) d = {0, 0, viewWidth * height / viewHeight, height};
  d.x = (width - d.width) / 2;
  d.y = (height - d.height) / 2;
  return d;
}

// The file the game saves for a click at a client point over `drawn`: none (empty)
// outside the frame, where a click presses nothing.
std::string ClickFile(const ClientBox& drawn, int x, int y, int viewWidth, int viewHeight) {
  const int dx = x - drawn.x;
  const int dy = y - drawn.y;
  if (dx < 0 || dy < 0 || dx >= drawn.width || dy >= drawn.height) return "";
  return "click_" + std::to_string(dx * viewWidth / drawn.width) + "_" +
         std::to_string(dy * viewHeight / drawn.height) + ".sav";
}

class SmallDesktopTest : public DesktopTest {
 protected:
  const char* Screen() const override { return "640x480x24"; }
  static constexpr int kScreenWidth = 640;
  static constexpr int kScreenHeight = 480;

  // Answers each box the game shows until it has drawn its frame; the texts of
  // those boxes, one line each.
  std::vector<std::string> AnswerBoxesUntilIdle(const std::string& name, size_t& answered) {
    const fs::path ready = Saves(name) / "ready.sav";
    std::vector<std::string> texts;
    while (!fs::exists(ready)) {
      if (BoxCount() > answered) {
        texts.push_back(LastBoxLabel());
        Xdotool(
            {"windowactivate", "--sync", std::to_string(LoggedWindow("gtk box")), "key", "Return"});
        ++answered;
        continue;
      }
      if (!GameRunning()) {
        ADD_FAILURE() << "the game ended before its frame";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return texts;
  }

  size_t BoxCount() {
    const std::string log = ReadAll(log_);
    size_t boxes = 0;
    for (size_t at = log.find("[gtk box]"); at != std::string::npos;
         at = log.find("[gtk box]", at + 1))
      ++boxes;
    return boxes;
  }

  // The first line of the last box's text in the log (which writes a line feed in
  // a text as "\x0A").
  std::string LastBoxLabel() {
    const std::string log = ReadAll(log_);
    const size_t block = log.rfind("[gtk box]");
    const size_t at = log.find("[label] ", block);
    if (block == std::string::npos || at == std::string::npos) return "";
    const std::string label = log.substr(at + 8, log.find('\n', at) - at - 8);
    return label.substr(0, label.find("\\x0A"));
  }

  // Each client point clicked on `game` makes the game save the file named with it,
  // or none (an empty name). Those that save none come first: a file of theirs would
  // be found in the place of a later one's.
  void ExpectClicks(const std::string& name, unsigned long game,
                    const std::vector<std::pair<ClientBox, std::string>>& clicks) {
    const auto clickFiles = [&] {
      std::set<std::string> files;
      for (const auto& entry : fs::directory_iterator(Saves(name))) {
        const std::string file = entry.path().filename().string();
        // Not the temporary file a save is written to first.
        if (file.rfind("click_", 0) == 0 && file.find(".tmp") == std::string::npos)
          files.insert(file);
      }
      return files;
    };
    for (const std::string& file : clickFiles()) fs::remove(Saves(name) / file);
    std::set<std::string> earlier;
    std::set<std::string> wanted;
    for (const auto& [at, want] : clicks) {
      SCOPED_TRACE(testing::Message() << "clicked at " << at.x << "," << at.y);
      Xdotool({"mousemove", "--window", std::to_string(game), std::to_string(at.x),
               std::to_string(at.y), "click", "1"});
      if (want.empty()) continue;
      wanted.insert(want);
      // The first file this click made (an earlier one's may come again while its
      // press is still held).
      std::string found;
      testsupport::Await([&] {
        for (const std::string& file : clickFiles())
          if (!earlier.count(file)) found = file;
        return !found.empty() || !GameRunning();
      });
      EXPECT_EQ(found, want);
      earlier.insert(found);
      earlier.insert(want);
    }
    EXPECT_EQ(clickFiles(), wanted);
  }

  // Points over a client area of `width` x `height` showing the frame in `drawn`:
  // the middle of each bar there is, then points inside each quarter and the
  // frame's last pixel; with the file each click saves.
  static std::vector<std::pair<ClientBox, std::string>> ClicksOver(const ClientBox& drawn,
                                                                   int width, int height,
                                                                   int viewWidth, int viewHeight) {
    std::vector<ClientBox> points;
    if (drawn.x > 0) points.push_back({drawn.x / 2, height / 2, 0, 0});
    if (drawn.x + drawn.width < width)
      points.push_back({(drawn.x + drawn.width + width) / 2, height / 2, 0, 0});
    // Off the top row, where a pointer resting in full screen opens the menu.
    if (drawn.y > 1) points.push_back({width / 2, drawn.y / 2 + 1, 0, 0});
    if (drawn.y + drawn.height < height)
      points.push_back({width / 2, (drawn.y + drawn.height + height) / 2, 0, 0});
    for (int q = 0; q < 4; ++q)
      points.push_back({drawn.x + drawn.width * (q % 2 * 4 + 1) / 8,
                        drawn.y + drawn.height * (q / 2 * 3 + 1) / 6, 0, 0});
    points.push_back({drawn.x + drawn.width - 1, drawn.y + drawn.height - 1, 0, 0});
    std::vector<std::pair<ClientBox, std::string>> clicks;
    for (const ClientBox& at : points)
      clicks.push_back({at, ClickFile(drawn, at.x, at.y, viewWidth, viewHeight)});
    return clicks;
  }

  // The quarters game with a view of `viewWidth` x `viewHeight` on this screen, the
  // graphics device made (`device`) or not: the window, then full screen, show the
  // whole frame where the test reckons it, and clicks reach the view points under
  // them.
  void ShowsTheWholeFrame(const std::string& name, int viewWidth, int viewHeight,
                          const std::vector<std::string>& environment, bool device,
                          bool plugins = false) {
    SCOPED_TRACE(name);
    fs::create_directories(Saves(name));
    // The desktop's mode kept, as by default: full screen on a screen smaller than the
    // view shows it scaled down.
    std::ofstream(Saves(name) / "WindowSetting.sav", std::ios::binary)
        << clitest::WindowSettingFile(false, false, viewWidth, viewHeight);
    const testsupport::Picture frame = QuartersFrame(viewWidth, viewHeight, plugins);
    StartGame(name, QuartersAndClicks(viewWidth, viewHeight, "", plugins), environment, viewWidth,
              viewHeight);
    size_t answered = 0;
    const std::vector<std::string> atStart = AnswerBoxesUntilIdle(name, answered);
    const unsigned long game = GameWindow(name);
    ASSERT_NE(game, 0u);
    xclient::Watcher watcher(display_);
    ASSERT_TRUE(watcher.Connected());
    const std::string doesNotFit = "ウィンドウのサイズが画面内に収まりませんでした。";
    const std::string noDevice = "Direct3DDevice9の作成に失敗しました";
    std::string why;

    // The window: the view's size when it fits, else the largest of its aspect.
    const ClientBox client = SettledWhere(watcher, game, [&](const ClientBox& b) {
      return InsideAtAspect(b, kScreenWidth, kScreenHeight, viewWidth, viewHeight) &&
             b.width <= viewWidth && b.height <= viewHeight;
    });
    ASSERT_TRUE(InsideAtAspect(client, kScreenWidth, kScreenHeight, viewWidth, viewHeight))
        << client;
    const bool smaller = client.width < viewWidth || client.height < viewHeight;
    std::vector<std::string> boxes;
    if (smaller) boxes.push_back(doesNotFit);
    if (smaller && !device) boxes.push_back(noDevice);
    EXPECT_EQ(atStart, boxes);
    {
      SCOPED_TRACE(testing::Message() << "window " << client);
      const ClientBox drawn = FrameIn(client.width, client.height, viewWidth, viewHeight);
      EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, drawn, why)) << why;
      ExpectClicks(name, game,
                   ClicksOver(drawn, client.width, client.height, viewWidth, viewHeight));
    }
    {
      SCOPED_TRACE("full screen");
      Xdotool({"windowactivate", "--sync", std::to_string(game), "key", "alt+Return"});
      // The device's box comes now when the window had the view's size.
      if (!device && !smaller) {
        ASSERT_TRUE(WaitForLog("gtk box", answered + 1)) << ReadAll(log_);
        EXPECT_EQ(LastBoxLabel(), noDevice);
        Xdotool(
            {"windowactivate", "--sync", std::to_string(LoggedWindow("gtk box")), "key", "Return"});
        ++answered;
      }
      const ClientBox full =
          SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == kScreenWidth; });
      ASSERT_EQ(full, (ClientBox{0, 0, kScreenWidth, kScreenHeight}));
      const ClientBox drawn = FrameIn(kScreenWidth, kScreenHeight, viewWidth, viewHeight);
      EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, drawn, why)) << why;
      ExpectClicks(name, game,
                   ClicksOver(drawn, kScreenWidth, kScreenHeight, viewWidth, viewHeight));
    }
    ::kill(game_.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(kPatience), 0);
    EXPECT_EQ(BoxCount(), answered) << ReadAll(log_);
  }
};

// The views the path changes at on a 640 x 480 screen: larger than it both ways,
// in one side only (the other as large or smaller), its own size, and smaller.
struct SmallScreenView {
  const char* name;
  int width, height;
};
constexpr SmallScreenView kSmallScreenViews[] = {
    {"Larger Both Ways", 800, 600}, {"Wider", 960, 480},
    {"Taller", 640, 600},           {"Wider And Shorter", 800, 400},
    {"The Screens Size", 640, 480}, {"Smaller", 320, 240},
};

// With the graphics device a view larger than the screen is drawn by the device's
// quad scaled down, in the window and in full screen, the frame's own pixels as
// what the plug-ins draw (through a texture the quad scales). Before, the frame
// stayed at its own size at the top-left: its right and bottom were off the screen
// and out of the pointer's reach.
TEST_F(SmallDesktopTest, WithTheDeviceTheWholeFrameIsShownOnAScreenSmallerThanTheView) {
  for (const SmallScreenView& v : kSmallScreenViews) {
    ShowsTheWholeFrame(std::string("Device ") + v.name, v.width, v.height, {}, true);
    ShowsTheWholeFrame(std::string("Plug-ins ") + v.name, v.width, v.height, {}, true, true);
  }
}

// Without it (a driver below OpenGL 3.3, or no OpenGL library) the game's own copy
// scales the frame down the same way.
TEST_F(SmallDesktopTest, WithoutTheDeviceTheWholeFrameIsShownOnAScreenSmallerThanTheView) {
  const std::vector<std::string> noGl = NoOpenGl();
  for (const SmallScreenView& v : kSmallScreenViews)
    ShowsTheWholeFrame(std::string("No OpenGL ") + v.name, v.width, v.height, noGl, false);
  ShowsTheWholeFrame("Old Driver", 800, 600, kOldDriver, false);
}

// Without the graphics device, the first presentation at a size other than the
// view's opens the box that says the device could not be made; here a resize of
// the window while the game is halted in its own box. Over that box the window shows
// the last frame at the window's size (the game's own copy), also at each size the
// window takes while it is up, and after it. Before, it showed that frame unscaled
// at the top-left, with what the window held before around it.
TEST_F(WideDesktopTest, UnderTheDeviceFailureBoxTheWindowShowsTheFrameAtItsSize) {
  const std::vector<NoDevice> kCases = WithoutTheDevice(" Halted");
  const std::string halt = R"(    S_PUSH "halted"
    CALLSYS system.MsgBox
    S_POP
)";
  const testsupport::Picture frame = QuartersFrame(320, 240);
  const std::vector<std::string> noDumps = {"ZORNA_FRAME_DUMP="};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    environment.insert(environment.end(), noDumps.begin(), noDumps.end());
    StartGame(c.name, QuartersAndClicks(320, 240, halt), environment, 320, 240);
    ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
    const unsigned long halted = LoggedWindow("gtk box");
    const unsigned long game = GameWindow(c.name, halted);
    ASSERT_NE(game, 0u);
    const std::string id = std::to_string(game);
    xclient::Watcher watcher(display_);
    ASSERT_TRUE(watcher.Connected());
    // Away from the game window, so the capture is the game's own.
    Xdotool({"windowmove", std::to_string(halted), "0", "0"});
    std::string why;
    ASSERT_TRUE(ShowsFrameAt(watcher, game, frame, {0, 0, 320, 240}, why)) << why;

    Xdotool({"windowsize", id, "640", "480"});
    ASSERT_TRUE(WaitForLog("gtk box", 2)) << ReadAll(log_);
    const unsigned long failed = LoggedWindow("gtk box");
    const std::string log = ReadAll(log_);
    EXPECT_NE(log.find("[label] Direct3DDevice9の作成に失敗しました", log.rfind("[gtk box]")),
              std::string::npos)
        << log;
    Xdotool({"windowmove", std::to_string(failed), "0", "0"});
    EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, {0, 0, 640, 480}, why))
        << "under the box: " << why;
    // A new size while it is up; the aspect kept or not, the frame fills it so.
    Xdotool({"windowsize", id, "800", "600"});
    ClientBox now = SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == 800; });
    EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, FrameIn(now.width, now.height, 320, 240), why))
        << "resized under the box: " << why;

    Xdotool({"windowactivate", "--sync", std::to_string(failed), "key", "Return"});
    ASSERT_TRUE(testsupport::Await([&] { return !Visible(c.name, failed); }));
    now = SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == 800; });
    EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, FrameIn(now.width, now.height, 320, 240), why))
        << "under the game's box: " << why;
    Xdotool({"windowactivate", "--sync", std::to_string(halted), "key", "Return"});
    ASSERT_TRUE(testsupport::Await([&] { return !Visible(c.name, halted); }));
    now = SettledWhere(watcher, game, [](const ClientBox& b) { return b.width == 800; });
    EXPECT_TRUE(ShowsFrameAt(watcher, game, frame, FrameIn(now.width, now.height, 320, 240), why))
        << "running: " << why;
    ::kill(game_.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(kPatience), 0);
  }
}

// The shown picture equals the frame dump, and the dump is `frame` scaled to it:
// every pixel whose neighbours in the frame agree (linear scaling blends the edges).
// Polled: the resize reaches the game a moment later.
bool ShowsFrameScaled(xclient::Watcher& watcher, unsigned long window, const fs::path& dump,
                      const testsupport::Picture& frame, std::string& why) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    testsupport::Picture shown;
    testsupport::Picture dumped;
    if (!watcher.Capture(window, shown.width, shown.height, shown.bgr) ||
        !testsupport::ReadPng(dump, dumped)) {
      why = "no capture or dump";
      continue;
    }
    if (shown.width != dumped.width || shown.height != dumped.height || shown.bgr != dumped.bgr) {
      why = "the window shows other pixels than the dump";
      continue;
    }
    size_t compared = 0;
    size_t differing = 0;
    for (int32_t y = 0; y < shown.height; ++y) {
      for (int32_t x = 0; x < shown.width; ++x) {
        const int32_t fx = x * frame.width / shown.width;
        const int32_t fy = y * frame.height / shown.height;
        const auto at = [&frame](int32_t px, int32_t py) {
          return &frame.bgr[(static_cast<size_t>(py) * frame.width + px) * 3];
        };
        bool uniform = true;
        for (int32_t ny = fy - 1; ny <= fy + 1 && uniform; ++ny)
          for (int32_t nx = fx - 1; nx <= fx + 1 && uniform; ++nx)
            uniform = nx >= 0 && ny >= 0 && nx < frame.width && ny < frame.height &&
                      std::equal(at(nx, ny), at(nx, ny) + 3, at(fx, fy));
        if (!uniform) continue;
        ++compared;
        const uint8_t* got = &shown.bgr[(static_cast<size_t>(y) * shown.width + x) * 3];
        differing += !std::equal(got, got + 3, at(fx, fy));
      }
    }
    if (compared > static_cast<size_t>(shown.width) * shown.height / 2 && differing == 0)
      return true;
    why = std::to_string(differing) + " of " + std::to_string(compared) +
          " pixels differ from the frame scaled to " + std::to_string(shown.width) + "x" +
          std::to_string(shown.height);
  }
  return false;
}

// The device draws the frame, then the VM stops in its error dialog and, answered,
// stays halted: no frame comes. A new size, with the box open and after it, shows
// the last frame at that size (the capture equals the frame dump, which is the
// frame scaled), not a black window.
TEST_F(DesktopTest, AHaltedGameShowsItsLastFrameAtANewSize) {
  StartGame("Halted", kDrawThenHalt);
  ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
  testsupport::Picture frame;
  ASSERT_TRUE(testsupport::ReadPng(frame_, frame));
  ASSERT_EQ(frame.width, 320);
  const unsigned long box = LoggedWindow("gtk box");
  const unsigned long game = GameWindow("Halted", box);
  ASSERT_NE(game, 0u);
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  // Away from the game window, so the capture is the game's own.
  Xdotool({"windowmove", std::to_string(box), "0", "0"});

  std::string why;
  Xdotool({"windowsize", std::to_string(game), "640", "480"});
  EXPECT_TRUE(ShowsFrameScaled(watcher, game, frame_, frame, why)) << "under the box: " << why;

  Xdotool({"windowactivate", "--sync", std::to_string(box), "key", "Return"});
  ASSERT_TRUE(testsupport::Await([&] { return !Visible("Halted", box); }));
  ASSERT_TRUE(GameRunning());
  Xdotool({"windowsize", std::to_string(game), "800", "600"});
  EXPECT_TRUE(ShowsFrameScaled(watcher, game, frame_, frame, why)) << "halted: " << why;

  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);
}

// The rectangles drawn through the device and shown; then the second one moved and
// the view rebuilt, not shown; then two boxes, one after the other, as a failing
// build raises them.
const std::string kDrawChangeThenAskTwice = kDrawThroughDevice + R"(    PUSH 2
    PUSH 150
    PUSH 120
    CALLHLL FennoSpriteEngine, SP_SetPos
    POP
    CALLHLL FennoSpriteEngine, Update
    POP
    S_PUSH "first"
    CALLSYS system.MsgBox
    S_POP
    S_PUSH "second"
    CALLSYS system.MsgBox
    S_POP
    PUSH 0
    CALLSYS system.Exit
)";

// Under each box of a row the window shows the frame it last presented: the frame
// the game had changed since is not drawn for it (a view whose build failed drew
// nothing, and left the first box's picture in the window under the second).
TEST_F(DesktopTest, UnderEveryBoxOfARowTheWindowShowsItsLastFrame) {
  // The frame it presented, as the same game that ends there presents it.
  StartGame("One Frame", kDrawThroughDeviceThenEnd);
  ASSERT_EQ(WaitForExit(kPatience), 0);
  testsupport::Picture frame;
  ASSERT_TRUE(testsupport::ReadPng(frame_, frame));
  ASSERT_EQ(frame.width, 320);

  StartGame("Two Boxes", kDrawChangeThenAskTwice);
  ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
  const unsigned long first = LoggedWindow("gtk box");
  const unsigned long game = GameWindow("Two Boxes", first);
  ASSERT_NE(game, 0u);
  Xdotool({"windowactivate", "--sync", std::to_string(first), "key", "Return"});
  ASSERT_TRUE(WaitForLog("gtk box", 2)) << ReadAll(log_);
  const unsigned long second = LoggedWindow("gtk box");
  ASSERT_NE(second, first);
  // Away from the game window, so the capture is the game's own.
  Xdotool({"windowmove", std::to_string(second), "0", "0"});

  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  // The repaint follows the exposure a moment later.
  EXPECT_EQ(DifferingFromFrame(watcher, game, frame), 0u);

  Xdotool({"windowactivate", "--sync", std::to_string(second), "key", "Return"});
  EXPECT_EQ(WaitForExit(kPatience), 0);
}

// ---- full screen and the game's own windows ------------------------------------

// A game in full screen whose script, step by step, waits for its key, shows one of
// the game's own windows (or nothing, while a command of the shell shows one) and
// saves "KEY.sav" once it has read what came meanwhile. It starts with a box of the
// global initialiser, before the main loop has read a message, and saves
// "ready.sav" when its main function starts.
struct ScriptStep {
  char key;            // 'A' to 'Z'
  std::string action;  // assembly; empty: nothing
};

std::string OwnWindowsGame(const std::vector<ScriptStep>& steps) {
  std::string source = R"(.main main
.global string gs
.global array@string descs
.global array@string pats
.library UmboInputEngine
.libfunc Key_IsDown bool (int)
.library FileDialog
.libfunc OpenLoadDialog bool (ref string, string, string, array@string, array@string)
.libfunc OpenSaveDialog bool (ref string, string, string, array@string, array@string)
.func "0" void
    S_PUSH "start-up"
    CALLSYS system.MsgBox
    S_POP
    RETURN
.func main void
)";
  const auto mark = [](const std::string& file) {
    return "    CALLSYS system.Peek\n    S_PUSH \"key\"\n    S_PUSH \"" + file +
           "\"\n    CALLSYS system.GlobalSave\n    POP\n";
  };
  source += mark("ready.sav");
  for (const ScriptStep& step : steps) {
    const std::string wait = std::string("wait") + step.key;
    source += wait + ":\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n    PUSH " +
              std::to_string(static_cast<int>(step.key)) +
              "\n    CALLHLL UmboInputEngine, Key_IsDown\n    IFZ " + wait + "\n" + step.action +
              mark(std::string(1, step.key) + ".sav");
  }
  return source + kIdleLoop;
}

// The script's file dialog `function`, proposing `name` in the game folder, without
// filters.
std::string FileDialogCall(const std::string& function, const std::string& name) {
  return R"(    PUSH_GLOBALPAGE
    PUSH global:gs
    REF
    S_PUSH ")" +
         name + R"("
    S_ASSIGN
    S_POP
    PUSH_GLOBALPAGE
    PUSH global:gs
    REF
    S_PUSH ""
    S_PUSH ""
    PUSH_GLOBALPAGE
    PUSH global:descs
    REF
    A_REF
    PUSH_GLOBALPAGE
    PUSH global:pats
    REF
    A_REF
    CALLHLL FileDialog, )" +
         function + "\n    POP\n";
}

// A window the game shows, and the keys that answer it. `kind` is its block in the
// modal log, or one of the two below.
struct Answer {
  const char* kind;
  const char* keys;      // xdotool key names, blank-separated
  bool activate = true;  // on the window itself; false for a menu, which holds the keyboard
};
// The chooser's own question before it replaces a file (GTK's, not in the log): the
// window that stands over the last chooser.
constexpr char kReplaceQuestion[] = "replace question";
// The last chooser again, once what stood over it has gone.
constexpr char kThatChooser[] = "that chooser";

struct OwnWindowCase {
  const char* what;
  ScriptStep step;                   // its key ends the case; its action opens the windows
  std::vector<const char*> command;  // or the shell's command keys that open them
  std::vector<Answer> answers;       // every window that opens, in order
  bool staysFullScreen = true;       // the open-web question leaves full screen first
};

bool FullScreenAndFocused(const xclient::WindowState& s, int width, int height) {
  return s.viewable && !s.iconic && !s.hidden && s.fullScreen && s.active && s.focused &&
         s.x == 0 && s.y == 0 && s.width == width && s.height == height;
}

bool WindowedAndFocused(const xclient::WindowState& s) {
  return s.viewable && !s.iconic && !s.hidden && !s.fullScreen && s.active && s.focused;
}

// Minimized with the desktop's own mode back, as the game leaves the screen to
// another program.
bool MinimizedOutOfFullScreen(const xclient::WindowState& s) {
  return (s.iconic || s.hidden || !s.viewable) && !s.fullScreen;
}

// A state a full-screen game that keeps the focus never passes through.
bool LeftTheScreen(const xclient::WindowState& s) {
  return s.iconic || s.hidden || !s.viewable;
}

// The window's state once `wanted` has held for half a second (five looks 100 ms
// apart), or at once when `final` holds (a state the wanted one never passes
// through); the last one seen when neither comes.
template <typename Wanted, typename Final>
xclient::WindowState SettledState(xclient::Watcher& watcher, unsigned long window, Wanted wanted,
                                  Final final) {
  xclient::WindowState last;
  int held = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    last = watcher.State(window);
    if (final(last)) break;
    held = wanted(last) ? held + 1 : 0;
    if (held >= 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

}  // namespace
}  // namespace desktop_test

namespace xclient {
std::ostream& operator<<(std::ostream& out, const WindowState& s) {
  return out << (s.viewable ? "viewable" : "not viewable") << (s.iconic ? ", iconic" : "")
             << (s.hidden ? ", hidden" : "") << (s.fullScreen ? ", full screen" : "")
             << (s.active ? ", active" : "") << (s.focused ? ", focused" : "") << ", " << s.width
             << "x" << s.height << " at " << s.x << "," << s.y;
}
}  // namespace xclient

namespace desktop_test {
namespace {

class FullScreenDesktopTest : public DesktopTest {
 protected:
  static constexpr int kScreenWidth = 1024;
  static constexpr int kScreenHeight = 768;

  // `source` as `name`, saved to start in full screen.
  void StartInFullScreen(const std::string& name, const std::string& source) {
    fs::create_directories(Saves(name));
    std::ofstream(Saves(name) / "WindowSetting.sav", std::ios::binary)
        << clitest::WindowSettingFile(false, false, 320, 240, 0, 0, true);
    StartGame(name, source);
  }

  // Until the script has saved `file` in the saves of `name`; false when the game
  // ended first, or left the screen (`game`, then nothing more comes).
  bool WaitForMark(const std::string& name, const std::string& file, xclient::Watcher& watcher,
                   unsigned long game) {
    return testsupport::Await([&] {
             return fs::exists(Saves(name) / file) || !GameRunning() ||
                    (game != 0 && LeftTheScreen(watcher.State(game)));
           }) &&
           fs::exists(Saves(name) / file);
  }

  // Waits for each window of `answers` in turn and answers it.
  void AnswerEach(const std::vector<Answer>& answers, xclient::Watcher& watcher,
                  std::map<std::string, size_t>& shown) {
    unsigned long chooser = 0;
    for (const Answer& a : answers) {
      SCOPED_TRACE(a.kind);
      unsigned long window = 0;
      if (a.kind == std::string(kReplaceQuestion)) {
        ASSERT_TRUE(testsupport::Await(
            [&] {
              window = watcher.ActiveWindow();
              return window != 0 && watcher.TransientFor(window) == chooser;
            },
            kPatience));
      } else if (a.kind == std::string(kThatChooser)) {
        window = chooser;
      } else {
        ASSERT_TRUE(WaitForLog(a.kind, ++shown[a.kind])) << ReadAll(log_);
        window = LoggedWindow(a.kind);
        if (a.kind == std::string("gtk chooser")) chooser = window;
      }
      std::vector<std::string> args;
      if (a.activate) args = {"windowactivate", "--sync", std::to_string(window)};
      args.push_back("key");
      std::istringstream keys(a.keys);
      for (std::string key; keys >> key;) args.push_back(key);
      Xdotool(args);
    }
  }

  // Until `game` has the focus; false once it has left the screen instead.
  bool AwaitFocusBack(xclient::Watcher& watcher, unsigned long game) {
    xclient::WindowState state;
    testsupport::Await([&] {
      state = watcher.State(game);
      return state.focused || LeftTheScreen(state);
    });
    return state.focused && !LeftTheScreen(state);
  }

  xclient::WindowState SettledFullScreen(xclient::Watcher& watcher, unsigned long game) {
    return SettledState(
        watcher, game,
        [](const xclient::WindowState& s) {
          return FullScreenAndFocused(s, kScreenWidth, kScreenHeight);
        },
        LeftTheScreen);
  }
};

// Every window of the game's own over its full-screen window, opened and closed: its
// boxes of every shape (OK, OK and cancel, the VM error dialog, the questions before
// the end and before going back to the title, the version box, the box that says a
// picture was saved), the script's open and save choosers with GTK's question before
// a file is replaced, the screenshot chooser, the popup menu, the open-web question,
// and the box the script shows at start-up before any message was read. Afterwards
// the game is still full screen, shown and focused (a key reaches its script), as
// it was before: none of these is another program taking the screen. The open-web
// question alone leaves full screen first, on purpose, and the game stays a focused
// window.
TEST_F(FullScreenDesktopTest, TheGamesOwnWindowsLeaveItFullScreenAndFocused) {
  const std::vector<OwnWindowCase> cases = {
      {"a box",
       {'A', "    S_PUSH \"ok\"\n    CALLSYS system.MsgBox\n    S_POP\n"},
       {},
       {{"gtk box", "Return"}}},
      {"an OK and cancel box",
       {'B', "    S_PUSH \"ok or cancel\"\n    CALLSYS system.MsgBoxOkCancel\n    POP\n"},
       {},
       {{"gtk box", "Escape"}}},
      {"the script's open chooser, cancelled",
       {'C', FileDialogCall("OpenLoadDialog", "")},
       {},
       {{"gtk chooser", "Escape"}}},
      {"the script's save chooser and its question before a file is replaced",
       {'D', FileDialogCall("OpenSaveDialog", "ZornaStart.ini")},
       {},
       {{"gtk chooser", "Return"}, {kReplaceQuestion, "Escape"}, {kThatChooser, "Escape"}}},
      {"the VM error dialog, continued",
       {'E', "    S_PUSH \"error\"\n    CALLSYS system.Error\n    S_POP\n"},
       {},
       {{"gtk box", "Tab space"}}},
      {"the question before the end, answered no", {'F', ""}, {"alt+F4"}, {{"gtk box", "Escape"}}},
      {"the question before the title, answered no", {'G', ""}, {"alt+r"}, {{"gtk box", "Escape"}}},
      {"the screenshot chooser and the box that says the picture was saved",
       {'H', ""},
       {"alt+s"},
       {{"gtk chooser", "Return"}, {"gtk box", "Return"}}},
      {"the popup menu, closed", {'I', ""}, {"F10"}, {{"gtk menu", "Escape", false}}},
      {"the version box from the popup menu",
       {'J', ""},
       {"F10"},
       {{"gtk menu", "h a", false}, {"gtk box", "Return"}}},
      {"the open-web question, cancelled",
       {'K', "    S_PUSH \"http://example.invalid/\"\n    CALLSYS system.OpenWeb\n"},
       {},
       {{"gtk open web", "Escape"}},
       false},
  };
  std::vector<ScriptStep> steps;
  for (const OwnWindowCase& c : cases) steps.push_back(c.step);
  const std::string name = "Own Windows";
  StartInFullScreen(name, OwnWindowsGame(steps));
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  std::map<std::string, size_t> shown;
  // Found while it shows, under the box at start-up.
  ASSERT_TRUE(WaitForLog("gtk box")) << ReadAll(log_);
  ASSERT_NE(ReadAll(log_).find("[label] start-up\n"), std::string::npos) << ReadAll(log_);
  const unsigned long game = GameWindow(name, LoggedWindow("gtk box"));
  ASSERT_NE(game, 0u);
  {
    SCOPED_TRACE("the box at start-up");
    AnswerEach({{"gtk box", "Return"}}, watcher, shown);
    ASSERT_TRUE(WaitUntilIdle(name));
  }
  xclient::WindowState state = SettledFullScreen(watcher, game);
  ASSERT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight))
      << "after the box at start-up: " << state;

  for (const OwnWindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys go where the focus is, as a person's do: to the game's window.
    const std::string key(1, static_cast<char>(c.step.key + ('a' - 'A')));
    if (!c.command.empty()) {
      std::vector<std::string> args = {"key"};
      args.insert(args.end(), c.command.begin(), c.command.end());
      Xdotool(args);
    } else {
      Xdotool({"key", key});
    }
    AnswerEach(c.answers, watcher, shown);
    if (HasFatalFailure()) return;
    // The closed window hands the focus back a moment later; a key sent before would
    // go to no window.
    const std::string mark = std::string(1, c.step.key) + ".sav";
    if (!c.command.empty() && AwaitFocusBack(watcher, game)) {
      // A key sent while the closed window's grab still holds the keyboard reaches no
      // window: pressed again, as a person would, until the script has seen it.
      const auto seen = [&] { return fs::exists(Saves(name) / mark) || !GameRunning(); };
      testsupport::Await([&] {
        Xdotool({"key", key});
        return testsupport::Await(seen, std::chrono::seconds(2));
      });
    }
    ASSERT_TRUE(WaitForMark(name, mark, watcher, game))
        << "the script never saw its key: " << watcher.State(game);
    if (c.staysFullScreen) {
      state = SettledFullScreen(watcher, game);
      ASSERT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;
    } else {
      state = SettledState(watcher, game, WindowedAndFocused, LeftTheScreen);
      EXPECT_TRUE(WindowedAndFocused(state)) << state;
    }
  }
  // The picture was saved where the chooser proposed.
  const fs::path shots = home_.path() / "Documents" / "RozevUzor" / name / "Screenshot";
  EXPECT_FALSE(fs::is_empty(shots));

  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);
}

// Another program's window taking the focus from the full-screen game minimizes it
// and gives the desktop its own mode back; brought back, the game is full screen
// again. So for a window that names no process, one that names its own, and one
// that names the game's process number on another machine.
TEST_F(FullScreenDesktopTest, AnotherProgramTakingTheFocusMinimizesTheGame) {
  const std::string name = "Left Alone";
  StartInFullScreen(name, kIdle);
  ASSERT_TRUE(WaitUntilIdle(name));
  const unsigned long game = GameWindow(name);
  ASSERT_NE(game, 0u);
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const struct {
    const char* what;
    long pid;
    std::string machine;
  } others[] = {
      {"a window that names no process", 0, ""},
      {"a window that names its own process", static_cast<long>(::getpid()), host},
      {"a window that names the game's process number on another machine",
       static_cast<long>(game_.pid), "elsewhere.invalid"},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.what);
    xclient::WindowState state = SettledFullScreen(watcher, game);
    ASSERT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;
    const unsigned long window = watcher.OpenWindow(other.what, other.pid, other.machine);
    Xdotool({"windowactivate", "--sync", std::to_string(window)});
    state = SettledState(watcher, game, MinimizedOutOfFullScreen,
                         [](const xclient::WindowState&) { return false; });
    EXPECT_TRUE(MinimizedOutOfFullScreen(state)) << state;
    // The player brings it back. It comes back from minimized: until the window
    // manager and the game have taken that in, which a busy machine delays, the game
    // is still off the screen, so only the wanted state ends the wait.
    Xdotool({"windowactivate", "--sync", std::to_string(game)});
    watcher.Destroy(window);
    state = SettledState(
        watcher, game,
        [](const xclient::WindowState& s) {
          return FullScreenAndFocused(s, kScreenWidth, kScreenHeight);
        },
        [](const xclient::WindowState&) { return false; });
    EXPECT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight))
        << "brought back: " << state;
  }

  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);
}

// A debugger window from the game's menu opens as a page in the browser, another
// program's window, which takes the focus: the full-screen game leaves full screen
// first, as for the open-web question, and stays a window beside the page rather than
// being minimized. Before, it stayed full screen and was minimized as the browser came.
TEST_F(FullScreenDesktopTest, ADebuggerWindowFromTheMenuLeavesFullScreenFirst) {
  const std::string name = "Debug Page";
  // The browser: the opener notes the page it was given.
  const fs::path opened = home_.path() / "opened";
  const std::string opener = NotingBrowser(opened);
  debugMode_ = true;
  fs::create_directories(Saves(name));
  std::ofstream(Saves(name) / "WindowSetting.sav", std::ios::binary)
      << clitest::WindowSettingFile(false, false, 320, 240, 0, 0, true);
  StartGame(name, kIdle, {opener});
  ASSERT_TRUE(WaitUntilIdle(name));
  // In debug mode the title carries the game's version.
  const unsigned long game = GameWindow(name, 0, " \\[");
  ASSERT_NE(game, 0u);
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  xclient::WindowState state = SettledFullScreen(watcher, game);
  ASSERT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;

  // The debug plug-ins' menu, its first window (the script debugger).
  Xdotool({"key", "F10"});
  ASSERT_TRUE(WaitForLog("gtk menu")) << ReadAll(log_);
  Xdotool({"key", "p", "d"});
  ASSERT_TRUE(testsupport::Await([&] { return fs::exists(opened) || !GameRunning(); }) &&
              fs::exists(opened))
      << "no page opened";
  // The browser's window comes and takes the focus.
  const unsigned long browser = watcher.OpenWindow("Browser", 0, "");
  Xdotool({"windowactivate", "--sync", std::to_string(browser)});
  state = SettledState(
      watcher, game,
      [](const xclient::WindowState& s) { return !s.fullScreen && !LeftTheScreen(s); },
      LeftTheScreen);
  EXPECT_FALSE(LeftTheScreen(state)) << state;
  EXPECT_FALSE(state.fullScreen) << state;
  watcher.Destroy(browser);

  ::kill(game_.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(kAtOnce), 0);
}

// The lines of the focus window's output that tell an activation lost: the
// lParam of each ("activate 0 LPARAM").
std::vector<long> FocusLosses(const std::string& said) {
  std::vector<long> losses;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("activate 0 ", 0) == 0) losses.push_back(std::stol(line.substr(11)));
  return losses;
}

// The game's windows that no script can ask for, over a full-screen window of the
// platform layer: a box asked for on a worker thread (SDL's, which SDL draws in a
// child process of its own) and a window the process makes itself through Xlib, as
// an extension library would. The focus each takes stays the process's own
// (kActivatedOwnWindow, 1); another program's window takes it as another's (0).
TEST_F(FullScreenDesktopTest, AWorkerThreadsBoxAndAWindowOfTheProcessAreItsOwn) {
  const fs::path said = home_.path() / "focus.out";
  const std::vector<std::string> env =
      clitest::DesktopEnvironment(home_.path(), home_.path() / "transcript", display_);
  Child helper(platform::SpawnProgram({ZORNA_FOCUS_WINDOW}, env, {.out = said}));
  ASSERT_GT(helper.pid, 0);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, helper.pid, 0));
  ASSERT_GE(ended, 0);
  const auto running = [ended] {
    pollfd fd{ended, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 0;
  };
  // Until the output holds `text`; false when the helper ended first.
  const auto awaitSaid = [&](const std::string& text) {
    return testsupport::Await(
               [&] { return ReadAll(said).find(text) != std::string::npos || !running(); }) &&
           ReadAll(said).find(text) != std::string::npos;
  };
  xclient::Watcher watcher(display_);
  ASSERT_TRUE(watcher.Connected());
  ASSERT_TRUE(awaitSaid("ready\n")) << ReadAll(said);
  const unsigned long window = GameWindow("Focus Helper");
  ASSERT_NE(window, 0u);
  xclient::WindowState state = SettledFullScreen(watcher, window);
  ASSERT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;

  {
    SCOPED_TRACE("a worker thread's box");
    ::kill(helper.pid, SIGUSR1);
    const unsigned long box = watcher.FindViewable("Focus Helper Box", ended);
    ASSERT_NE(box, 0u);
    Xdotool({"windowactivate", "--sync", std::to_string(box), "key", "Return"});
    ASSERT_TRUE(awaitSaid("answered 1\n")) << ReadAll(said);
    state = SettledFullScreen(watcher, window);
    EXPECT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;
  }
  {
    SCOPED_TRACE("a window the process made through Xlib");
    ::kill(helper.pid, SIGUSR2);
    ASSERT_TRUE(awaitSaid("window ")) << ReadAll(said);
    const std::string text = ReadAll(said);
    const unsigned long own = std::stoul(text.substr(text.find("window ") + 7));
    ASSERT_NE(own, 0u);
    Xdotool({"windowactivate", "--sync", std::to_string(own)});
    ASSERT_TRUE(testsupport::Await([&] { return watcher.ActiveWindow() == own; }));
    Xdotool({"windowactivate", "--sync", std::to_string(window)});
    state = SettledFullScreen(watcher, window);
    EXPECT_TRUE(FullScreenAndFocused(state, kScreenWidth, kScreenHeight)) << state;
  }
  const std::vector<long> own = FocusLosses(ReadAll(said));
  EXPECT_GE(own.size(), 2u) << ReadAll(said);
  EXPECT_EQ(std::count(own.begin(), own.end(), 1L), static_cast<long>(own.size())) << ReadAll(said);

  const unsigned long other = watcher.OpenWindow("Another Program", 0, "");
  Xdotool({"windowactivate", "--sync", std::to_string(other)});
  ASSERT_TRUE(testsupport::Await(
      [&] { return FocusLosses(ReadAll(said)).size() > own.size() || !running(); }));
  const std::vector<long> all = FocusLosses(ReadAll(said));
  ASSERT_GT(all.size(), own.size());
  EXPECT_EQ(all[own.size()], 0L) << ReadAll(said);
  ::close(ended);
}

}  // namespace
}  // namespace desktop_test
